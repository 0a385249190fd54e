#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

// What a column holds in SQLite as this program uses it: NULL, an integer
// (also booleans, instants, money, rates) or text.
using SqlValue = std::variant<std::monostate, qint64, QString>;
using SqlArgs = std::vector<SqlValue>;
// Columns to write, in order: (column name, value).
using ColumnValues = std::vector<std::pair<QString, SqlValue>>;

namespace sql {
inline SqlValue of(qint64 v) { return v; }
inline SqlValue of(int v) { return qint64{v}; }
inline SqlValue of(bool v) { return qint64{v ? 1 : 0}; }
inline SqlValue of(const QString& v) { return v; }
// Instants are whole Unix seconds; the fraction of a second is dropped.
inline SqlValue of(const QDateTime& v) { return v.toSecsSinceEpoch(); }
template <class T>
SqlValue of(const std::optional<T>& v)
{
    return v ? of(*v) : SqlValue{};
}

// Read back as a local date-time at whole-second precision.
QDateTime instant(qint64 secs);
} // namespace sql
