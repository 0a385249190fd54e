#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Money is integer centavos everywhere; these are the only conversions from
// and to text. The texts follow the Brazilian Portuguese currency format:
// "R$", a no-break space, "." grouping thousands and "," before two decimals.
class MoedaFormatter
{
public:
    MoedaFormatter() = delete;

    // "R$ 1.234,56" (U+00A0 after the symbol); negative: "-R$ 1,50".
    static QString format(qint64 centavos);
    // "1.234,56"; negative: "-1.234,56".
    static QString formatSemSimbolo(qint64 centavos);
    // Reads a typed amount (1.234,56) or an XML decimal (1234.56) into
    // centavos; blank or separators only give 0. Throws ValidationException
    // when the amount does not fit in 64 bits.
    static qint64 parse(const QString& texto);

    // The decimal form of XML, CSV and the money fields: "1234.56", "0.05",
    // "-1.50"; no grouping, a full stop, always two decimals.
    static QString formatDecimal(qint64 centavos);

    // A scaled rate (hundredths of a percent) as typed on screen: 600 is
    // "6,00", 1250 is "12,50"; nothing is "".
    static QString formatPercentual(const std::optional<qint64>& escalado);
    // A typed decimal in hundredths, for a rate ("6", "6,00", " 6.5 " are
    // 600, 600, 650 hundredths of a percent) or a plain amount ("12,5" is
    // 1250 centavos): "," or "." as the decimal mark, rounded half away from
    // zero; nothing when the text is no number (so "1.234,56" is nothing).
    static std::optional<qint64> parseCentesimos(const QString& texto);
};
