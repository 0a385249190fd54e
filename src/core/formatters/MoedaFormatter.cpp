/*
 * Converts between integer centavos and text. Output splits the unsigned magnitude into reais and
 * centavos and puts the sign in front afterwards. parse() keeps digits and separators, decides
 * which separator marks the decimals, then joins reais and two decimal digits into one integer
 * string, so no amount passes through a double. parseCentesimos() does use a double, with a range
 * check before rounding.
 */
#include "core/formatters/MoedaFormatter.h"

#include "core/errors/AppException.h"
#include "core/validators/TextoValidacao.h"

#include <cmath>

namespace {

// Qt's own pt_BR currency text puts the minus after the symbol ("R$ -1,50")
// and goes through a double; the text is built from the integer instead.
QString semSinal(qint64 centavos)
{
    // The magnitude as unsigned, so that the most negative value has one too.
    const quint64 magnitude =
        centavos < 0 ? 0 - static_cast<quint64>(centavos) : static_cast<quint64>(centavos);
    const QString reais = QString::number(magnitude / 100);
    const quint64 resto = magnitude % 100;

    QString agrupado;
    agrupado.reserve(reais.size() + reais.size() / 3);
    // The first group takes the one to three digits left over, so that the rest divide by three:
    // "1234567" has seven digits and gives "1", then ".234" and ".567".
    const qsizetype primeiro = reais.size() % 3 == 0 ? 3 : reais.size() % 3;
    agrupado.append(reais.left(primeiro));
    for (qsizetype i = primeiro; i < reais.size(); i += 3)
        agrupado.append(QLatin1Char('.')).append(reais.mid(i, 3));

    return agrupado + QLatin1Char(',') + QLatin1Char(static_cast<char>('0' + resto / 10)) +
           QLatin1Char(static_cast<char>('0' + resto % 10));
}

QString semPontos(QString texto)
{
    return texto.remove(QLatin1Char('.'));
}

qint64 lerCentavos(const QString& digitos)
{
    if (digitos.isEmpty())
        return 0;
    bool ok = false;
    const qint64 valor = digitos.toLongLong(&ok);
    // The callers pass digits only, so a failed conversion means the number exceeds qint64.
    if (!ok)
        throw ValidationException(QStringLiteral("Valor monetário muito grande."), QStringLiteral("valor"));
    return valor;
}

QString duasCasas(const QString& decimais)
{
    // Pads on the right and also truncates: "5" becomes "50", "" becomes "00", and "567" becomes
    // "56", cut rather than rounded.
    return decimais.leftJustified(2, QLatin1Char('0'), true);
}

} // namespace

QString MoedaFormatter::format(qint64 centavos)
{
    const QString texto = QStringLiteral("R$\u00A0") + semSinal(centavos);
    return centavos < 0 ? QLatin1Char('-') + texto : texto;
}

QString MoedaFormatter::formatSemSimbolo(qint64 centavos)
{
    const QString texto = semSinal(centavos);
    return centavos < 0 ? QLatin1Char('-') + texto : texto;
}

qint64 MoedaFormatter::parse(const QString& texto)
{
    if (texto.trimmed().isEmpty())
        return 0;

    QString limpo;
    // The currency symbol and spaces drop out here: "R$ 1.234,56" becomes "1.234,56".
    for (const QChar c : texto) {
        if (TextoValidacao::isAsciiDigit(c) || c == QLatin1Char(',') || c == QLatin1Char('.'))
            limpo.append(c);
    }
    if (limpo.isEmpty())
        return 0;

    // A comma settles the question, and the dots before it are grouping: "1.234,5" gives "1234"
    // and "50", read as 123450 centavos.
    if (limpo.contains(QLatin1Char(','))) {
        const QStringList partes = limpo.split(QLatin1Char(','));
        const QString inteiro = semPontos(partes.at(0));
        // A stray dot after the comma (1,2.3) is not a digit of the centavos.
        const QString decimais = partes.size() > 1 ? semPontos(partes.at(1)) : QString();
        return lerCentavos(inteiro + duasCasas(decimais));
    }

    const qsizetype pontos = limpo.count(QLatin1Char('.'));
    if (pontos == 1) {
        const qsizetype pos = limpo.indexOf(QLatin1Char('.'));
        const QString depois = limpo.mid(pos + 1);
        // Up to two digits after a lone dot are decimals: "1234.5" gives "1234" and "50", also
        // 123450.
        if (depois.size() <= 2)
            return lerCentavos(limpo.left(pos) + duasCasas(depois));
        // Three or more digits after a lone dot: it groups thousands.
    }
    // What remains is whole reais, so two zeros scale it to centavos: "1.234" becomes 123400.
    return lerCentavos(semPontos(limpo) + QStringLiteral("00"));
}

QString MoedaFormatter::formatDecimal(qint64 centavos)
{
    const quint64 magnitude =
        centavos < 0 ? 0 - static_cast<quint64>(centavos) : static_cast<quint64>(centavos);
    // The sign is added separately because the reais part may be zero: -5 gives "-0.05".
    return (centavos < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) +
           QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString MoedaFormatter::formatPercentual(const std::optional<qint64>& escalado)
{
    if (!escalado)
        return {};
    return formatSemSimbolo(*escalado);
}

std::optional<qint64> MoedaFormatter::parseCentesimos(const QString& texto)
{
    QString normalizado = texto.trimmed();
    normalizado.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double percentual = normalizado.toDouble(&ok);
    // Far beyond any rate; keeps the rounding inside qint64.
    if (!ok || !std::isfinite(percentual) || std::fabs(percentual) > 1e12)
        return std::nullopt;
    return static_cast<qint64>(std::llround(percentual * 100.0));
}
