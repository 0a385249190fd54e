/*
 * Pins the accepted input and the exact Portuguese messages of the form validators. A validate
 * function returns nullopt for accepted input and a message otherwise, and msg builds the expected
 * message in that same optional type. Most rules are tables of cases: a struct holds input and
 * verdict, INSTANTIATE_TEST_SUITE_P lists the values, and one TEST_P body judges them all. The
 * validators differ in how they treat spaces and punctuation, so a case that passes in one field
 * may fail in another. Month checks take the present from a clock argument, which lets the tests
 * fix the date.
 */
#include "core/utils/Clock.h"
#include "core/validators/CTribNacValidator.h"
#include "core/validators/CnpjValidator.h"
#include "core/validators/CompetenciaValidator.h"
#include "core/validators/CpfValidator.h"
#include "core/validators/NbsValidator.h"
#include "core/validators/ObrigatorioValidator.h"
#include "core/validators/SerieDpsValidator.h"
#include "support/QtPrinters.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Returns an optional so that it compares directly with what validate gives back, and so that it
// can share a conditional expression with std::nullopt, as the series test does.
std::optional<QString> msg(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// ---------------------------------------------------------------- CNPJ / CPF

struct DocumentoCaso
{
    const char* texto;
    bool valido;
};

// gtest finds this through the namespace of DocumentoCaso and uses it to show the parameter of a
// failing case. Without it the struct would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const DocumentoCaso& c)
{
    return os << '"' << c.texto << '"';
}

class CnpjIsValid : public testing::TestWithParam<DocumentoCaso>
{
};

// Punctuation, spaces and stray letters do not affect the verdict, but letters can be part of a
// valid number, as the alphanumeric cases show.
TEST_P(CnpjIsValid, JudgesTheDigitsAlone)
{
    EXPECT_EQ(CnpjValidator::isValid(S(GetParam().texto)), GetParam().valido);
}

// Both check digits come from a weighted sum modulo 11. For 112223330001 the first sum is 102,
// which leaves 3, and 11 - 3 gives 8; with that 8 included the second sum is 120, which leaves 10
// and gives 1, hence 81. Letters enter the same sums, A as 17 and E as 21: 12ABC34501DE sums to
// 459, which leaves 8 and gives 3. Cases are numbered by position, so one inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Casos, CnpjIsValid,
    testing::Values(DocumentoCaso{"11222333000181", true}, DocumentoCaso{"11.444.777/0001-61", true},
                    DocumentoCaso{"33.000.167/0001-01x", true}, // stray letter dropped
                    DocumentoCaso{" 11 222 333 0001 81 ", true},
                    DocumentoCaso{"11222333000182", false},     // wrong second digit
                    DocumentoCaso{"11222333000191", false},     // wrong first digit
                    DocumentoCaso{"11.111.111/1111-11", false}, // repeated digits
                    DocumentoCaso{"00000000000000", false},     // repeated, digits add up
                    DocumentoCaso{"1122233300018", false},      // 13 digits
                    DocumentoCaso{"112223330001810", false},    // 15 digits
                    DocumentoCaso{"", false},
                    // Alphanumeric: each character weighs its ASCII code - 48.
                    DocumentoCaso{"12ABC34501DE35", true}, DocumentoCaso{"12.ABC.345/01DE-35", true},
                    DocumentoCaso{"12abc34501de35", true},  // upper-cased first
                    DocumentoCaso{"ABC22333000177", true},  // only 11 digits
                    DocumentoCaso{"12ABC34501DE36", false}, // wrong second digit
                    DocumentoCaso{"12ABC34501DF35", false}, // a letter changed
                    DocumentoCaso{"12ABC34501DE3A", false}, // check digits stay numeric
                    DocumentoCaso{"AAAAAAAAAAAAAA", false},
                    DocumentoCaso{"12ÁBC34501DE35", false})); // not A-Z: dropped, 13 left

class CpfIsValid : public testing::TestWithParam<DocumentoCaso>
{
};

