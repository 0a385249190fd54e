/*
 * Checks how ISS withholding is computed from a rate and two amounts, and how a typed rate is
 * turned into a number. Amounts are whole centavos and rates are hundredths of a percent, so 200
 * means 2% and expected values are exact integers. Parameterized tests run tables of cases, with
 * accepted and refused inputs in separate tables. A refusal is checked by the argument it names
 * and the value it carries, not by its message.
 */
#include "services/fiscal/ArgumentError.h"
#include "services/fiscal/IssRetentionCalculator.h"

#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// ------------------------------------------------------------------ calcular

struct CalculoCaso
{
    // In hundredths of a percent, so the withheld amount is base × aliquota / 10000, rounded. The
    // net amount is the gross less the withheld, even when the base is smaller than the gross.
    int aliquota;
    qint64 base;
    qint64 bruto;
    qint64 retido;
    qint64 liquido;
};

// GoogleTest uses this operator to print the parameter of a failing case. Without it the output
// would be the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const CalculoCaso& c)
{
    return os << c.aliquota << " sobre " << c.base << " de " << c.bruto;
}

class Calcular : public testing::TestWithParam<CalculoCaso>
{
};

// For a rate of 250 on 33333 the product is 8333250. Divided by 10000 it gives 833.325, which
// rounds to 833 and leaves 32500.
TEST_P(Calcular, RoundsHalfUpToWholeCentavos)
{
    const auto& c = GetParam();
    EXPECT_EQ(IssRetentionCalculator::calcular(c.aliquota, c.base, c.bruto),
              (IssRetentionPreview{c.retido, c.liquido}));
}

constexpr qint64 maxCentavos = std::numeric_limits<qint64>::max();

// The pair 4999 and 5000 at rate 1 sits on the two sides of the rounding point: 0.4999 becomes 0
// and 0.5 becomes 1. The results for the huge bases need every digit exact, which a double with
// its 53 bits of precision could not give.
INSTANTIATE_TEST_SUITE_P(Casos, Calcular,
                         testing::Values(CalculoCaso{200, 100000, 100000, 2000, 98000},
                                         CalculoCaso{250, 33333, 33333, 833, 32500}, // 833,325
                                         CalculoCaso{500, 1, 1, 0, 1},               // 0,05
                                         CalculoCaso{500, 10, 10, 1, 9},             // 0,5 goes up
                                         CalculoCaso{100, 149, 149, 1, 148},         // 1,49
                                         CalculoCaso{100, 150, 150, 2, 148},         // 1,5 goes up
                                         CalculoCaso{999, 10000, 10000, 999, 9001},
                                         CalculoCaso{1, 10000, 10000, 1, 9999},
                                         CalculoCaso{1, 4999, 4999, 0, 4999},
                                         CalculoCaso{1, 5000, 5000, 1, 4999},
                                         // Base below the gross value.
                                         CalculoCaso{500, 50000, 100000, 2500, 97500},
                                         // The base's product with the rate would not fit in 64 bits.
                                         CalculoCaso{999, maxCentavos, maxCentavos, 921414866481792103LL,
                                                     maxCentavos - 921414866481792103LL},
                                         CalculoCaso{999, 9000000000000000000LL, 9000000000000000000LL,
                                                     899100000000000000LL, 8100900000000000000LL}));

struct ErroCaso
{
    int aliquota;
    qint64 base;
    qint64 bruto;
    const char* nome;
    // Usually the refused input itself. For issRetidoCentavos it is the computed amount, which
    // appears nowhere among the inputs.
    qint64 valor;
};

std::ostream& operator<<(std::ostream& os, const ErroCaso& c)
{
    return os << c.aliquota << " sobre " << c.base << " de " << c.bruto << " -> " << c.nome;
}

class CalcularRecusa : public testing::TestWithParam<ErroCaso>
{
};

// The checks run in a fixed order: base, rate, gross value, then the computed amount. Inputs with
// several faults report the first one only.
TEST_P(CalcularRecusa, NamesTheFirstOffendingArgumentAndItsValue)
{
    const auto& c = GetParam();
    try {
        IssRetentionCalculator::calcular(c.aliquota, c.base, c.bruto);
        FAIL() << "aceitou";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.nome(), S(c.nome));
        EXPECT_EQ(e.valor().toLongLong(), c.valor);
    }
}

