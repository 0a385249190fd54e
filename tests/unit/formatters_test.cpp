/*
 * Checks the text that the formatters write for dates, document numbers, money and addresses, and
 * the amounts that the money formatter reads back. Table-driven suites pair an input with its
 * expected result and share one test body, while the plain tests hold edge cases and round trips.
 * Money is a qint64 count of centavos throughout. Date inputs are built in UTC and compared as
 * local time: the date tests that set no zone expect São Paulo's, three hours behind UTC on their
 * dates.
 */
#include "core/errors/AppException.h"
#include "core/formatters/DataFormatter.h"
#include "core/formatters/DocumentoFormatter.h"
#include "core/formatters/EnderecoMapper.h"
#include "core/formatters/MoedaFormatter.h"
#include "core/formatters/MoedaInputFormatter.h"
#include "support/QtPrinters.h"
#include "support/ZonaLocal.h"

#include <QLocale>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <ostream>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The character expected between "R$" and the amount. It looks like a plain space in a failure
// message but compares unequal to one.
const QChar nbsp(0x00A0);

// The zone is passed explicitly because a QDateTime built without one means local time, and the
// instant would then depend on the zone in force.
QDateTime utc(int ano, int mes, int dia, int h, int m, int s)
{
    return QDateTime(QDate(ano, mes, dia), QTime(h, m, s), QTimeZone::utc());
}

} // namespace

// ---------------------------------------------------------------------- Datas

TEST(DataFormatter, ShowsTheLocalCalendarDayNearMidnight)
{
    // 01:30 UTC on 16 January is 22:30 on the 15th in São Paulo.
    const QDateTime instante = utc(2025, 1, 16, 1, 30, 5);
    EXPECT_EQ(DataFormatter::formatDate(instante), S("15/01/2025"));
    EXPECT_EQ(DataFormatter::formatDateTimeWithSeconds(instante), S("15/01/2025 22:30:05"));

    // 02:59:59 UTC on 1 January 2025 is still 2024 locally.
    EXPECT_EQ(DataFormatter::formatDate(utc(2025, 1, 1, 2, 59, 59)), S("31/12/2024"));
    // One second after the case above: 03:00:00 UTC is exactly local midnight, so the pair pins
    // the day change to that second.
    EXPECT_EQ(DataFormatter::formatDate(utc(2025, 1, 1, 3, 0, 0)), S("01/01/2025"));
}

TEST(DataFormatter, TwentyFourHourClockAndAbsentValues)
{
    EXPECT_EQ(DataFormatter::formatDateTimeWithSeconds(utc(2025, 7, 4, 16, 5, 9)), S("04/07/2025 13:05:09"));
    EXPECT_EQ(DataFormatter::formatDateTimeWithSeconds(utc(2025, 7, 4, 3, 0, 0)), S("04/07/2025 00:00:00"));
    EXPECT_EQ(DataFormatter::formatDate(std::nullopt), S("-"));
    EXPECT_EQ(DataFormatter::formatDateTimeWithSeconds(std::nullopt), S("-"));
    // A default-constructed QDateTime is invalid but it is not std::nullopt, so a check for
    // nullopt alone would not give the dash.
    EXPECT_EQ(DataFormatter::formatDate(QDateTime()), S("-"));
}

struct IsoCaso
{
    const char* zona;
    QDateTime instante;
    const char* esperado;
};

// GoogleTest prints the parameter through this in failure output; without it the struct shows as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const IsoCaso& c)
{
    return os << c.zona << ' ' << c.esperado;
}

class Iso8601 : public testing::TestWithParam<IsoCaso>
{
};

TEST_P(Iso8601, LocalTimeWithItsOffsetAtThatInstant)
{
    // Named so that it lives until the body ends; an unnamed temporary would be destroyed before
    // the formatting on the next line.
    const ZonaLocal zona(GetParam().zona);
    EXPECT_EQ(DataFormatter::formatIso8601WithOffset(GetParam().instante), S(GetParam().esperado));
}

