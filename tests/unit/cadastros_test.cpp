/*
 * Checks how the texts of the company, customer and service forms become the columns to be stored,
 * and what happens when a customer or service is removed. The form tests need no database: they
 * start from a valid set of texts, change what is under test, and compare the resulting companion
 * or the message and field of the refusal. An absent text, an empty one and a filled one are three
 * different inputs, and much of the file pins down that difference. The removal tests run against
 * a real database file in a temporary directory, filled through the same conversions.
 */
#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/cadastros/EmpresaCadastro.h"
#include "services/cadastros/RemocaoCadastro.h"
#include "services/cadastros/ServicoCadastro.h"
#include "services/cadastros/TomadorCadastro.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in QString's own
// namespace, here the global one. Moved into the unnamed namespace below, it would no longer be
// found that way and failures would fall back to the generic printing.
void PrintTo(const QString& texto, std::ostream* os)
{
    *os << '"' << texto.toStdString() << '"';
}

namespace {

// Digits of other scripts: Arabic-Indic, Devanagari and full-width.
QString digitosArabes(const QString& ascii)
{
    QString r;
    // The offset from '0' holds for ASCII digits, which is what the callers pass: '7' becomes
    // 0x0660 + 7, U+0667. Mask characters pass through unchanged, so a masked CPF keeps its dots
    // and hyphen.
    for (const QChar c : ascii)
        r += c.isDigit() ? QChar(0x0660 + (c.unicode() - '0')) : c;
    return r;
}

QString digitosLargos(const QString& ascii)
{
    QString r;
    // Same mapping with another base: '3' becomes 0xFF10 + 3, U+FF13. The result still satisfies
    // QChar::isDigit, which makes it a good probe for checks that must take ASCII digits alone.
    for (const QChar c : ascii)
        r += c.isDigit() ? QChar(0xFF10 + (c.unicode() - '0')) : c;
    return r;
}

// Starts from the texts of a blank Empresa, so fields not set below are still present: they hold
// the defaults or an empty text. Tests that need absent fields must begin with a bare Textos
// instead.
EmpresaCadastro::Textos empresaValida()
{
    EmpresaCadastro::Textos t = EmpresaCadastro::textosDe(Empresa{});
    // The mask here and the hyphen in the municipality code must disappear on conversion, while
    // the spaces around the company name must survive it. Changing these texts means changing the
    // expected columns too.
    t.cnpj = QStringLiteral("11.222.333/0001-81");
    t.razaoSocial = QStringLiteral(" Acme Serviços ");
    t.codigoMunicipioIbge = QStringLiteral("3550-308");
    t.opcaoSimplesNacional = QStringLiteral("3");
    t.email = QStringLiteral("contato@acme.com.br");
    return t;
}

// Starts from a bare Textos, where a field that is not assigned counts as absent, so every text a
// creation asks for is given here.
TomadorCadastro::Textos tomadorValido()
{
    TomadorCadastro::Textos t;
    t.tipoDocumento = QStringLiteral("1");
    t.documento = QStringLiteral("123.456.789-09");
    t.nomeRazaoSocial = QStringLiteral("Maria da Silva");
    t.logradouro = QStringLiteral("Rua A");
    t.numero = QStringLiteral("10");
    // Assigning an empty QString makes the text present but empty, which converts to a column with
    // no value. Leaving the line out would make the text absent and keep the column out of the
    // companion.
    t.complemento = QString();
    t.bairro = QStringLiteral("Centro");
    t.codigoMunicipioIbge = QStringLiteral("3550308");
    t.cep = QStringLiteral("01001-000");
    t.uf = QStringLiteral("SP");
    t.email = QString();
    return t;
}

// A creation needs the two codes and the description; the value "12,5" is in reais and converts to
// 1250 centavos.
ServicoCadastro::Textos servicoValido()
{
    ServicoCadastro::Textos t;
    t.descricao = QStringLiteral("Consultoria");
    t.codigoNbs = QStringLiteral("115011000");
    t.codigoTributacaoNacionalIss = QStringLiteral("010601");
    t.valorPadrao = QStringLiteral("12,5");
    return t;
}

// The conversion's failure, or nothing when it converted.
template <class Cadastro, class Textos>
std::optional<std::pair<QString, QString>> falha(const Textos& textos,
                                                 OperacaoCadastro operacao = OperacaoCadastro::criacao)
{
    // A ValidationException is the one failure turned into a result. Any other exception leaves
    // the helper and fails the test that called it, so it cannot pass for a refusal.
    try {
        Cadastro::converter(textos, operacao);
        return std::nullopt;
    } catch (const ValidationException& e) {
        // The pair holds the message first and the field second. A refusal that names no field
        // gives an empty second part, which does not match the field names the tests expect.
        return std::pair(e.mensagem(), e.campo().value_or(QString()));
    }
}

TEST(EmpresaCadastroTest, TextosValidosViramAsColunasGuardadasSoComDigitosOndeOStoreOsQuer)
{
    // The companion is compared as a whole. Assigning an empty optional says that the column is
    // written with no value, which is not the same as leaving it unassigned.
    EmpresasCompanion esperado;
    esperado.cnpj = QStringLiteral("11222333000181");
    esperado.razaoSocial = QStringLiteral(" Acme Serviços "); // as typed
    esperado.inscricaoMunicipal = std::optional<QString>();   // empty: no value
    esperado.codigoMunicipioIbge = QStringLiteral("3550308");
    esperado.opcaoSimplesNacional = 3;
    esperado.regimeEspecialTributacao = std::optional<qint64>();
    esperado.pTotTribSnEscalada = std::optional<qint64>();
    esperado.email = QStringLiteral("contato@acme.com.br");
    esperado.telefone = std::optional<QString>();
    // This series and the environment 2 below are not set by empresaValida(); they come from the
    // blank Empresa it starts from. A change to those defaults shows up here.
    esperado.serieDps = QStringLiteral("1");
    esperado.ultimaNfseEmitida = std::optional<qint64>();
    esperado.ambienteAtivo = 2;
    EXPECT_EQ(EmpresaCadastro::converter(empresaValida(), OperacaoCadastro::criacao), esperado);
    // validar lists the failures while converter throws, so the two are checked on the same texts
    // to show that they agree on a valid form.
    EXPECT_TRUE(EmpresaCadastro::validar(empresaValida(), OperacaoCadastro::criacao).isEmpty());
}

// One text wrong at a time: the message the screen shows under the field and
// the field the command line names.
TEST(EmpresaCadastroTest, CadaCampoRecusadoTemSuaMensagem)
{
    using Campo = EmpresaCadastro::Campo;
    const QString percentual = QStringLiteral("Informe um percentual entre 0,01 e 99,99.");
    // Several rows sit right beside a valid value: the CNPJ ending in 82 differs from the valid
    // one in its last digit, series 50000 is one past the limit, and 99,996 is below 100 but above
    // 99,99. The e-mail with a leading space is refused, not trimmed. Digits of other scripts are
    // refused even where the same number in ASCII would pass.
    const struct
    {
        Campo campo;
        QString texto;
        QString mensagem;
        QString nome;
    } casos[] = {
        {Campo::cnpj, QStringLiteral(""), QStringLiteral("CNPJ é obrigatório"), QStringLiteral("cnpj")},
        {Campo::cnpj, QStringLiteral("11.222.333/0001-82"), QStringLiteral("CNPJ inválido"),
         QStringLiteral("cnpj")},
        {Campo::cnpj, digitosArabes(QStringLiteral("11222333000181")), QStringLiteral("CNPJ inválido"),
         QStringLiteral("cnpj")},
        {Campo::razaoSocial, QStringLiteral("   "), QStringLiteral("Razão social é obrigatório"),
         QStringLiteral("razaoSocial")},
        {Campo::codigoMunicipioIbge, QStringLiteral("355030"),
         QStringLiteral("Código IBGE deve ter 7 dígitos"), QStringLiteral("codigoMunicipioIbge")},
        {Campo::codigoMunicipioIbge, digitosLargos(QStringLiteral("3550308")),
         QStringLiteral("Código IBGE deve ter 7 dígitos"), QStringLiteral("codigoMunicipioIbge")},
        {Campo::opcaoSimplesNacional, QStringLiteral(""), QStringLiteral("Código do Simples é obrigatório"),
         QStringLiteral("opcaoSimplesNacional")},
        {Campo::pTotTribSnEscalada, QStringLiteral("0"), percentual, QStringLiteral("pTotTribSnEscalada")},
        {Campo::pTotTribSnEscalada, QStringLiteral("100"), percentual, QStringLiteral("pTotTribSnEscalada")},
        {Campo::pTotTribSnEscalada, QStringLiteral("99,996"), percentual,
         QStringLiteral("pTotTribSnEscalada")},
        {Campo::pTotTribSnEscalada, QStringLiteral("-5"), percentual, QStringLiteral("pTotTribSnEscalada")},
        {Campo::pTotTribSnEscalada, QStringLiteral("1e3"), percentual, QStringLiteral("pTotTribSnEscalada")},
        {Campo::pTotTribSnEscalada, QStringLiteral("abc"), percentual, QStringLiteral("pTotTribSnEscalada")},
        {Campo::pTotTribSnEscalada, digitosArabes(QStringLiteral("6")), percentual,
         QStringLiteral("pTotTribSnEscalada")},
        {Campo::email, QStringLiteral(""), QStringLiteral("E-mail é obrigatório"), QStringLiteral("email")},
        {Campo::email, QStringLiteral(" a@b.com"), QStringLiteral("E-mail inválido"),
         QStringLiteral("email")},
        {Campo::serieDps, QStringLiteral(""), QStringLiteral("Série da DPS é obrigatório"),
         QStringLiteral("serieDps")},
        {Campo::serieDps, QStringLiteral("50000"), QStringLiteral("Use uma série entre 1 e 49999"),
         QStringLiteral("serieDps")},
        {Campo::ambienteAtivo, QStringLiteral("3"),
         QStringLiteral("Ambiente deve ser 1 (Produção) ou 2 (Homologação)."),
         QStringLiteral("ambienteAtivo")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto.toStdString());
        EmpresaCadastro::Textos t = empresaValida();
        // texto gives access to the field that the enum value selects, so the rest of the form
        // stays valid and the refusal can come from this text alone.
        EmpresaCadastro::texto(t, caso.campo) = caso.texto;
        EXPECT_EQ(falha<EmpresaCadastro>(t), std::pair(caso.mensagem, caso.nome));
        // validarCampo sees the text without the rest of the form and must give the same message
        // as the full conversion, or the screen and the command line would disagree.
        EXPECT_EQ(EmpresaCadastro::validarCampo(caso.campo, caso.texto), caso.mensagem);
    }

    // Every failing field answers at once, in the form's order.
    EmpresaCadastro::Textos t = empresaValida();
    // The e-mail is spoiled before the CNPJ, the reverse of the form's order, so the result cannot
    // depend on the order of assignment: the CNPJ must still come first.
    t.email = QStringLiteral("x");
    t.cnpj = QString();
    const auto falhas = EmpresaCadastro::validar(t, OperacaoCadastro::criacao);
    // ASSERT stops the test here on a wrong count, because the lines below index the list.
    ASSERT_EQ(falhas.size(), 2);
    EXPECT_EQ(falhas[0].campo, Campo::cnpj);
    EXPECT_EQ(falhas[1].mensagem, QStringLiteral("E-mail inválido"));
}

// What the user types in the optional and numeric fields, read as the form
// means it.
TEST(EmpresaCadastroTest, LeituraDosCamposNumericosEOpcionais)
{
    // Percentages are kept in hundredths: "6" and "6,00" give 600, " 6.5 " gives 650 and "0,01"
    // gives 1, with either comma or point as the decimal mark. Outer spaces and a leading plus
    // sign are accepted in the numeric fields.
    const struct
    {
        const char* simples;
        const char* regime;
        const char* ultima;
        const char* percentual;
        qint64 simplesLido;
        // The optional types keep a typed zero apart from an empty text: "0" reads as 0, while ""
        // reads as no value. Merging the two would lose a valid regime code and a valid last
        // number.
        std::optional<qint64> regimeLido;
        std::optional<qint64> ultimaLida;
        std::optional<qint64> percentualLido;
    } casos[] = {
        {"1", " 4 ", "15", "6", 1, 4, 15, 600},
        {"3", "", "", "6,00", 3, std::nullopt, std::nullopt, 600},
        {" 2 ", "9", "0", " 6.5 ", 2, 9, 0, 650},
        {"+3", "0", " 7 ", "0,01", 3, 0, 7, 1},
        {"1", "6", "", "", 1, 6, std::nullopt, std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.percentual);
        EmpresaCadastro::Textos t = empresaValida();
        t.opcaoSimplesNacional = QString::fromUtf8(caso.simples);
        t.regimeEspecialTributacao = QString::fromUtf8(caso.regime);
        t.ultimaNfseEmitida = QString::fromUtf8(caso.ultima);
        t.pTotTribSnEscalada = QString::fromUtf8(caso.percentual);
        const EmpresasCompanion c = EmpresaCadastro::converter(t, OperacaoCadastro::criacao);
        EXPECT_EQ(c.opcaoSimplesNacional.value(), caso.simplesLido);
        EXPECT_EQ(c.regimeEspecialTributacao.value(), caso.regimeLido);
        EXPECT_EQ(c.ultimaNfseEmitida.value(), caso.ultimaLida);
        EXPECT_EQ(c.pTotTribSnEscalada.value(), caso.percentualLido);
    }
}

// Fiscal codes outside the national layout's lists, and a negative or
// unreadable last number, are refused instead of being stored.
TEST(EmpresaCadastroTest, CodigosFiscaisForaDaTabelaSaoRecusados)
{
    using Campo = EmpresaCadastro::Campo;
    const QString simples =
        QStringLiteral("Escolha 1 (não optante), 2 (MEI) ou 3 (ME/EPP) como opção pelo Simples Nacional.");
    const QString regime = QStringLiteral("Regime especial de tributação deve ser de 0 a 6 ou 9.");
    const QString ultima = QStringLiteral("Informe o número da última NFS-e (zero ou mais).");
    // The rows surround the accepted lists: 0 and 4 are on either side of 1 to 3, while 7 and 8
    // fall in the gap between 6 and 9, so a plain range check from 0 to 9 would fail here. The
    // escaped character is an Arabic-Indic three, refused although "3" is valid.
    const struct
    {
        Campo campo;
        const char* texto;
        QString mensagem;
    } casos[] = {
        {Campo::opcaoSimplesNacional, "0", simples},         {Campo::opcaoSimplesNacional, "4", simples},
        {Campo::opcaoSimplesNacional, "9", simples},         {Campo::opcaoSimplesNacional, "x", simples},
        {Campo::opcaoSimplesNacional, "\u0663", simples},    {Campo::regimeEspecialTributacao, "7", regime},
        {Campo::regimeEspecialTributacao, "8", regime},      {Campo::regimeEspecialTributacao, "-1", regime},
        {Campo::regimeEspecialTributacao, "quinze", regime}, {Campo::ultimaNfseEmitida, "-5", ultima},
        {Campo::ultimaNfseEmitida, "abc", ultima},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EmpresaCadastro::Textos t = empresaValida();
        // fromUtf8 rebuilds the non-ASCII row correctly only if the compiler encodes narrow
        // literals as UTF-8.
        EmpresaCadastro::texto(t, caso.campo) = QString::fromUtf8(caso.texto);
        EXPECT_EQ(EmpresaCadastro::validarCampo(caso.campo, QString::fromUtf8(caso.texto)), caso.mensagem);
        // Checking the message alone would not be enough: the conversion must also throw, so that
        // the caller gets no companion to store.
        EXPECT_THROW(EmpresaCadastro::converter(t, OperacaoCadastro::criacao), ValidationException);
    }
}

// An update names only some fields: the others stay out of the statement. An
// empty optional text clears its column; a creation must name the columns
// the store has no default for.
TEST(EmpresaCadastroTest, TextosAusentesNaAtualizacaoNaoMudamNadaEVaziosLimpam)
{
    // A bare Textos has every field absent. Just the two fields assigned next may appear in the
    // result: the empty phone as a column with no value, the series with its text.
    EmpresaCadastro::Textos t;
    t.telefone = QString();
    t.serieDps = QStringLiteral("2");
    EmpresasCompanion esperado;
    esperado.telefone = std::optional<QString>();
    esperado.serieDps = QStringLiteral("2");
    EXPECT_EQ(EmpresaCadastro::converter(t, OperacaoCadastro::atualizacao), esperado);

    // With no texts at all an update is still valid and names no column.
    EXPECT_EQ(EmpresaCadastro::converter({}, OperacaoCadastro::atualizacao), EmpresasCompanion{});
    // The same texts that pass as an update fail as a creation. Several required fields are
    // missing, and the exception reports the CNPJ, the first in the form's order.
    EXPECT_EQ(falha<EmpresaCadastro>(t, OperacaoCadastro::criacao),
              std::pair(QStringLiteral("CNPJ é obrigatório"), QStringLiteral("cnpj")));

    // Columns with a default may be left out of a creation, except the
    // Simples code: its column's 0 is not a code the national layout takes.
    EmpresaCadastro::Textos minima;
    // These four texts leave the Simples code as the one remaining failure, so the refusal below
    // proves that the code is required even though the other omitted columns are not.
    minima.cnpj = QStringLiteral("11222333000181");
    minima.razaoSocial = QStringLiteral("A");
    minima.codigoMunicipioIbge = QStringLiteral("3550308");
    minima.email = QStringLiteral("a@b.com");
    EXPECT_EQ(falha<EmpresaCadastro>(minima, OperacaoCadastro::criacao),
              std::pair(QStringLiteral("Código do Simples é obrigatório"), QStringLiteral("opcaoSimplesNacional")));
    minima.opcaoSimplesNacional = QStringLiteral("1");
    const EmpresasCompanion c = EmpresaCadastro::converter(minima, OperacaoCadastro::criacao);
    // Not present means that the column stays out of the insert and the store's default applies;
    // converting to an explicit value here would override that default.
    EXPECT_FALSE(c.serieDps.present());
    ASSERT_TRUE(c.opcaoSimplesNacional.present());
    EXPECT_EQ(c.opcaoSimplesNacional.value(), 1);
    EXPECT_FALSE(c.ambienteAtivo.present());
}

TEST(TomadorCadastroTest, DocumentoDeCadaTipoComOuSemMascaraViraDigitos)
{
    // The mask goes from both the CPF and the CEP: "123.456.789-09" becomes 12345678909 and
    // "01001-000" becomes 01001000. The two empty texts become columns with no value.
    TomadoresCompanion esperado;
    esperado.tipoDocumento = 1;
    esperado.documento = QStringLiteral("12345678909");
    esperado.nomeRazaoSocial = QStringLiteral("Maria da Silva");
    esperado.logradouro = QStringLiteral("Rua A");
    esperado.numero = QStringLiteral("10");
    esperado.complemento = std::optional<QString>();
    esperado.bairro = QStringLiteral("Centro");
    esperado.codigoMunicipioIbge = QStringLiteral("3550308");
    esperado.cep = QStringLiteral("01001000");
    esperado.uf = QStringLiteral("SP");
    esperado.email = std::optional<QString>();
    EXPECT_EQ(TomadorCadastro::converter(tomadorValido(), OperacaoCadastro::criacao), esperado);

    TomadorCadastro::Textos cnpj = tomadorValido();
    cnpj.tipoDocumento = QStringLiteral("2");
    cnpj.documento = QStringLiteral("11.444.777/0001-61");
    cnpj.complemento = QStringLiteral("Sala 2");
    cnpj.email = QStringLiteral("compras@cliente.com.br");
    const TomadoresCompanion c = TomadorCadastro::converter(cnpj, OperacaoCadastro::criacao);
    EXPECT_EQ(c.documento.value(), QStringLiteral("11444777000161"));
    EXPECT_EQ(c.complemento.value(), QStringLiteral("Sala 2"));
    EXPECT_EQ(c.email.value(), QStringLiteral("compras@cliente.com.br"));

    // An alphanumeric CNPJ keeps its letters, in capitals; a CPF never does.
    cnpj.documento = QStringLiteral("ab.c22.333/0001-77");
    EXPECT_EQ(TomadorCadastro::converter(cnpj, OperacaoCadastro::criacao).documento.value(),
              QStringLiteral("ABC22333000177"));
    // The kind is still 1 here, so the text just accepted as a CNPJ is judged as a CPF and
    // refused.
    TomadorCadastro::Textos alfaComoCpf = tomadorValido();
    alfaComoCpf.documento = QStringLiteral("ABC22333000177");
    EXPECT_EQ(falha<TomadorCadastro>(alfaComoCpf),
              std::pair(QStringLiteral("CPF inválido"), QStringLiteral("documento")));
}

TEST(EmpresaCadastroTest, CnpjAlfanumericoGuardadoEmMaiusculasSemMascara)
{
    EmpresaCadastro::Textos t = empresaValida();
    // Lower-case letters and a mask in one text: removing the two dots, the slash and the hyphen
    // leaves 14 characters, which are then put in capitals.
    t.cnpj = QStringLiteral("12.abc.345/01de-35");
    EXPECT_TRUE(EmpresaCadastro::validar(t, OperacaoCadastro::criacao).isEmpty());
    EXPECT_EQ(EmpresaCadastro::converter(t, OperacaoCadastro::criacao).cnpj.value(),
              QStringLiteral("12ABC34501DE35"));
}

TEST(TomadorCadastroTest, CadaCampoRecusadoTemSuaMensagem)
{
    using Campo = TomadorCadastro::Campo;
    const QString cpfValido = QStringLiteral("123.456.789-09");
    // The base form has kind 1, which is why the document rows expect messages about a CPF. When
    // the kind itself is invalid, the refusal names the kind and not the document.
    const struct
    {
        Campo campo;
        QString texto;
        QString mensagem;
        QString nome;
    } casos[] = {
        {Campo::tipoDocumento, QStringLiteral("3"),
         QStringLiteral("Tipo de documento deve ser 1 (CPF) ou 2 (CNPJ)."), QStringLiteral("tipoDocumento")},
        {Campo::documento, QStringLiteral(""), QStringLiteral("CPF é obrigatório"),
         QStringLiteral("documento")},
        {Campo::documento, QStringLiteral("123.456.789-00"), QStringLiteral("CPF inválido"),
         QStringLiteral("documento")},
        {Campo::documento, digitosArabes(cpfValido), QStringLiteral("CPF inválido"),
         QStringLiteral("documento")},
        {Campo::nomeRazaoSocial, QStringLiteral(" "), QStringLiteral("Nome / Razão social é obrigatório"),
         QStringLiteral("nomeRazaoSocial")},
        {Campo::logradouro, QStringLiteral(""), QStringLiteral("Logradouro é obrigatório"),
         QStringLiteral("logradouro")},
        {Campo::numero, QStringLiteral(""), QStringLiteral("Número é obrigatório"), QStringLiteral("numero")},
        {Campo::bairro, QStringLiteral(""), QStringLiteral("Bairro é obrigatório"), QStringLiteral("bairro")},
        {Campo::codigoMunicipioIbge, QStringLiteral(""), QStringLiteral("Código IBGE é obrigatório"),
         QStringLiteral("codigoMunicipioIbge")},
        {Campo::cep, QStringLiteral(""), QStringLiteral("CEP é obrigatório"), QStringLiteral("cep")},
        {Campo::cep, digitosLargos(QStringLiteral("01001-000")), QStringLiteral("CEP deve ter 8 dígitos"),
         QStringLiteral("cep")},
        {Campo::uf, QStringLiteral(""), QStringLiteral("UF é obrigatório"), QStringLiteral("uf")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto.toStdString());
        TomadorCadastro::Textos t = tomadorValido();
        TomadorCadastro::regras().texto(t, caso.campo) = caso.texto;
        EXPECT_EQ(falha<TomadorCadastro>(t), std::pair(caso.mensagem, caso.nome));
    }

    // The kind decides which document is judged.
    TomadorCadastro::Textos cnpjComoCpf = tomadorValido();
    // The document is still a valid CPF and the kind 2 is valid too; it is their combination that
    // fails, and the refusal is placed on the document.
    cnpjComoCpf.tipoDocumento = QStringLiteral("2");
    EXPECT_EQ(falha<TomadorCadastro>(cnpjComoCpf),
              std::pair(QStringLiteral("CNPJ inválido"), QStringLiteral("documento")));
}

// The document and its kind go together: an update naming one of them is
// judged as if naming both.
TEST(TomadorCadastroTest, AtualizacaoParcialEDocumentoSemTipo)
{
    // Neither the document nor its kind is named, so the pair is not judged and the update goes
    // through with these two columns.
    TomadorCadastro::Textos t;
    t.nomeRazaoSocial = QStringLiteral("Novo nome");
    t.complemento = QString();
    TomadoresCompanion esperado;
    esperado.nomeRazaoSocial = QStringLiteral("Novo nome");
    esperado.complemento = std::optional<QString>();
    EXPECT_EQ(TomadorCadastro::converter(t, OperacaoCadastro::atualizacao), esperado);

    TomadorCadastro::Textos soDocumento;
    soDocumento.documento = QStringLiteral("12345678909");
    EXPECT_EQ(falha<TomadorCadastro>(soDocumento, OperacaoCadastro::atualizacao),
              std::pair(QStringLiteral("Tipo de documento deve ser 1 (CPF) ou 2 (CNPJ)."),
                        QStringLiteral("tipoDocumento")));
    TomadorCadastro::Textos soTipo;
    // With the kind alone, the missing document is reported as required, and the kind already
    // decides that the message speaks of a CNPJ.
    soTipo.tipoDocumento = QStringLiteral("2");
    EXPECT_EQ(falha<TomadorCadastro>(soTipo, OperacaoCadastro::atualizacao),
              std::pair(QStringLiteral("CNPJ é obrigatório"), QStringLiteral("documento")));
}

TEST(ServicoCadastroTest, ValorPadraoEmReaisViraCentavos)
{
    // An empty or unreadable value converts to 0 instead of being refused, and "1.234,56" counts
    // as unreadable because it mixes both separators. Half a centavo rounds up: 0,005 reais is 0.5
    // centavo and gives 1.
    const struct
    {
        const char* texto;
        qint64 centavos;
    } casos[] = {
        {"12,5", 1250}, {"12.5", 1250},      {"", 0}, {"1.234,56", 0}, {"abc", 0},
        {" 0,005 ", 1}, {"1234.56", 123456},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto);
        ServicoCadastro::Textos t = servicoValido();
        t.valorPadrao = QString::fromUtf8(caso.texto);
        EXPECT_EQ(ServicoCadastro::converter(t, OperacaoCadastro::criacao).valorPadraoCentavos.value(),
                  caso.centavos);
    }

