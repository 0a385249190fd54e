#pragma once

#include <QString>

// The state of a text field as an input formatter sees it.
struct TextEditValue
{
    QString text;
    int cursor = 0;

    bool operator==(const TextEditValue&) const = default;
};

// Live formatting of a money field: the user types digits only and the field
// always shows reais and centavos (typing 1, 2, 3 shows 0,01, 0,12, 1,23).
class MoedaInputFormatter
{
public:
    MoedaInputFormatter() = delete;

    static constexpr int maxDigitos = 15;

    // The value to show instead of `novo`; the cursor goes to the end.
    static TextEditValue formatEditUpdate(const TextEditValue& antigo, const TextEditValue& novo);
};