// The offset belongs to the instant, so São Paulo gives -03:00 in January 2025 but -02:00 in
// December 2018. UTC must read "+00:00", where Qt's own ISO text for a UTC time ends in "Z". The
// half-hour zones catch offsets cut to whole hours. At -210 minutes, St John's needs its sign
// taken off before the split into 3 and 30, or the minutes come out negative.
INSTANTIATE_TEST_SUITE_P(
    Casos, Iso8601,
    testing::Values(IsoCaso{"America/Sao_Paulo", utc(2025, 1, 15, 13, 20, 30), "2025-01-15T10:20:30-03:00"},
                    // The local day differs from the UTC day.
                    IsoCaso{"America/Sao_Paulo", utc(2025, 3, 1, 2, 0, 0), "2025-02-28T23:00:00-03:00"},
                    // Brazil still kept summer time in December 2018.
                    IsoCaso{"America/Sao_Paulo", utc(2018, 12, 1, 12, 0, 0), "2018-12-01T10:00:00-02:00"},
                    IsoCaso{"UTC", utc(2025, 1, 15, 13, 20, 30), "2025-01-15T13:20:30+00:00"},
                    IsoCaso{"Asia/Kolkata", utc(2025, 1, 15, 13, 20, 30), "2025-01-15T18:50:30+05:30"},
                    IsoCaso{"America/St_Johns", utc(2025, 1, 15, 13, 20, 30), "2025-01-15T09:50:30-03:30"}));

TEST(DataFormatter, IsoDropsFractionsOfASecond)
{
    // Rounding 30.999 seconds would give :31; the expected text keeps :30.
    const QDateTime comMilissegundos = utc(2025, 1, 15, 13, 20, 30).addMSecs(999);
    EXPECT_EQ(DataFormatter::formatIso8601WithOffset(comMilissegundos), S("2025-01-15T10:20:30-03:00"));
}

// ----------------------------------------------------------------- Documentos

TEST(DocumentoFormatter, ChoosesTheMaskByDigitCount)
{
    // Spaces and punctuation do not count when the mask is chosen, so bare and already masked
    // input end alike.
    EXPECT_EQ(DocumentoFormatter::format(S("52998224725")), S("529.982.247-25"));
    EXPECT_EQ(DocumentoFormatter::format(S("529.982.247-25")), S("529.982.247-25"));
    EXPECT_EQ(DocumentoFormatter::format(S("11222333000181")), S("11.222.333/0001-81"));
    EXPECT_EQ(DocumentoFormatter::format(S("11 222 333 0001 81")), S("11.222.333/0001-81"));
    // Thirteen digits fit neither mask, so the text comes back as it was given.
    EXPECT_EQ(DocumentoFormatter::format(S("11.222.333/0001-8")), S("11.222.333/0001-8"));
    EXPECT_EQ(DocumentoFormatter::format(S("12ABC34501DE35")), S("12.ABC.345/01DE-35"));
    // Eleven digits and three letters: an alphanumeric CNPJ, not a CPF.
    EXPECT_EQ(DocumentoFormatter::format(S("ABC22333000177")), S("AB.C22.333/0001-77"));
    // Twelve letters and digits make no CNPJ, so the stray letter is dropped and the eleven digits
    // decide. In ABC22333000177 above, eleven digits and three letters make fourteen, so the CNPJ
    // check has to win over the digit count.
    EXPECT_EQ(DocumentoFormatter::format(S("529.982.247-25 x")), S("529.982.247-25"));
    EXPECT_EQ(DocumentoFormatter::format(S("")), S(""));
}

// ---------------------------------------------------------------------- Moeda

struct MoedaCaso
{
    qint64 centavos;
    const char* comSimbolo; // "_" stands for the no-break space
    const char* semSimbolo;
};

std::ostream& operator<<(std::ostream& os, const MoedaCaso& c)
{
    return os << c.centavos;
}

class MoedaTexto : public testing::TestWithParam<MoedaCaso>
{
};