    ServicosCompanion esperado;
    esperado.descricao = QStringLiteral("Consultoria");
    esperado.codigoNbs = QStringLiteral("115011000");
    esperado.codigoTributacaoNacionalIss = QStringLiteral("010601");
    esperado.valorPadraoCentavos = 1250;
    EXPECT_EQ(ServicoCadastro::converter(servicoValido(), OperacaoCadastro::criacao), esperado);

    ServicoCadastro::Textos semValor = servicoValido();
    // An absent value leaves the column out, whereas the empty text in the table above writes 0.
    semValor.valorPadrao.reset();
    EXPECT_FALSE(
        ServicoCadastro::converter(semValor, OperacaoCadastro::criacao).valorPadraoCentavos.present());

    // Codes typed with spaces around them pass the check and are stored as the code alone.
    ServicoCadastro::Textos comEspacos = servicoValido();
    comEspacos.codigoNbs = QStringLiteral(" 115011000 ");
    comEspacos.codigoTributacaoNacionalIss = QStringLiteral("010601  ");
    EXPECT_EQ(ServicoCadastro::converter(comEspacos, OperacaoCadastro::criacao), esperado);
}

TEST(ServicoCadastroTest, CadaCampoRecusadoTemSuaMensagem)
{
    using Campo = ServicoCadastro::Campo;
    // Removing the dots from "1.1501.10.00" would give the valid 115011000, yet it is refused:
    // this code gets no mask removal, unlike the CNPJ and the CEP. The negative value is reported
    // under the column's name, valorPadraoCentavos, and not under the name of the form text.
    const struct
    {
        Campo campo;
        QString texto;
        QString mensagem;
        QString nome;
    } casos[] = {
        {Campo::descricao, QStringLiteral(" "), QStringLiteral("Descrição é obrigatório"),
         QStringLiteral("descricao")},
        {Campo::codigoNbs, QStringLiteral(""), QStringLiteral("Código NBS é obrigatório"),
         QStringLiteral("codigoNbs")},
        {Campo::codigoNbs, QStringLiteral("1.1501.10.00"),
         QStringLiteral("Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)"),
         QStringLiteral("codigoNbs")},
        {Campo::codigoNbs, digitosArabes(QStringLiteral("115011000")),
         QStringLiteral("Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)"),
         QStringLiteral("codigoNbs")},
        {Campo::valorPadrao, QStringLiteral("-1"), QStringLiteral("O valor não pode ser negativo."),
         QStringLiteral("valorPadraoCentavos")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto.toStdString());
        ServicoCadastro::Textos t = servicoValido();
        ServicoCadastro::regras().texto(t, caso.campo) = caso.texto;
        EXPECT_EQ(falha<ServicoCadastro>(t), std::pair(caso.mensagem, caso.nome));
    }
    ServicoCadastro::Textos semCodigo = servicoValido();
    semCodigo.codigoTributacaoNacionalIss.reset();
    // value() throws if the conversion succeeded, which fails the test as well. The field alone is
    // compared here, not the message.
    EXPECT_EQ(falha<ServicoCadastro>(semCodigo).value().second,
              QStringLiteral("codigoTributacaoNacionalIss"));
    EXPECT_FALSE(falha<ServicoCadastro>(semCodigo, OperacaoCadastro::atualizacao).has_value());
}