TEST_P(CpfIsValid, JudgesTheDigitsAlone)
{
    EXPECT_EQ(CpfValidator::isValid(S(GetParam().texto)), GetParam().valido);
}

// Same modulo 11 scheme with nine digits and weights from 10 down to 2: 529982247 sums to 295,
// which leaves 9 and gives 2. The second sum is 347, which leaves 6 and gives 5, hence 25.
INSTANTIATE_TEST_SUITE_P(
    Casos, CpfIsValid,
    testing::Values(DocumentoCaso{"52998224725", true}, DocumentoCaso{"111.444.777-35", true},
                    DocumentoCaso{"123.456.789-09", true}, DocumentoCaso{"000.000.001-91", true},
                    DocumentoCaso{"52998224726", false},    // wrong second digit
                    DocumentoCaso{"52998224735", false},    // wrong first digit
                    DocumentoCaso{"111.111.111-11", false}, // repeated, digits add up
                    DocumentoCaso{"5299822472", false}, DocumentoCaso{"529982247250", false},
                    DocumentoCaso{"11222333000181", false}, // a CNPJ is not a CPF
                    DocumentoCaso{"", false}));

// Absent and whitespace-only input count as not filled in and get the required message. Text such
// as abc is filled in, so it gets the invalid message although no digit is left in it.
TEST(DocumentoValidate, BlankFirstThenCheckDigits)
{
    EXPECT_EQ(CnpjValidator::validate(std::nullopt), msg("CNPJ é obrigatório"));
    EXPECT_EQ(CnpjValidator::validate(S(" \t ")), msg("CNPJ é obrigatório"));
    EXPECT_EQ(CnpjValidator::validate(S("11.222.333/0001-82")), msg("CNPJ inválido"));
    EXPECT_EQ(CnpjValidator::validate(S("abc")), msg("CNPJ inválido"));
    EXPECT_EQ(CnpjValidator::validate(S("11.222.333/0001-81")), std::nullopt);

    EXPECT_EQ(CpfValidator::validate(std::nullopt), msg("CPF é obrigatório"));
    EXPECT_EQ(CpfValidator::validate(S("   ")), msg("CPF é obrigatório"));
    EXPECT_EQ(CpfValidator::validate(S("111.111.111-11")), msg("CPF inválido"));
    EXPECT_EQ(CpfValidator::validate(S("529.982.247-25")), std::nullopt);
}

TEST(DocumentoFormat, MasksByCountWithoutCheckingDigits)
{
    // Here the digits alone already make fourteen, so the letters around them are dropped. In
    // 12.abc.345/01de-35 the letters are needed to reach fourteen characters; they stay and are
    // upper-cased.
    EXPECT_EQ(CnpjValidator::sanitize(S("11.222.333/0001-81 a")), S("11222333000181"));
    EXPECT_EQ(CnpjValidator::sanitize(S("CNPJ 11.222.333/0001-81")), S("11222333000181"));
    EXPECT_EQ(CnpjValidator::sanitize(S("12.abc.345/01de-35")), S("12ABC34501DE35"));
    EXPECT_EQ(CnpjValidator::sanitize(S(" 12ABC345 01DE35 ")), S("12ABC34501DE35"));
    EXPECT_EQ(CnpjValidator::format(S("12abc34501de35")), S("12.ABC.345/01DE-35"));
    EXPECT_EQ(CnpjValidator::format(S("12ABC34501DE3")), S("12ABC34501DE3")); // 13: untouched
    EXPECT_EQ(CnpjValidator::validate(S("12.ABC.345/01DE-35")), std::nullopt);
    EXPECT_EQ(CnpjValidator::validate(S("12.ABC.345/01DE-53")), msg("CNPJ inválido"));

    EXPECT_EQ(CnpjValidator::format(S("11222333000181")), S("11.222.333/0001-81"));
    // Formatting text that is already masked gives the same text, so it can be applied repeatedly.
    EXPECT_EQ(CnpjValidator::format(S("11.222.333/0001-81")), S("11.222.333/0001-81"));
    EXPECT_EQ(CnpjValidator::format(S("99999999999990")),
              S("99.999.999/9999-90")); // wrong digits still masked
    EXPECT_EQ(CnpjValidator::format(S("11.222.333/0001-8")), S("11.222.333/0001-8")); // 13: untouched
    EXPECT_EQ(CnpjValidator::format(S("1122-2333000181-0")), S("1122-2333000181-0")); // 15: untouched

    EXPECT_EQ(CpfValidator::format(S("52998224725")), S("529.982.247-25"));
    // The check digits for 123456789 are 09, not 00; the mask is applied all the same.
    EXPECT_EQ(CpfValidator::format(S("12345678900")), S("123.456.789-00"));
    // Ten digits: returned exactly as given, with its own punctuation.
    EXPECT_EQ(CpfValidator::format(S("529.982.247-2")), S("529.982.247-2"));
}

