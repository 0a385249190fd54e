#pragma once

#include <QString>
#include <optional>

// National tax code of a service (cTribNac): exactly six digits.
class CTribNacValidator
{
public:
    CTribNacValidator() = delete;

    static bool isValid(const QString& texto);
    static std::optional<QString> validate(const std::optional<QString>& texto);
};
