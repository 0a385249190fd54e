#pragma once

#include <QString>
#include <QtGlobal>

// The ISS withheld by the client and what the company receives after it.
struct IssRetentionPreview
{
    qint64 issRetidoCentavos = 0;
    qint64 valorLiquidoCentavos = 0;

    bool operator==(const IssRetentionPreview&) const = default;
};

// Retention figures in integer centavos from a scaled rate (hundredths of a
// percent: 250 = 2,50 %). Pure operations; every refusal is an ArgumentError
// naming the argument, which the caller turns into its own text.
class IssRetentionCalculator
{
public:
    IssRetentionCalculator() = delete;

    static constexpr int aliquotaMinima = 1;
    static constexpr int aliquotaMaxima = 999;

    // withheld = base × rate / 10000 rounded half up; net = gross − withheld.
    static IssRetentionPreview calcular(int aliquotaEscalada, qint64 baseCentavos, qint64 valorBrutoCentavos);
    // "2" → 200, "2,5" → 250, "2.05" → 205; one integer digit, at most two
    // decimals, 0,01 to 9,99.
    static int parseAliquotaEscalada(const QString& texto);
};
