/*
 * Recomputes the two check digits of a CPF and compares them with the typed ones, after dropping
 * every character that is not a digit.
 */
#include "core/validators/CpfValidator.h"

#include "core/validators/DigitoVerificador.h"
#include "core/validators/TextoValidacao.h"

bool CpfValidator::isValid(const QString& texto)
{
    const QString d = TextoValidacao::somenteDigitos(texto);
    // Equal digits satisfy the arithmetic: 11111111111 gives sums 54 and 65, both remainder 10,
    // digit 1. They must be refused here.
    if (d.size() != 11 || DigitoVerificador::todosIguais(d))
        return false;
    const int primeiro = DigitoVerificador::calcular(d, {10, 9, 8, 7, 6, 5, 4, 3, 2});
    const QString comPrimeiro = d.left(9) + QString::number(primeiro);
    // Starting from 123456789, the sum 210 leaves 1 and gives 0; with that 0 appended, 255 leaves
    // 2 and gives 9, hence 09.
    const int segundo = DigitoVerificador::calcular(comPrimeiro, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
    return d.mid(9) == QString::number(primeiro) + QString::number(segundo);
}

std::optional<QString> CpfValidator::validate(const std::optional<QString>& texto)
{
    if (TextoValidacao::emBranco(texto))
        return QStringLiteral("CPF é obrigatório");
    if (!isValid(*texto))
        return QStringLiteral("CPF inválido");
    return std::nullopt;
}

QString CpfValidator::format(const QString& texto)
{
    const QString d = TextoValidacao::somenteDigitos(texto);
    if (d.size() != 11)
        return texto;
    return d.mid(0, 3) + QLatin1Char('.') + d.mid(3, 3) + QLatin1Char('.') + d.mid(6, 3) + QLatin1Char('-') +
           d.mid(9, 2);
}
