#pragma once

#include <QString>
#include <optional>

// NBS code of a service: exactly nine digits, no dots.
class NbsValidator
{
public:
    NbsValidator() = delete;

    static bool temFormatoValido(const QString& texto);
    static std::optional<QString> validate(const std::optional<QString>& texto);
};
