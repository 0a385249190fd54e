/*
 * Accepts an NBS code of nine ASCII digits; only surrounding white space is removed before the
 * match, so a code typed with dots or inner spaces is refused, not cleaned up.
 */
#include "core/validators/NbsValidator.h"

#include "core/validators/TextoValidacao.h"

#include <QRegularExpression>

bool NbsValidator::temFormatoValido(const QString& texto)
{
    static const QRegularExpression re = TextoValidacao::compilar(QStringLiteral("^[0-9]{9}$"));
    return re.match(texto.trimmed()).hasMatch();
}

std::optional<QString> NbsValidator::validate(const std::optional<QString>& texto)
{
    if (TextoValidacao::emBranco(texto))
        return QStringLiteral("Código NBS é obrigatório");
    if (!temFormatoValido(*texto))
        return QStringLiteral("Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)");
    return std::nullopt;
}