// --------------------------------------------------------------- Competência

namespace {

// Without a time zone argument QDateTime takes the values as local time, which is what the month
// rule is measured in.
QDateTime local(int ano, int mes, int dia, int h = 0, int m = 0, int s = 0)
{
    return QDateTime(QDate(ano, mes, dia), QTime(h, m, s));
}

} // namespace

struct CompetenciaCaso
{
    const char* texto;
    // A null value stands for acceptance and also drives the expected result of isValid.
    std::optional<const char*> mensagem; // nullopt: accepted
};

std::ostream& operator<<(std::ostream& os, const CompetenciaCaso& c)
{
    return os << '"' << c.texto << '"';
}

// The clock stands in March 2025; both ends of the month are tried.
class CompetenciaCasos : public testing::TestWithParam<CompetenciaCaso>
{
};

TEST_P(CompetenciaCasos, MessageAndTestAgreeOnFirstAndLastInstantOfTheMonth)
{
    const auto& caso = GetParam();
    // The first and the last second of March must give the same answers: the verdict depends on
    // the month alone, not on the day or the hour.
    for (const QDateTime& agora : {local(2025, 3, 1, 0, 0, 0), local(2025, 3, 31, 23, 59, 59)}) {
        const FixedClock clock(agora);
        const auto resultado = CompetenciaValidator::validate(S(caso.texto), clock);
        if (caso.mensagem)
            EXPECT_EQ(resultado, msg(*caso.mensagem)) << agora.toString(Qt::ISODate).toStdString();
        else
            EXPECT_EQ(resultado, std::nullopt) << agora.toString(Qt::ISODate).toStdString();
        // The two entry points must agree: isValid is true exactly when validate has no message.
        EXPECT_EQ(CompetenciaValidator::isValid(S(caso.texto), clock), !caso.mensagem.has_value());
    }
}

// The year has to weigh before the month: 2024-12 is past although 12 is above 3, and 2026-01 is
// future although 1 is below 3. Months 00 and 13 are errors of format, not of date, and there is
// no lower limit on the year. Spaces at the ends are not trimmed, yet a text of spaces alone
// counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Casos, CompetenciaCasos,
    testing::Values(CompetenciaCaso{"2025-03", std::nullopt}, CompetenciaCaso{"2025-02", std::nullopt},
                    CompetenciaCaso{"2024-12", std::nullopt}, CompetenciaCaso{"0000-01", std::nullopt},
                    CompetenciaCaso{"2025-04", "Competência não pode ser futura"},
                    CompetenciaCaso{"2026-01", "Competência não pode ser futura"},
                    CompetenciaCaso{"2025-13", "Competência deve estar no formato AAAA-MM"},
                    CompetenciaCaso{"2025-00", "Competência deve estar no formato AAAA-MM"},
                    CompetenciaCaso{"25-03", "Competência deve estar no formato AAAA-MM"},
                    CompetenciaCaso{"2025-3", "Competência deve estar no formato AAAA-MM"},
                    CompetenciaCaso{" 2025-03", "Competência deve estar no formato AAAA-MM"},
                    CompetenciaCaso{"2025-03 ", "Competência deve estar no formato AAAA-MM"},
                    CompetenciaCaso{"2025/03", "Competência deve estar no formato AAAA-MM"},
                    CompetenciaCaso{"", "Competência é obrigatória"},
                    CompetenciaCaso{"   ", "Competência é obrigatória"}));