// Accepted rates run from 1 to 999. The last check uses the rounded amount: 999 on a base of 1001
// gives 99.9999, which becomes 100 and exceeds the gross value of 99.
INSTANTIATE_TEST_SUITE_P(
    Casos, CalcularRecusa,
    testing::Values(ErroCaso{200, 0, 1000, "baseCentavos", 0}, ErroCaso{200, -5, 1000, "baseCentavos", -5},
                    ErroCaso{0, 0, 0, "baseCentavos", 0}, // the base is checked first
                    ErroCaso{0, 1000, 1000, "aliquotaEscalada", 0},
                    ErroCaso{-1, 1000, 1000, "aliquotaEscalada", -1},
                    ErroCaso{1000, 10000, 10000, "aliquotaEscalada", 1000},
                    ErroCaso{1000, 1000, 0, "aliquotaEscalada", 1000}, // the rate before the gross value
                    ErroCaso{200, 1000, 0, "valorBrutoCentavos", 0},
                    ErroCaso{200, 1000, -1, "valorBrutoCentavos", -1},
                    // A base above the gross value can withhold more than the note is worth.
                    ErroCaso{500, 100000, 1000, "issRetidoCentavos", 5000},
                    ErroCaso{999, 1001, 99, "issRetidoCentavos", 100}));

// Uses the highest accepted rate on small values, where rounding up weighs most. The parameterized
// suite is registered as Casos/Calcular, so this plain test can share the name Calcular.
TEST(Calcular, BaseEqualToGrossNeverWithholdsMoreThanIt)
{
    for (const qint64 valor : {1LL, 2LL, 9LL, 10LL, 11LL, 99LL, 10001LL, 123456789LL}) {
        const auto previa = IssRetentionCalculator::calcular(999, valor, valor);
        EXPECT_LE(previa.issRetidoCentavos, valor);
        EXPECT_EQ(previa.issRetidoCentavos + previa.valorLiquidoCentavos, valor);
    }
}

// ------------------------------------------------------- parseAliquotaEscalada

struct AliquotaCaso
{
    const char* texto;
    int escalada;
};

std::ostream& operator<<(std::ostream& os, const AliquotaCaso& c)
{
    return os << '"' << c.texto << '"';
}

class ParseAliquota : public testing::TestWithParam<AliquotaCaso>
{
};

// Missing decimals count as zeros, so "2,5" is 250 while "2.05" is 205. Comma and dot are
// equivalent, and blanks around the number are ignored.
TEST_P(ParseAliquota, ReadsOneDigitAndUpToTwoDecimals)
{
    EXPECT_EQ(IssRetentionCalculator::parseAliquotaEscalada(S(GetParam().texto)), GetParam().escalada);
}

INSTANTIATE_TEST_SUITE_P(Casos, ParseAliquota,
                         testing::Values(AliquotaCaso{"2", 200}, AliquotaCaso{"2,5", 250},
                                         AliquotaCaso{"2.05", 205}, AliquotaCaso{"2,50", 250},
                                         AliquotaCaso{"0,01", 1}, AliquotaCaso{"0.1", 10},
                                         AliquotaCaso{"5", 500}, AliquotaCaso{"5,00", 500},
                                         AliquotaCaso{"9,99", 999}, AliquotaCaso{"1,8", 180},
                                         AliquotaCaso{"  3,25\t", 325}));

class ParseAliquotaRecusa : public testing::TestWithParam<const char*>
{
};

// The exception must carry the text as typed, before any trimming: for the input " " the value is
// still that one blank.
TEST_P(ParseAliquotaRecusa, NamesTheTextAndCarriesIt)
{
    const QString texto = S(GetParam());
    try {
        IssRetentionCalculator::parseAliquotaEscalada(texto);
        FAIL() << "aceitou";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.nome(), S("texto"));
        EXPECT_EQ(e.valor().toString(), texto);
    }
}

// Zero in any spelling is well formed but below the lowest rate. The Arabic digit is there because
// QChar::isDigit accepts it, so the parser has to limit itself to the ASCII digits.
INSTANTIATE_TEST_SUITE_P(Casos, ParseAliquotaRecusa,
                         testing::Values("10", "2,555", "2%", "", " ", "2 ,5", "2, 5", "5.", "5,", ",5", "0",
                                         "0,0", "0.00", "-1", "+2", "2,5,0", "a",
                                         "\u0665" /* Arabic five */));
