#pragma once

#include <optional>
#include <utility>

// One column of a companion: absent (left out of the statement) or present
// with a value. For a nullable column T is std::optional<...>, so "present
// and NULL" is Value<std::optional<X>>(std::nullopt).
template <class T>
class Value
{
public:
    Value() = default;
    Value(T v) : m_value(std::move(v)) {} // NOLINT: implicit on purpose, as in companion literals
    static Value absent() { return {}; }

    bool present() const { return m_value.has_value(); }
    const T& value() const { return *m_value; }

    bool operator==(const Value&) const = default;

private:
    std::optional<T> m_value;
};