TEST(Competencia, AbsentIsRequired)
{
    EXPECT_EQ(CompetenciaValidator::validate(std::nullopt), msg("Competência é obrigatória"));
}

TEST(Competencia, CurrentMonthIsTakenInLocalTime)
{
    // 01:00 UTC on 1 April is still 31 March in São Paulo (UTC-3).
    const FixedClock clock(QDateTime(QDate(2025, 4, 1), QTime(1, 0), QTimeZone::utc()));
    // In UTC-3 the instant is 22:00 on 31 March. An ASSERT, since in a zone where the local date
    // is already April the checks below would mean nothing. A validator that used the UTC date
    // would accept 2025-04 and fail the last line.
    ASSERT_EQ(clock.now().toLocalTime().date(), QDate(2025, 3, 31)) << "run with TZ=America/Sao_Paulo";
    EXPECT_TRUE(CompetenciaValidator::isValid(S("2025-03"), clock));
    EXPECT_FALSE(CompetenciaValidator::isValid(S("2025-04"), clock));
}

TEST(Competencia, YearTurnsOver)
{
    // One second before midnight January is still the future; the second clock, set to that
    // midnight, accepts it and keeps December valid.
    const FixedClock dezembro(local(2024, 12, 31, 23, 59, 59));
    EXPECT_TRUE(CompetenciaValidator::isValid(S("2024-12"), dezembro));
    EXPECT_FALSE(CompetenciaValidator::isValid(S("2025-01"), dezembro));
    const FixedClock janeiro(local(2025, 1, 1));
    EXPECT_TRUE(CompetenciaValidator::isValid(S("2025-01"), janeiro));
    EXPECT_TRUE(CompetenciaValidator::isValid(S("2024-12"), janeiro));
}

TEST(Competencia, DefaultsToTheSystemClock)
{
    const QDate hoje = QDate::currentDate();
    // The month is padded to two digits because 2025-3 is refused for its format. An unpadded next
    // month would be refused for that reason, and the second check would pass without testing the
    // date.
    const QString atual = QStringLiteral("%1-%2").arg(hoje.year()).arg(hoje.month(), 2, 10, QLatin1Char('0'));
    // addMonths shortens the day when needed, so 31 January leads to the end of February and does
    // not skip into March.
    const QDate proximo = hoje.addMonths(1);
    const QString futuro =
        QStringLiteral("%1-%2").arg(proximo.year()).arg(proximo.month(), 2, 10, QLatin1Char('0'));
    EXPECT_TRUE(CompetenciaValidator::isValid(atual));
    EXPECT_FALSE(CompetenciaValidator::isValid(futuro));
}

// ------------------------------------------------------------ NBS / cTribNac

TEST(CodigosDeServico, NbsIsNineDigitsAfterTrimming)
{
    EXPECT_TRUE(NbsValidator::temFormatoValido(S("115011000")));
    EXPECT_TRUE(NbsValidator::temFormatoValido(S("  115011000\t")));
    // Nine digits, but with dots: unlike a CNPJ, the code is only trimmed and its punctuation is
    // not stripped.
    EXPECT_FALSE(NbsValidator::temFormatoValido(S("1.1501.10.00")));
    EXPECT_FALSE(NbsValidator::temFormatoValido(S("11501100")));
    EXPECT_FALSE(NbsValidator::temFormatoValido(S("1150110001")));
    EXPECT_FALSE(NbsValidator::temFormatoValido(S("11501100a")));
    // Digits of other scripts are not decimal digits of a code.
    EXPECT_FALSE(NbsValidator::temFormatoValido(S("11501100٠")));

    EXPECT_EQ(NbsValidator::validate(std::nullopt), msg("Código NBS é obrigatório"));
    EXPECT_EQ(NbsValidator::validate(S(" ")), msg("Código NBS é obrigatório"));
    EXPECT_EQ(NbsValidator::validate(S("1.1501.10.00")),
              msg("Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)"));
    EXPECT_EQ(NbsValidator::validate(S(" 115011000 ")), std::nullopt);
}