// What a stored record shows in its form reads back as that record: the
// display forms and the readings agree.
TEST(CadastrosTest, UmRegistroMostradoNoFormularioVoltaIgual)
{
    // The values include ones that a careless display would lose: a regime of 0 must show as "0"
    // and not as empty, one hundredth must show as "0,01", and the series "00007" must keep its
    // leading zeros.
    Empresa e;
    e.cnpj = QStringLiteral("11222333000181");
    e.razaoSocial = QStringLiteral("Acme");
    e.inscricaoMunicipal = QStringLiteral("998");
    e.codigoMunicipioIbge = QStringLiteral("3550308");
    e.opcaoSimplesNacional = 3;
    e.regimeEspecialTributacao = 0;
    e.pTotTribSnEscalada = 1;
    e.email = QStringLiteral("a@acme.com.br");
    e.telefone = QStringLiteral("11 4000-0000");
    e.ambienteAtivo = 1;
    e.serieDps = QStringLiteral("00007");
    e.ultimaNfseEmitida = 15;
    const EmpresasCompanion c =
        EmpresaCadastro::converter(EmpresaCadastro::textosDe(e), OperacaoCadastro::criacao);
    EXPECT_EQ(EmpresaCadastro::textosDe(e).pTotTribSnEscalada, QStringLiteral("0,01"));
    EXPECT_EQ(c.pTotTribSnEscalada.value(), e.pTotTribSnEscalada);
    EXPECT_EQ(c.inscricaoMunicipal.value(), e.inscricaoMunicipal);
    EXPECT_EQ(c.regimeEspecialTributacao.value(), e.regimeEspecialTributacao);
    EXPECT_EQ(c.telefone.value(), e.telefone);
    EXPECT_EQ(c.ambienteAtivo.value(), e.ambienteAtivo);
    EXPECT_EQ(c.serieDps.value(), e.serieDps);
    EXPECT_EQ(c.ultimaNfseEmitida.value(), e.ultimaNfseEmitida);

    Servico s;
    s.descricao = QStringLiteral("Consultoria");
    s.codigoNbs = QStringLiteral("115011000");
    s.codigoTributacaoNacionalIss = QStringLiteral("010601");
    // Zero, less than ten centavos and more than a thousand reais cover an empty-looking amount,
    // the zero after the decimal mark and the thousands.
    for (const qint64 centavos : {qint64{0}, qint64{5}, qint64{123456}}) {
        s.valorPadraoCentavos = centavos;
        const ServicosCompanion sc =
            ServicoCadastro::converter(ServicoCadastro::textosDe(s), OperacaoCadastro::criacao);
        EXPECT_EQ(sc.valorPadraoCentavos.value(), centavos);
    }
    // The loop leaves 123456 in the record. It must show with a point and no thousands separator,
    // since the reading turns a text such as "1.234,56" into 0.
    EXPECT_EQ(ServicoCadastro::textosDe(s).valorPadrao, QStringLiteral("1234.56"));

    Tomadore t;
    t.documento = QStringLiteral("11444777000161");
    t.tipoDocumento = 2;
    t.nomeRazaoSocial = QStringLiteral("Cliente");
    t.logradouro = QStringLiteral("Rua");
    t.numero = QStringLiteral("1");
    t.bairro = QStringLiteral("Centro");
    t.codigoMunicipioIbge = QStringLiteral("3550308");
    t.cep = QStringLiteral("01001000");
    t.uf = QStringLiteral("SP");
    const TomadoresCompanion tc =
        TomadorCadastro::converter(TomadorCadastro::textosDe(t), OperacaoCadastro::criacao);
    // The complement and the e-mail were not set in the record, so they show as empty texts and
    // must come back as no value, not as empty strings.
    EXPECT_EQ(tc.complemento.value(), std::nullopt);
    EXPECT_EQ(tc.email.value(), std::nullopt);
    EXPECT_EQ(tc.documento.value(), t.documento);
}

