#pragma once

#include <QString>
#include <optional>

// CNPJ: 14 characters, the last two being numeric check digits. Since July
// 2026 the Receita Federal also issues CNPJs whose first twelve characters
// may be capital letters (A-Z); each character weighs its ASCII code minus 48
// in the check-digit rule, so a numeric CNPJ is judged exactly as before.
// Typed with or without its mask (NN.NNN.NNN/NNNN-NN), in either case.
class CnpjValidator
{
public:
    CnpjValidator() = delete;

    // The stored form: capital letters and digits only. Text whose letters
    // and digits are not 14 but whose digits alone are (a numeric CNPJ with
    // a stray word beside it) gives those digits, as it always did.
    static QString sanitize(const QString& texto);
    static bool isValid(const QString& texto);
    static std::optional<QString> validate(const std::optional<QString>& texto);
    // The mask over exactly 14 characters; any other text comes back untouched.
    static QString format(const QString& texto);
};