TEST_P(MoedaTexto, BuildsTheBrazilianCurrencyText)
{
    const auto& caso = GetParam();
    QString esperado = S(caso.comSimbolo);
    esperado.replace(QLatin1Char('_'), nbsp);
    EXPECT_EQ(MoedaFormatter::format(caso.centavos), esperado);
    EXPECT_EQ(MoedaFormatter::formatSemSimbolo(caso.centavos), S(caso.semSimbolo));
}

// The amounts sit where the layout changes: 99 to 100 for the first real, 99999 to 100000 for the
// first thousands dot. For -1 the integer part is -1 / 100 = 0, which carries no sign, so the
// minus has to come from the whole amount. The qint64 minimum has a magnitude one above the
// maximum, so negating it as a qint64 would overflow.
INSTANTIATE_TEST_SUITE_P(
    Casos, MoedaTexto,
    testing::Values(MoedaCaso{0, "R$_0,00", "0,00"}, MoedaCaso{5, "R$_0,05", "0,05"},
                    MoedaCaso{99, "R$_0,99", "0,99"}, MoedaCaso{100, "R$_1,00", "1,00"},
                    MoedaCaso{99999, "R$_999,99", "999,99"}, MoedaCaso{100000, "R$_1.000,00", "1.000,00"},
                    MoedaCaso{123456, "R$_1.234,56", "1.234,56"},
                    MoedaCaso{123456789, "R$_1.234.567,89", "1.234.567,89"},
                    MoedaCaso{100000000000, "R$_1.000.000.000,00", "1.000.000.000,00"},
                    MoedaCaso{-150, "-R$_1,50", "-1,50"}, MoedaCaso{-1, "-R$_0,01", "-0,01"},
                    MoedaCaso{-123456, "-R$_1.234,56", "-1.234,56"},
                    MoedaCaso{std::numeric_limits<qint64>::max(), "R$_92.233.720.368.547.758,07",
                              "92.233.720.368.547.758,07"},
                    MoedaCaso{std::numeric_limits<qint64>::min(), "-R$_92.233.720.368.547.758,08",
                              "-92.233.720.368.547.758,08"}));

TEST(MoedaFormatter, AgreesWithTheLocaleDataForPositiveAmounts)
{
    // Qt's pt_BR data differs only for negative amounts (it writes "R$ -1,50"),
    // and goes through a double, so the comparison stays with exact values.
    const QLocale ptBr(QLocale::Portuguese, QLocale::Brazil);
    for (const qint64 centavos : {0LL, 7LL, 1050LL, 123456LL, 98765432LL})
        EXPECT_EQ(MoedaFormatter::format(centavos),
                  ptBr.toCurrencyString(static_cast<double>(centavos) / 100.0))
            << centavos;
}

struct ParseCaso
{
    const char* texto;
    qint64 centavos;
};

std::ostream& operator<<(std::ostream& os, const ParseCaso& c)
{
    return os << '"' << c.texto << '"';
}

class MoedaParse : public testing::TestWithParam<ParseCaso>
{
};

TEST_P(MoedaParse, ReadsTypedAndXmlAmounts)
{
    EXPECT_EQ(MoedaFormatter::parse(S(GetParam().texto)), GetParam().centavos);
}

// With a comma present, the dots only group. Without one, a single dot is ambiguous and the digits
// after it decide: three mean thousands, so "1.234" is 123400, while "1234.5" and "1234.56" are
// decimals. Extra decimals are cut, not rounded ("1,999" gives 199), and a short part is padded
// ("0,5" gives 50). The minus sign is dropped, and text without digits gives 0 with no exception.
INSTANTIATE_TEST_SUITE_P(
    Casos, MoedaParse,
    testing::Values(ParseCaso{"1.234,56", 123456}, ParseCaso{"1.234", 123400}, ParseCaso{"1234.5", 123450},
                    ParseCaso{"1234.56", 123456}, ParseCaso{"1234.567", 123456700}, ParseCaso{"12", 1200},
                    ParseCaso{"R$ 0,5", 50}, ParseCaso{"R$\u00a01.500,00", 150000}, ParseCaso{"0,05", 5},
                    ParseCaso{",5", 50}, ParseCaso{"1,", 100}, ParseCaso{"1,999", 199},
                    ParseCaso{"1,2,3", 120},           // pieces after a second comma are ignored
                    ParseCaso{"1.234.567", 123456700}, // two dots: both group thousands
                    ParseCaso{"1.234.567,89", 123456789}, ParseCaso{"1.", 100}, ParseCaso{".5", 50},
                    ParseCaso{"1500.00", 150000}, ParseCaso{"-5,00", 500}, ParseCaso{"abc", 0},
                    ParseCaso{"", 0}, ParseCaso{"   ", 0}, ParseCaso{",", 0}, ParseCaso{".", 0},
                    ParseCaso{"..", 0}, ParseCaso{",.,", 0}, ParseCaso{"000000000000000000000012,34", 1234}));