// GoogleTest builds a new fixture for each test, so every test has its own directory, database,
// company and note counter.
class RemocaoCadastroTest : public ::testing::Test
{
protected:
    RemocaoCadastroTest()
    {
        // The members declared below are already built when this body runs, so the repository is
        // ready. The company goes straight to the repository with the four columns insert asks
        // for; EmpresaCadastro would refuse it for lacking a Simples code.
        empresa = empresas
                      .criar(EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("A"),
                                                       QStringLiteral("3550308"), QStringLiteral("a@b.com")))
                      .id;
    }

    // The document passes through the real conversion, so callers must give a valid CPF or this
    // throws before anything is inserted.
    qint64 tomador(const QString& documento)
    {
        TomadoresCompanion c = TomadorCadastro::converter(
            [&] {
                TomadorCadastro::Textos t = tomadorValido();
                t.documento = documento;
                return t;
            }(),
            OperacaoCadastro::criacao);
        // The form texts carry no company, so the conversion leaves this column unset and it has
        // to be filled in before the insert.
        c.empresaId = empresa;
        return tomadores.inserir(c);
    }

    // Each call inserts another row with the same texts, so two calls give two services that
    // differ by id.
    qint64 servico()
    {
        ServicosCompanion c = ServicoCadastro::converter(servicoValido(), OperacaoCadastro::criacao);
        c.empresaId = empresa;
        return servicos.inserir(c);
    }

    void nota(qint64 tomadorId, std::optional<qint64> servicoId, qint64 status, qint64 ambiente)
    {
        NotasCompanion c = NotasCompanion::insert(empresa, ambiente, QStringLiteral("2026-11"), tomadorId,
                                                  QStringLiteral("Servico"), QStringLiteral("115011000"),
                                                  QStringLiteral("010601"), 1000);
        // The counter grows before use, so the notes of one test are numbered 1, 2 and so on, with
        // no number repeated.
        c.numeroDps = ++numero;
        c.servicoId = servicoId;
        c.status = status;
        db.insert(db.notas(), c.columns());
    }

    // Order matters here: members are built from top to bottom and destroyed in reverse. The
    // database needs the directory's path, the repositories need the database, and the directory
    // must outlive both.
    TempDir dir;
    AppDatabase db{dir.file(QStringLiteral("fiscora.sqlite"))};
    EmpresaRepo empresas{db};
    TomadorRepo tomadores{db};
    ServicoRepo servicos{db};
    NotaRepo notas{db};
    qint64 empresa = 0;
    qint64 numero = 0;
};

