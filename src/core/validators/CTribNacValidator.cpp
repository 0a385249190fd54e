/*
 * Accepts a code made of exactly six ASCII digits once surrounding white space is trimmed;
 * validate() tests for a blank field first, so the format message is given only to text that holds
 * something.
 */
#include "core/validators/CTribNacValidator.h"

#include "core/validators/TextoValidacao.h"

#include <QRegularExpression>

bool CTribNacValidator::isValid(const QString& texto)
{
    static const QRegularExpression re = TextoValidacao::compilar(QStringLiteral("^[0-9]{6}$"));
    return re.match(texto.trimmed()).hasMatch();
}

std::optional<QString> CTribNacValidator::validate(const std::optional<QString>& texto)
{
    if (TextoValidacao::emBranco(texto))
        return QStringLiteral("Código de tributação (cTribNac) é obrigatório");
    if (!isValid(*texto))
        return QStringLiteral("Código de tributação nacional deve conter 6 dígitos (ex.: 010601)");
    return std::nullopt;
}