TEST(MoedaFormatter, ParseReadsBackWhatFormatWrote)
{
    // No negative amounts here, because parse drops the minus sign and they would come back
    // positive.
    for (const qint64 centavos : {0LL, 1LL, 10LL, 123456LL, 100000000LL, 999999999999999LL}) {
        EXPECT_EQ(MoedaFormatter::parse(MoedaFormatter::format(centavos)), centavos);
        EXPECT_EQ(MoedaFormatter::parse(MoedaFormatter::formatSemSimbolo(centavos)), centavos);
    }
}

TEST(MoedaFormatter, ParseRefusesAnAmountBeyondSixtyFourBits)
{
    // The qint64 maximum is 9223372036854775807 centavos, so ,07 is the last amount that fits and
    // ,08 the first that does not. Overflow raises an exception, unlike unreadable text, which
    // gives 0.
    EXPECT_EQ(MoedaFormatter::parse(S("92233720368547758,07")), std::numeric_limits<qint64>::max());
    EXPECT_THROW(MoedaFormatter::parse(S("92233720368547758,08")), ValidationException);
    EXPECT_THROW(MoedaFormatter::parse(S("99999999999999999999999")), ValidationException);
}

TEST(MoedaFormatter, DecimalFormHasNoGroupingAPointAndTwoDecimals)
{
    const std::pair<qint64, const char*> casos[] = {
        {150000, "1500.00"},
        {-5, "-0.05"},
        {0, "0.00"},
        {-123456, "-1234.56"},
        {100000000007, "1000000000.07"},
        // Its magnitude does not fit in a qint64.
        {std::numeric_limits<qint64>::min(), "-92233720368547758.08"},
    };
    for (const auto& [centavos, texto] : casos)
        EXPECT_EQ(MoedaFormatter::formatDecimal(centavos), S(texto)) << centavos;
}

// ---------------------------------------------------------------- Moeda input

namespace {

// Stands for one edit that leaves the cursor at the end. The formatter receives the raw text after
// the key press, so callers pass the old formatted text with a character added or removed.
TextEditValue digitar(const TextEditValue& atual, const QString& texto)
{
    return MoedaInputFormatter::formatEditUpdate(atual, {texto, static_cast<int>(texto.size())});
}

} // namespace

