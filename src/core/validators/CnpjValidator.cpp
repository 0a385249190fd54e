/*
 * Judges and masks a CNPJ, numeric or with letters. Both isValid() and format() pass the text
 * through sanitize() first, so the mask, spaces and letter case do not affect them. validate()
 * puts a blank check before isValid() and turns the outcome into a message, or nullopt when the
 * text passes.
 */
#include "core/validators/CnpjValidator.h"

#include "core/validators/DigitoVerificador.h"
#include "core/validators/TextoValidacao.h"

namespace {

constexpr qsizetype kTamanho = 14;

QString letrasEDigitos(const QString& texto)
{
    QString resultado;
    resultado.reserve(texto.size());
    for (const QChar c : texto) {
        if (TextoValidacao::isAsciiDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            resultado.append(c);
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            resultado.append(c.toUpper());
    }
    return resultado;
}

} // namespace

QString CnpjValidator::sanitize(const QString& texto)
{
    const QString alfanumerico = letrasEDigitos(texto);
    if (alfanumerico.size() == kTamanho)
        return alfanumerico;
    // "CNPJ 11.222.333/0001-81" keeps 18 characters in the first pass, so its 14 digits are taken
    // instead. When neither count is 14 the alphanumeric text comes back, so callers must check
    // the size.
    const QString digitos = TextoValidacao::somenteDigitos(texto);
    return digitos.size() == kTamanho ? digitos : alfanumerico;
}

bool CnpjValidator::isValid(const QString& texto)
{
    const QString d = sanitize(texto);
    if (d.size() != kTamanho || DigitoVerificador::todosIguais(d))
        return false;
    // The check digits themselves stay numeric; only the root and the branch
    // may carry letters.
    if (!TextoValidacao::isAsciiDigit(d.at(12)) || !TextoValidacao::isAsciiDigit(d.at(13)))
        return false;
    // For 11222333000181 the first sum is 102, remainder 3, digit 8; the second is 120, remainder
    // 10, digit 1.
    const int primeiro = DigitoVerificador::calcular(d, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    // The second digit is weighed over the thirteenth digit as typed, not the
    // computed one; a wrong thirteenth digit still fails the comparison below.
    const int segundo = DigitoVerificador::calcular(d, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    return d.mid(12) == QString::number(primeiro) + QString::number(segundo);
}

std::optional<QString> CnpjValidator::validate(const std::optional<QString>& texto)
{
    if (TextoValidacao::emBranco(texto))
        return QStringLiteral("CNPJ é obrigatório");
    if (!isValid(*texto))
        return QStringLiteral("CNPJ inválido");
    return std::nullopt;
}

QString CnpjValidator::format(const QString& texto)
{
    const QString d = sanitize(texto);
    if (d.size() != kTamanho)
        return texto;
    return d.mid(0, 2) + QLatin1Char('.') + d.mid(2, 3) + QLatin1Char('.') + d.mid(5, 3) + QLatin1Char('/') +
           d.mid(8, 4) + QLatin1Char('-') + d.mid(12, 2);
}
