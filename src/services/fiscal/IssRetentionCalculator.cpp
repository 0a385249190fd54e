/*
 * Works out the withheld ISS and the net amount in integers only, and reads a typed rate into the
 * same scaled form. A caller with text parses it first and passes the result to calcular, which
 * checks the range again because the rate may come from elsewhere. Nothing is stored between
 * calls.
 */
#include "services/fiscal/IssRetentionCalculator.h"

#include "services/fiscal/ArgumentError.h"

#include <QRegularExpression>

namespace {

// (base × rate + 5000) / 10000 without forming the full product: with
// base = q × 10000 + r the quotient is q × rate + (r × rate + 5000) / 10000,
// exact for every positive base, and neither term can overflow with
// rate ≤ 999.
qint64 retidoArredondado(qint64 base, int aliquota)
{
    // Base 123456 at rate 250: q = 12 and r = 3456, so 3000 + (864000 + 5000) / 10000 = 3000 + 86
    // = 3086.
    const qint64 q = base / 10000;
    const qint64 r = base % 10000;
    return q * aliquota + (r * aliquota + 5000) / 10000;
}

} // namespace

IssRetentionPreview IssRetentionCalculator::calcular(int aliquotaEscalada, qint64 baseCentavos,
                                                     qint64 valorBrutoCentavos)
{
    // Must precede the calculation: integer division truncates toward zero, so adding 5000 rounds
    // half up only for non-negative values.
    if (baseCentavos < 1)
        throw ArgumentError(QStringLiteral("baseCentavos"), baseCentavos,
                            QStringLiteral("Base deve ser positiva"));
    if (aliquotaEscalada < aliquotaMinima || aliquotaEscalada > aliquotaMaxima)
        throw ArgumentError(QStringLiteral("aliquotaEscalada"), aliquotaEscalada,
                            QStringLiteral("Alíquota deve estar entre 1 e 999"));
    if (valorBrutoCentavos < 1)
        throw ArgumentError(QStringLiteral("valorBrutoCentavos"), valorBrutoCentavos,
                            QStringLiteral("Valor bruto deve ser positivo"));

    const qint64 retido = retidoArredondado(baseCentavos, aliquotaEscalada);
    // The base is not compared with the gross, so it may be larger: base 10000 at 999 withholds
    // 999, which a gross of 500 cannot cover. Equal amounts pass and give a net of zero.
    if (retido > valorBrutoCentavos)
        throw ArgumentError(QStringLiteral("issRetidoCentavos"), retido,
                            QStringLiteral("ISS retido maior que o valor bruto"));
    return {retido, valorBrutoCentavos - retido};
}

int IssRetentionCalculator::parseAliquotaEscalada(const QString& texto)
{
    static const QRegularExpression re = [] {
        QRegularExpression r(QStringLiteral("^([0-9])(?:[,.]([0-9]{1,2}))?$"));
        r.optimize();
        return r;
    }();
    const auto m = re.match(texto.trimmed());
    if (!m.hasMatch())
        throw ArgumentError(QStringLiteral("texto"), texto, QStringLiteral("Alíquota em formato inválido"));
    // An absent decimal group is captured as empty and padded to "00", so "7" gives 700; "0,5"
    // gives "050", read in base ten as 50.
    const QString decimais = m.captured(2).leftJustified(2, QLatin1Char('0'));
    const int valor = QString(m.captured(1) + decimais).toInt();
    // The pattern already caps the value at 999, so what fails here is zero, as in "0" or "0,00".
    if (valor < aliquotaMinima || valor > aliquotaMaxima)
        throw ArgumentError(QStringLiteral("texto"), texto,
                            QStringLiteral("Alíquota deve estar entre 0,01 e 9,99"));
    return valor;
}
