/*
 * Checks form fields and answers with a message for the user, or nullopt when the text passes.
 * Blank is tested before format, so an empty field is reported as required and not as malformed.
 * The e-mail is matched as typed, while the CEP and the IBGE code are judged by how many digits
 * they contain.
 */
#include "core/validators/ObrigatorioValidator.h"

#include "core/validators/TextoValidacao.h"

#include <QRegularExpression>

std::optional<QString> ObrigatorioValidator::validate(const std::optional<QString>& texto,
                                                      const QString& rotulo)
{
    if (TextoValidacao::emBranco(texto))
        return rotulo + QStringLiteral(" é obrigatório");
    return std::nullopt;
}

std::optional<QString> ObrigatorioValidator::validateEmail(const std::optional<QString>& texto)
{
    // Word characters are the ASCII letters, digits and underscore; applied to
    // the text as typed, so surrounding spaces are refused.
    static const QRegularExpression re =
        TextoValidacao::compilar(QStringLiteral("^[A-Za-z0-9_.+-]+@[A-Za-z0-9_-]+\\.[A-Za-z0-9_.-]+$"));
    if (TextoValidacao::emBranco(texto))
        return QStringLiteral("E-mail é obrigatório");
    if (!re.match(*texto).hasMatch())
        return QStringLiteral("E-mail inválido");
    return std::nullopt;
}

std::optional<QString> ObrigatorioValidator::validateCep(const QString& texto)
{
    if (texto.trimmed().isEmpty())
        return QStringLiteral("CEP é obrigatório");
    // Digits count wherever they stand, so 01310-100 and 01310100 both pass. Only a message is
    // returned: a caller that needs bare digits must strip the mask itself.
    if (TextoValidacao::somenteDigitos(texto).size() != 8)
        return QStringLiteral("CEP deve ter 8 dígitos");
    return std::nullopt;
}

std::optional<QString> ObrigatorioValidator::validateCodigoIbge(const std::optional<QString>& texto)
{
    if (TextoValidacao::emBranco(texto))
        return QStringLiteral("Código IBGE é obrigatório");
    if (TextoValidacao::somenteDigitos(*texto).size() != 7)
        return QStringLiteral("Código IBGE deve ter 7 dígitos");
    return std::nullopt;
}
