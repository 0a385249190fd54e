#pragma once

#include <QString>
#include <optional>

// CNPJ: 14 digits, the last two being check digits; typed with or without its
// mask (NN.NNN.NNN/NNNN-NN), judged on its digits alone.
class CnpjValidator
{
public:
    CnpjValidator() = delete;

    static QString sanitize(const QString& texto);
    static bool isValid(const QString& texto);
    static std::optional<QString> validate(const std::optional<QString>& texto);
    // The mask over exactly 14 digits; any other text comes back untouched.
    static QString format(const QString& texto);
};
