#pragma once

#include <QString>
#include <optional>

// CPF: 11 digits, the last two being check digits; judged on its digits alone.
class CpfValidator
{
public:
    CpfValidator() = delete;

    static bool isValid(const QString& texto);
    static std::optional<QString> validate(const std::optional<QString>& texto);
    // The mask NNN.NNN.NNN-NN over exactly 11 digits; any other text comes
    // back untouched.
    static QString format(const QString& texto);
};