TEST(MoedaInputFormatter, TypingFillsCentavosFirst)
{
    TextEditValue campo;
    QStringList mostrados;
    for (const char* tecla : {"1", "2", "3", "4", "5"}) {
        // The formatted text is fed back in. "0,12" plus "3" is "0,123", whose digits make 123
        // centavos, shown as "1,23".
        campo = digitar(campo, campo.text + S(tecla));
        EXPECT_EQ(campo.cursor, campo.text.size());
        mostrados << campo.text;
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(mostrados, (QStringList{S("0,01"), S("0,12"), S("1,23"), S("12,34"), S("123,45")}));
}

TEST(MoedaInputFormatter, GroupsThousandsAndFollowsDeletion)
{
    const TextEditValue cheio = digitar({}, S("1234567"));
    EXPECT_EQ(cheio, (TextEditValue{S("12.345,67"), 9}));

    // Backspace at the end removes the last digit.
    const TextEditValue apagado = digitar(cheio, S("12.345,6"));
    // "12.345,6" leaves the digits 123456, so both separators move and the cursor follows to the
    // new length, 8.
    EXPECT_EQ(apagado, (TextEditValue{S("1.234,56"), 8}));

    // Deleting everything leaves the field empty.
    EXPECT_EQ(digitar({S("0,01"), 4}, S("")), (TextEditValue{QString(), 0}));
}

TEST(MoedaInputFormatter, KeepsDigitsOnlyAndAtMostFifteen)
{
    // A paste with letters and symbols keeps its digits.
    EXPECT_EQ(digitar({}, S("R$ 1a2b3")).text, S("1,23"));
    // Without digits the field stays empty, whereas a typed zero is a digit and shows "0,00".
    EXPECT_EQ(digitar({}, S("abc")), (TextEditValue{QString(), 0}));
    EXPECT_EQ(digitar({}, S("0")).text, S("0,00"));

    // Fifteen digits fill the field; further digits are dropped.
    const TextEditValue quinze = digitar({}, S("123456789012345"));
    EXPECT_EQ(quinze.text, S("1.234.567.890.123,45"));
    EXPECT_EQ(digitar(quinze, quinze.text + S("6")), quinze);
    EXPECT_EQ(digitar({}, S("99999999999999999999")).text, S("9.999.999.999.999,99"));
}

// ------------------------------------------------------------------- Endereço

struct EnderecoCaso
{
    const char* logradouro;
    // std::nullopt and blank text are different inputs with the same result: no prefix.
    std::optional<const char*> tipo;
    const char* esperado;
};

std::ostream& operator<<(std::ostream& os, const EnderecoCaso& c)
{
    return os << c.tipo.value_or("<ausente>") << " + " << c.logradouro;
}

class EnderecoMontar : public testing::TestWithParam<EnderecoCaso>
{
};

TEST_P(EnderecoMontar, PrefixesTheTypeOnlyWhenMissing)
{
    const auto& caso = GetParam();
    const std::optional<QString> tipo = caso.tipo ? std::optional<QString>(S(*caso.tipo)) : std::nullopt;
    EXPECT_EQ(EnderecoMapper::montar(S(caso.logradouro), tipo), S(caso.esperado));
}

// The search for the type ignores case, but the name keeps its own. Word edges have to know
// accented letters: under ASCII rules the X before Á in "XÁREA" would count as an edge and the
// prefix would be lost. "AV." ends in a dot followed by a space, where a regex \b finds no
// boundary, so the end of the type cannot rest on \b. In "AVX BRASIL" an unescaped dot would match
// the X.
INSTANTIATE_TEST_SUITE_P(Casos, EnderecoMontar,
                         testing::Values(EnderecoCaso{"PAULISTA", "AVENIDA", "AVENIDA PAULISTA"},
                                         EnderecoCaso{"RUA DAS FLORES", "RUA", "RUA DAS FLORES"},
                                         EnderecoCaso{"AV. BRASIL", "AV.", "AV. BRASIL"},
                                         EnderecoCaso{"rua das flores", "RUA", "rua das flores"},
                                         EnderecoCaso{"Praça da Sé", "PRAÇA", "Praça da Sé"},
                                         EnderecoCaso{"  Brasil ", std::nullopt, "Brasil"},
                                         EnderecoCaso{"Brasil", "   ", "Brasil"},
                                         EnderecoCaso{" PAULISTA ", " AVENIDA ", "AVENIDA PAULISTA"},
                                         // The type as a whole word inside the name.
                                         EnderecoCaso{"Largo da Rua Nova", "RUA", "Largo da Rua Nova"},
                                         // Inside another word it does not count.
                                         EnderecoCaso{"CORUANA", "RUA", "RUA CORUANA"},
                                         EnderecoCaso{"XÁREA NOVA", "ÁREA", "ÁREA XÁREA NOVA"},
                                         // Regex characters in the type are taken literally.
                                         EnderecoCaso{"AVX BRASIL", "AV.", "AV. AVX BRASIL"}));