TEST_F(RemocaoCadastroTest, QuemTemNotaFicaAtivoQuemNaoTemEDesativado)
{
    // The two customers have different valid CPFs; the first will have notes and the second none.
    const qint64 comNotas = tomador(QStringLiteral("12345678909"));
    const qint64 semNotas = tomador(QStringLiteral("52998224725"));
    const qint64 servicoUsado = servico();
    const qint64 servicoLivre = servico();
    // Any status and any environment count: a cancelled note in production too.
    nota(comNotas, servicoUsado, NotaStatus::Cancelada, Ambiente::Producao);
    // This note has a customer but no service, which is why the customer ends with two notes and
    // the service with one.
    nota(comNotas, std::nullopt, NotaStatus::Rascunho, Ambiente::Homologacao);

    // The result pairs the number of notes found with whether the record was deactivated. The
    // parentheses around it keep the macro from splitting the braces at the comma.
    EXPECT_EQ(RemocaoCadastro::removerTomador(notas, tomadores, comNotas), (ResultadoRemocao{2, false}));
    EXPECT_TRUE(tomadores.obterPorId(comNotas)->ativo);
    EXPECT_EQ(RemocaoCadastro::removerTomador(notas, tomadores, semNotas), (ResultadoRemocao{0, true}));
    const auto removido = tomadores.obterPorId(semNotas);
    // The check comes before the dereference below and proves that the row is still there after
    // removal.
    ASSERT_TRUE(removido) << "deactivated, never deleted";
    EXPECT_FALSE(removido->ativo);
    // No customer has this id: zero notes are found but nothing is deactivated, so a count of zero
    // alone does not mean that the removal took place.
    EXPECT_EQ(RemocaoCadastro::removerTomador(notas, tomadores, 999), (ResultadoRemocao{0, false}));

    EXPECT_EQ(RemocaoCadastro::removerServico(notas, servicos, servicoUsado), (ResultadoRemocao{1, false}));
    EXPECT_TRUE(servicos.obterPorId(servicoUsado)->ativo);
    EXPECT_EQ(RemocaoCadastro::removerServico(notas, servicos, servicoLivre), (ResultadoRemocao{0, true}));
    EXPECT_FALSE(servicos.obterPorId(servicoLivre)->ativo);
    // Of the two services created, the one without notes has left the active list and the used one
    // remains.
    EXPECT_EQ(servicos.listarAtivos(empresa).size(), 1);
}

} // namespace