TEST(CodigosDeServico, CTribNacIsSixDigitsAfterTrimming)
{
    EXPECT_TRUE(CTribNacValidator::isValid(S("010601")));
    EXPECT_TRUE(CTribNacValidator::isValid(S(" 010601 ")));
    EXPECT_FALSE(CTribNacValidator::isValid(S("01.06.01")));
    // 010601 without its leading zero. The code is not padded back to six digits, so a value that
    // went through a number type is refused.
    EXPECT_FALSE(CTribNacValidator::isValid(S("10601")));
    EXPECT_FALSE(CTribNacValidator::isValid(S("0106011")));

    EXPECT_EQ(CTribNacValidator::validate(std::nullopt),
              msg("Código de tributação (cTribNac) é obrigatório"));
    EXPECT_EQ(CTribNacValidator::validate(S("")), msg("Código de tributação (cTribNac) é obrigatório"));
    EXPECT_EQ(CTribNacValidator::validate(S("1060")),
              msg("Código de tributação nacional deve conter 6 dígitos (ex.: 010601)"));
    EXPECT_EQ(CTribNacValidator::validate(S("010601")), std::nullopt);
}

// ---------------------------------------------------------------- Obrigatório

TEST(Obrigatorio, NamesTheFieldWhenBlank)
{
    // The message is the field name followed by a fixed ending, which does not agree in gender:
    // the feminine Razão social still gets obrigatório.
    EXPECT_EQ(ObrigatorioValidator::validate(std::nullopt, S("Razão social")),
              msg("Razão social é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validate(S(" \n "), S("Razão social")),
              msg("Razão social é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validate(S("ACME"), S("Razão social")), std::nullopt);
}

struct EmailCaso
{
    // A null pointer wrapper, not an empty string, stands for an absent value, so both kinds of
    // missing input can be listed as cases.
    std::optional<const char*> texto;
    std::optional<const char*> mensagem;
};

std::ostream& operator<<(std::ostream& os, const EmailCaso& c)
{
    return os << '"' << c.texto.value_or("<ausente>") << '"';
}

class EmailCasos : public testing::TestWithParam<EmailCaso>
{
};

TEST_P(EmailCasos, BlankThenPattern)
{
    const auto& caso = GetParam();
    // Keeps the absent case absent; mapping it to an empty QString would leave the nullopt path
    // untested.
    const std::optional<QString> texto = caso.texto ? std::optional<QString>(S(*caso.texto)) : std::nullopt;
    const auto esperado = caso.mensagem ? msg(*caso.mensagem) : std::nullopt;
    EXPECT_EQ(ObrigatorioValidator::validateEmail(texto), esperado);
}

// An address is matched as typed, without trimming, so one space at either end makes it invalid,
// while spaces alone count as missing. The domain needs a dot, but its last part may be a single
// letter and underscores are allowed in it.
INSTANTIATE_TEST_SUITE_P(Casos, EmailCasos,
                         testing::Values(EmailCaso{"contato@empresa.com.br", std::nullopt},
                                         EmailCaso{"joao.silva+nfse@mail-1.example.org", std::nullopt},
                                         EmailCaso{"a_b@c_d.e", std::nullopt},
                                         EmailCaso{std::nullopt, "E-mail é obrigatório"},
                                         EmailCaso{"  ", "E-mail é obrigatório"},
                                         EmailCaso{" contato@empresa.com", "E-mail inválido"},
                                         EmailCaso{"contato@empresa.com ", "E-mail inválido"},
                                         EmailCaso{"contato@empresa", "E-mail inválido"},
                                         EmailCaso{"contato empresa@x.com", "E-mail inválido"},
                                         EmailCaso{"@empresa.com", "E-mail inválido"},
                                         EmailCaso{"contato@@empresa.com", "E-mail inválido"},
                                         EmailCaso{"contato@sub.empresa.com", std::nullopt}));

TEST(Obrigatorio, CepAndIbgeCountDigits)
{
    // Blankness is judged on the raw text, before digits are counted. That is why CEP, which has
    // letters but no digit, gets the length message and not the required one.
    EXPECT_EQ(ObrigatorioValidator::validateCep(S("")), msg("CEP é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validateCep(S("   ")), msg("CEP é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validateCep(S("01310-100")), std::nullopt);
    EXPECT_EQ(ObrigatorioValidator::validateCep(S("01310100")), std::nullopt);
    // Seven digits here and nine in the next line, one to either side of the eight required; the
    // hyphen is not counted.
    EXPECT_EQ(ObrigatorioValidator::validateCep(S("01310-10")), msg("CEP deve ter 8 dígitos"));
    EXPECT_EQ(ObrigatorioValidator::validateCep(S("013101000")), msg("CEP deve ter 8 dígitos"));
    EXPECT_EQ(ObrigatorioValidator::validateCep(S("CEP")), msg("CEP deve ter 8 dígitos"));

    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge(std::nullopt), msg("Código IBGE é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge(S(" ")), msg("Código IBGE é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge(S("3550308")), std::nullopt);
    // Punctuation is ignored here too: 355.030-8 has the seven digits of 3550308.
    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge(S("355.030-8")), std::nullopt);
    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge(S("355030")), msg("Código IBGE deve ter 7 dígitos"));
    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge(S("35503080")), msg("Código IBGE deve ter 7 dígitos"));
}

// ------------------------------------------------------------------ Série DPS

struct SerieCaso
{
    std::optional<const char*> texto;
    // Acceptance is enough here, because each refusal carries the same message.
    bool aceita;
};

std::ostream& operator<<(std::ostream& os, const SerieCaso& c)
{
    return os << '"' << c.texto.value_or("<ausente>") << '"';
}

class SerieCasos : public testing::TestWithParam<SerieCaso>
{
};

TEST_P(SerieCasos, OneToFortyNineThousandNineHundredNinetyNine)
{
    const auto& caso = GetParam();
    const std::optional<QString> texto = caso.texto ? std::optional<QString>(S(*caso.texto)) : std::nullopt;
    // Absent and empty input get the range message as well; the series has no separate required
    // message.
    EXPECT_EQ(SerieDpsValidator::validate(texto),
              caso.aceita ? std::nullopt : msg("Use uma série entre 1 e 49999"));
}

// The range is closed at both ends, so 49999 passes and 50000 does not. Leading zeros are allowed
// up to five characters: 00001 is accepted, while 000001 is refused although its value is also 1.
// Spaces around the number are trimmed, but a space, a sign or a letter within it is refused.
INSTANTIATE_TEST_SUITE_P(
    Casos, SerieCasos,
    testing::Values(SerieCaso{"1", true}, SerieCaso{"00001", true}, SerieCaso{"0049", true},
                    SerieCaso{"49999", true}, SerieCaso{" 900 ", true}, SerieCaso{"0", false},
                    SerieCaso{"00000", false}, SerieCaso{"50000", false}, SerieCaso{"99999", false},
                    SerieCaso{"123456", false}, SerieCaso{"000001", false}, SerieCaso{"-1", false},
                    SerieCaso{"+1", false}, SerieCaso{"1a", false}, SerieCaso{"1 2", false},
                    SerieCaso{"", false}, SerieCaso{std::nullopt, false}));
