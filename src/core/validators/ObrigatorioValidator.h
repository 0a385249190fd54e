#pragma once

#include <QString>
#include <optional>

// Required fields and the plain-format fields of addresses and contacts.
class ObrigatorioValidator
{
public:
    ObrigatorioValidator() = delete;

    // "<rotulo> é obrigatório" when blank.
    static std::optional<QString> validate(const std::optional<QString>& texto, const QString& rotulo);
    static std::optional<QString> validateEmail(const std::optional<QString>& texto);
    // Eight digits once the mask is dropped; the CEP is not looked up.
    static std::optional<QString> validateCep(const QString& texto);
    // Seven digits once anything else is dropped; the code is not looked up.
    static std::optional<QString> validateCodigoIbge(const std::optional<QString>& texto);
};
