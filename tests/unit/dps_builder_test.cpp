/*
 * Exercises DpsBuilder by building a DPS from known-good data and checking the XML text that comes
 * out. Most tests take a fresh base(), let a case change a few fields, build, and look for
 * fragments that must or must not appear. The result then goes through conformidade(), which
 * validates it, signs it with a certificate made for the run, validates it again and verifies the
 * signature. A fixed clock supplies the time, so both the emission stamp and the limit for future
 * competências are repeatable. Refusals are checked through the message and field of
 * ValidationException, and the last test compares the IBS/CBS table with its CSV source.
 */
#include "core/errors/AppException.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/TabelaIbsCbs.h"
#include "services/fiscal/ValidacaoLeiaute.h"
#include "services/fiscal/XmlSigner.h"
#include "support/CertificateFactory.h"
#include "support/XmlSignatureVerifier.h"
#include "support/XsdValidator.h"

#include <QDir>
#include <QFile>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The expected texts are in Brasília time, the zone CTest gives every test.
const bool kFusoDeBrasilia = [] {
    // Runs while this constant is initialised, so the zone is in place before a test body builds a
    // local QDateTime. tzset() makes the C library read the new TZ; without it a zone already
    // loaded could stay in force and the expected -03:00 would depend on the machine.
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    return true;
}();

// The instant is local time, hence the offset in dhEmi. It also decides which competências count
// as future: 2026-11 is accepted by the tests below and 2026-12 is refused.
std::shared_ptr<FixedClock> relogio()
{
    // A shared pointer lets a test keep the clock and move it after handing it to the builder.
    return std::make_shared<FixedClock>(QDateTime(QDate(2026, 11, 20), QTime(10, 22, 5)));
}

// Data that passes the builder's checks unchanged, so a refusal or a difference in a test comes
// from what its case altered. It is returned by value, and one case cannot leak into the next. Its
// competência is the last month without the IBS/CBS group.
DpsDados base()
{
    DpsDados d;
    // Repeats values set below: municipality 3550308, a 2, CNPJ 12345678000195, série 00001 and
    // number 42 padded to fifteen digits. It is a literal and not derived, so it stays as it is
    // when a case changes one of those fields, unless the case sets it too.
    d.idDps = QStringLiteral("DPS355030821234567800019500001000000000000042");
    d.ambiente = 2;
    d.cnpjPrestador = QStringLiteral("12345678000195");
    d.inscricaoMunicipal = QStringLiteral("1234567");
    d.codigoMunicipioIbgePrestador = QStringLiteral("3550308");
    d.codigoMunicipioIbgePrestacao = QStringLiteral("3550308");
    d.opcaoSimplesNacional = 3;
    d.codigoNbs = QStringLiteral("115021000");
    d.codigoTributacaoIss = QStringLiteral("010101");
    d.competencia = QStringLiteral("2026-09");
    // Whole cents, so no rounding enters: 150000 is written as 1500.00.
    d.valorCentavos = 150000;
    // The angle brackets and the ampersand are there to prove escaping, and the accents to prove
    // the encoding survives signing and validation.
    d.descricaoServico = QStringLiteral("Desenvolvimento de sistemas <módulo fiscal> & manutenção");
    d.tomadorDocumento = QStringLiteral("11222333000181");
    d.tomadorTipoDocumento = 2;
    d.tomadorNome = QStringLiteral("Cliente & Filhos Ltda");
    d.tomadorMunicipioIbge = QStringLiteral("3304557");
    d.tomadorCep = QStringLiteral("20040002");
    d.tomadorLogradouro = QStringLiteral("Avenida Rio Branco");
    d.tomadorNumero = QStringLiteral("156");
    d.tomadorBairro = QStringLiteral("Centro");
    d.tomadorComplemento = QStringLiteral("Sala 1201");
    d.tomadorEmail = QStringLiteral("financeiro@cliente.com.br");
    // Outer blanks, a tab, line breaks and doubled spaces are deliberate: the builder must
    // collapse them to "Pedido 4521 entregue em março".
    d.observacoes = QStringLiteral("  Pedido 4521\n\n  entregue \t em março  ");
    d.serieDps = QStringLiteral("00001");
    d.numeroDps = 42;
    // Percentages are integers scaled by one hundred, so 600 is written as 6.00.
    d.pTotTribSnEscalada = 600;
    return d;
}

// The function-local static creates the certificate set on first use and shares it afterwards.
// Certificate, key and CA must come from this one set, because conformidade() signs with the first
// two and verifies against the CA alone.
const CertificateFactory::A1& a1()
{
    static const CertificateFactory::A1 a = CertificateFactory::a1();
    return a;
}

// The schema of the set the DPS's environment validates.
const XsdValidator& esquemaDe(const QString& dps)
{
    // The environment is read from the document itself, so callers cannot pair a DPS with the
    // wrong set by mistake. A text without tpAmb 1 is judged by the set of environment 2.
    return XsdValidator::dpsDoAmbiente(dps.contains(QStringLiteral("<tpAmb>1</tpAmb>")) ? 1 : 2);
}

// Empty when the DPS passes its environment's official schema and, once
// signed, xmlsec1.
std::string conformidade(const QString& dps)
{
    // The unsigned text is validated first, so a layout error is reported as such and not mixed
    // with signing problems. Returning the reason as a string lets EXPECT_EQ against "" print it.
    const std::string esquema = esquemaDe(dps).report(dps);
    if (!esquema.empty())
        return "schema: " + esquema;
    const QString assinado = XmlSigner().sign(a1().cert.der(), a1().key.pkcs1Pem(), dps);
    // Signing adds an element to the document, so the schema has to accept the signed form as
    // well.
    const std::string esquemaAssinado = esquemaDe(dps).report(assinado);
    if (!esquemaAssinado.empty())
        return "signed, schema: " + esquemaAssinado;
    // The CA that issued the test certificate is the trust anchor passed in. The last argument
    // names infDPS, the element that carries the Id attribute.
    const XmlSignatureCheck check =
        XmlSignatureVerifier::verify(assinado, {a1().ca.pem()}, QStringLiteral("infDPS"));
    return check.ok() ? std::string() : "xmlsec1: " + check.output.toStdString();
}

// The exact output for base() at the instant of relogio(), on one line with no whitespace between
// elements. Changing a value in base() or the clock means changing it here too. Some content has
// no counterpart in base(): regEspTrib is 0 although no regime is set, tribFed is empty, and
// tpRetISSQN is 1 because nothing asks for retention.
const QString kDocumentoBase = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<DPS versao=\"1.01\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"
    "<infDPS Id=\"DPS355030821234567800019500001000000000000042\"><tpAmb>2</tpAmb>"
    "<dhEmi>2026-11-20T10:22:05-03:00</dhEmi><verAplic>1.0.0</verAplic><serie>00001</serie><nDPS>42</nDPS>"
    "<dCompet>2026-09-01</dCompet><tpEmit>1</tpEmit><finNFSe>0</finNFSe><cLocEmi>3550308</cLocEmi>"
    "<prest><CNPJ>12345678000195</CNPJ><IM>1234567</IM><regTrib><opSimpNac>3</opSimpNac>"
    "<regApTribSN>1</regApTribSN><regEspTrib>0</regEspTrib></regTrib></prest>"
    "<toma><CNPJ>11222333000181</CNPJ><xNome>Cliente &amp; Filhos "
    "Ltda</xNome><end><endNac><cMun>3304557</cMun>"
    "<CEP>20040002</CEP></endNac><xLgr>Avenida Rio Branco</xLgr><nro>156</nro><xCpl>Sala 1201</xCpl>"
    "<xBairro>Centro</xBairro></end><email>financeiro@cliente.com.br</email></toma>"
    "<serv><locPrest><cLocPrestacao>3550308</cLocPrestacao></locPrest><cServ><cTribNac>010101</cTribNac>"
    "<cNBS>115021000</cNBS><xDescServ>Desenvolvimento de sistemas &lt;módulo fiscal&gt; &amp; "
    "manutenção</xDescServ>"
    "</cServ><infoCompl><xInfComp>Pedido 4521 entregue em março</xInfComp></infoCompl></serv>"
    "<valores><vServPrest><vServ>1500.00</vServ></vServPrest><trib><tribMun><tribISSQN>1</tribISSQN>"
    "<tpRetISSQN>1</tpRetISSQN></tribMun><tribFed/><totTrib><pTotTribSN>6.00</pTotTribSN></totTrib></trib>"
    "</valores></infDPS></DPS>");

} // namespace

// Full equality pins element order, escaping and the absence of whitespace, which the fragment
// checks in the other tests cover only in part. The conformity check is separate because it shows
// that the expected text itself is valid, and not merely that builder and constant agree.
TEST(DpsBuilder, WritesTheDocumentByteForByte)
{
    const DpsBuilder builder(relogio());
    const QString dps = builder.build(base());
    EXPECT_EQ(dps, kDocumentoBase);
    EXPECT_EQ(conformidade(dps), "");
}

// From competência 2026-10 the IBS/CBS group closes infDPS, classified by the
// official table; the month before has none, even for a service the table lacks.
TEST(DpsBuilder, IbsCbsGroupFromCompetenciaOctober2026)
{
    const DpsBuilder builder(relogio());
    struct Caso
    {
        QString competencia;
        QString tributacao;
        QString nbs;
        QString grupo; // empty: no IBSCBS element
    };
    // The group's codes follow from item and NBS together: 010101 with 115021000 gives cIndOp
    // 100301 and cClassTrib 000001. In these rows CST equals the first three digits of cClassTrib,
    // as 200028 goes with 200 and 820001 with 820. The last rows must build without a lookup
    // failing: NBS 999999999 passes in 2026-09 but is refused in 2026-10 by
    // ValidationRulesInOrder. December 2025 shows that the year counts, since its month number
    // alone is past October.
    const Caso casos[] = {
        {QStringLiteral("2026-10"), QStringLiteral("010101"), QStringLiteral("115021000"),
         QStringLiteral("<IBSCBS><cIndOp>100301</cIndOp><indDest>0</indDest><valores><trib><CST>000</CST>"
                        "<cClassTrib>000001</cClassTrib></trib></valores></IBSCBS>")},
        {QStringLiteral("2026-11"), QStringLiteral("010701"), QStringLiteral("115013000"),
         QStringLiteral("<IBSCBS><cIndOp>050101</cIndOp><indDest>0</indDest><valores><trib><CST>000</CST>"
                        "<cClassTrib>000001</cClassTrib></trib></valores></IBSCBS>")},
        {QStringLiteral("2026-10"), QStringLiteral("080101"), QStringLiteral("122011100"),
         QStringLiteral("<IBSCBS><cIndOp>030101</cIndOp><indDest>0</indDest><valores><trib><CST>200</CST>"
                        "<cClassTrib>200028</cClassTrib></trib></valores></IBSCBS>")},
        {QStringLiteral("2026-10"), QStringLiteral("042201"), QStringLiteral("109101000"),
         QStringLiteral("<IBSCBS><cIndOp>100301</cIndOp><indDest>0</indDest><valores><trib><CST>820</CST>"
                        "<cClassTrib>820001</cClassTrib></trib></valores></IBSCBS>")},
        {QStringLiteral("2026-09"), QStringLiteral("010101"), QStringLiteral("115021000"), QString()},
        {QStringLiteral("2026-09"), QStringLiteral("010101"), QStringLiteral("999999999"), QString()},
        {QStringLiteral("2025-12"), QStringLiteral("990101"), QStringLiteral("115021000"), QString()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(
            QString(caso.competencia + QLatin1Char(' ') + caso.tributacao + QLatin1Char(' ') + caso.nbs)
                .toStdString());
        DpsDados d = base();
        d.competencia = caso.competencia;
        d.codigoTributacaoIss = caso.tributacao;
        d.codigoNbs = caso.nbs;
        const QString dps = builder.build(d);
        // An empty grupo demands that the element be absent altogether. Otherwise endsWith ties
        // the group to its place, straight after the closing valores and last inside infDPS, which
        // contains() would not prove.
        if (caso.grupo.isEmpty())
            EXPECT_FALSE(dps.contains(QStringLiteral("IBSCBS")));
        else
            EXPECT_TRUE(
                dps.endsWith(QStringLiteral("</valores>") + caso.grupo + QStringLiteral("</infDPS></DPS>")));
        // The data holds year and month, and the document needs a full date, so the first day is
        // appended: 2026-10 becomes 2026-10-01.
        EXPECT_TRUE(
            dps.contains(QStringLiteral("<dCompet>") + caso.competencia + QStringLiteral("-01</dCompet>")));
        EXPECT_EQ(conformidade(dps), "");
    }
}

// Each variation of the data changes only what the layout says, and every
// variant is still a valid, verifiable DPS.
TEST(DpsBuilder, OptionalAndConditionalElements)
{
    const DpsBuilder builder(relogio());
    struct Caso
    {
        const char* nome;
        // Receives the fresh copy from base() and edits it in place, so a case states only its
        // differences.
        std::function<void(DpsDados&)> mudar;
        // Many fragments span two neighbouring elements on purpose. "<nro>156</nro><xBairro>"
        // proves that nothing was left between them when the complement is dropped.
        QStringList contem;
        QStringList naoContem;
    };
    // The amount cases test the split into units and cents: 1 gives 0.01, 100 gives 1.00, and
    // 123456789012, which no longer fits in 32 bits, gives 1234567890.12. The case with 2000
    // characters of observations sits on the limit; one more is refused in ValidationRulesInOrder.
    const std::vector<Caso> casos{
        {"sem IM, complemento, e-mail e observações",
         [](DpsDados& d) {
             d.inscricaoMunicipal.reset();
             d.tomadorComplemento.reset();
             d.tomadorEmail.reset();
             d.observacoes.reset();
         },
         {QStringLiteral("<CNPJ>12345678000195</CNPJ><regTrib>"), QStringLiteral("<nro>156</nro><xBairro>"),
          QStringLiteral("</end></toma>"), QStringLiteral("</cServ></serv>")},
         {QStringLiteral("<IM>"), QStringLiteral("<xCpl>"), QStringLiteral("<email>"),
          QStringLiteral("infoCompl")}},
        {"textos vazios contam como ausentes",
         [](DpsDados& d) {
             // Unlike reset(), this leaves the optional holding an empty string, which must be
             // omitted just the same. The unwanted fragments lack the closing bracket, so "<IM"
             // would also catch a self-closed empty element.
             d.inscricaoMunicipal = QString();
             d.tomadorComplemento = QString();
             d.tomadorEmail = QString();
             d.observacoes = QStringLiteral(" \n\t \r\n ");
         },
         {},
         {QStringLiteral("<IM"), QStringLiteral("<xCpl"), QStringLiteral("<email"),
          QStringLiteral("infoCompl")}},
        {"tomador pessoa física",
         [](DpsDados& d) {
             // Type 1 selects the CPF element and type 2 the CNPJ. The number has to change along
             // with the type, because the builder checks it against the type given.
             d.tomadorTipoDocumento = 1;
             d.tomadorDocumento = QStringLiteral("52998224725");
         },
         {QStringLiteral("<toma><CPF>52998224725</CPF><xNome>")},
         {QStringLiteral("<toma><CNPJ>")}},
        {"retenção a 1,80%",
         [](DpsDados& d) {
             // Retention switches tpRetISSQN from 1 to 2 and brings in pAliq. The rate is scaled
             // by one hundred, and 180 is the lowest accepted: 179 is refused further down.
             d.issRetido = true;
             d.aliquotaIssEscalada = 180;
         },
         {QStringLiteral(
             "<tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>2</tpRetISSQN><pAliq>1.80</pAliq></tribMun>")},
         {}},
        {"retenção a 5,00% com regime especial 0",
         [](DpsDados& d) {
             d.issRetido = true;
             // The highest accepted rate, since 501 is refused.
             d.aliquotaIssEscalada = 500;
             // Regime 0 counts as having no special regime, so retention goes through; with 1 to 6
             // the same request is refused.
             d.regimeEspecialTributacao = 0;
         },
         {QStringLiteral("<tpRetISSQN>2</tpRetISSQN><pAliq>5.00</pAliq>"),
          QStringLiteral("<regEspTrib>0</regEspTrib>")},
         {}},
        {"sem retenção, alíquota informada é ignorada",
         [](DpsDados& d) { d.aliquotaIssEscalada = 250; },
         {QStringLiteral("<tpRetISSQN>1</tpRetISSQN></tribMun>")},
         {QStringLiteral("<pAliq>")}},
        {"sem pTotTribSN: três totais zerados",
         [](DpsDados& d) { d.pTotTribSnEscalada.reset(); },
         {QStringLiteral(
             "<tribFed/><totTrib><vTotTrib><vTotTribFed>0.00</vTotTribFed><vTotTribEst>0.00</vTotTribEst>"
             "<vTotTribMun>0.00</vTotTribMun></vTotTrib></totTrib>")},
         {QStringLiteral("pTotTribSN")}},
        {"não optante: sem regApTribSN, regime especial escrito",
         [](DpsDados& d) {
             // regApTribSN appears with option 3, as in the base document, and must vanish with
             // option 1 here and option 2 in the next case.
             d.opcaoSimplesNacional = 1;
             // Regime 6 can be written because this case asks for no retention.
             d.regimeEspecialTributacao = 6;
         },
         {QStringLiteral("<regTrib><opSimpNac>1</opSimpNac><regEspTrib>6</regEspTrib></regTrib>")},
         {QStringLiteral("regApTribSN")}},
        {"MEI: sem regApTribSN",
         [](DpsDados& d) { d.opcaoSimplesNacional = 2; },
         {QStringLiteral("<regTrib><opSimpNac>2</opSimpNac><regEspTrib>0</regEspTrib></regTrib>")},
         {QStringLiteral("regApTribSN")}},
        {"produção, série e número sem zeros à esquerda",
         [](DpsDados& d) {
             d.ambiente = 1;
             // The série is text and keeps its leading zeros, while the number is an integer and
             // is written unpadded, unlike in the Id. With environment 1 set, conformidade() also
             // switches to the production schema.
             d.serieDps = QStringLiteral("00900");
             d.numeroDps = 1234567;
         },
         {QStringLiteral("<tpAmb>1</tpAmb>"), QStringLiteral("<serie>00900</serie><nDPS>1234567</nDPS>")},
         {}},
        {"um centavo", [](DpsDados& d) { d.valorCentavos = 1; }, {QStringLiteral("<vServ>0.01</vServ>")}, {}},
        {"um real", [](DpsDados& d) { d.valorCentavos = 100; }, {QStringLiteral("<vServ>1.00</vServ>")}, {}},
        {"valor alto sem separador de milhar",
         [](DpsDados& d) { d.valorCentavos = 123456789012; },
         {QStringLiteral("<vServ>1234567890.12</vServ>")},
         {}},
        {"observações de exatamente 2000 caracteres",
         [](DpsDados& d) { d.observacoes = QString(2000, QLatin1Char('x')); },
         {QStringLiteral("<xInfComp>") + QString(2000, QLatin1Char('x')) + QStringLiteral("</xInfComp>")},
         {}},
        {"caracteres que o XML não admite são descartados",
         [](DpsDados& d) { d.descricaoServico = QStringLiteral("Suporte\u0001 técnico\u000B\uFFFF"); },
         {QStringLiteral("<xDescServ>Suporte técnico</xDescServ>")},
         {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        DpsDados d = base();
        caso.mudar(d);
        const QString dps = builder.build(d);
        // A missing fragment prints the whole document, since the useful question is then what was
        // written in its place.
        for (const QString& trecho : caso.contem)
            EXPECT_TRUE(dps.contains(trecho)) << trecho.toStdString() << "\n" << dps.toStdString();
        for (const QString& trecho : caso.naoContem)
            EXPECT_FALSE(dps.contains(trecho)) << trecho.toStdString();
        EXPECT_EQ(conformidade(dps), "");
    }
}

// Each environment gets the layout of the set it validates: valid against its
// own set and refused by the other, with and without the IBS/CBS group.
TEST(DpsBuilder, EachEnvironmentInTheLayoutOfItsSchemaSet)
{
    const DpsBuilder builder(relogio());
    struct Caso
    {
        qint64 ambiente;
        QString competencia;
        QStringList contem;
        QStringList naoContem;
    };
    // The layouts differ in three places. Environment 2 has finNFSe right after tpEmit, cNBS
    // before xDescServ, and CST directly under trib. Environment 1 has finNFSe inside IBSCBS, and
    // therefore nowhere in 2026-09, cNBS after xDescServ, and CST wrapped in gIBSCBS.
    const Caso casos[] = {
        {2,
         QStringLiteral("2026-09"),
         {QStringLiteral("<tpEmit>1</tpEmit><finNFSe>0</finNFSe><cLocEmi>"),
          QStringLiteral("<cTribNac>010101</cTribNac><cNBS>115021000</cNBS><xDescServ>")},
         {QStringLiteral("IBSCBS")}},
        {2,
         QStringLiteral("2026-10"),
         {QStringLiteral("<IBSCBS><cIndOp>100301</cIndOp><indDest>0</indDest><valores><trib><CST>000</CST>")},
         {QStringLiteral("gIBSCBS")}},
        {1,
         QStringLiteral("2026-09"),
         {QStringLiteral("<tpEmit>1</tpEmit><cLocEmi>"),
          QStringLiteral(
              "<cTribNac>010101</cTribNac><xDescServ>Desenvolvimento de sistemas &lt;módulo fiscal&gt; "
              "&amp; manutenção</xDescServ><cNBS>115021000</cNBS></cServ>")},
         {QStringLiteral("finNFSe"), QStringLiteral("IBSCBS")}},
        {1,
         QStringLiteral("2026-10"),
         {QStringLiteral("<tpEmit>1</tpEmit><cLocEmi>"),
          QStringLiteral(
              "<IBSCBS><finNFSe>0</finNFSe><cIndOp>100301</cIndOp><indDest>0</indDest><valores><trib>"
              "<gIBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib></gIBSCBS></trib></valores>"
              "</IBSCBS>")},
         {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::to_string(caso.ambiente) + " " + caso.competencia.toStdString());
        DpsDados d = base();
        d.ambiente = caso.ambiente;
        d.competencia = caso.competencia;
        const QString dps = builder.build(d);
        for (const QString& trecho : caso.contem)
            EXPECT_TRUE(dps.contains(trecho)) << trecho.toStdString() << "\n" << dps.toStdString();
        for (const QString& trecho : caso.naoContem)
            EXPECT_FALSE(dps.contains(trecho)) << trecho.toStdString();
        EXPECT_EQ(conformidade(dps), "");
        // Proves the choice of layout matters. Without it, the test would also pass if both sets
        // accepted the same text, and a builder that ignored the environment would go unnoticed.
        const XsdValidator& outro = XsdValidator::dpsDoAmbiente(caso.ambiente == 1 ? 2 : 1);
        EXPECT_FALSE(outro.errors(dps).isEmpty()) << "the other set accepts it too";
    }
}

// Alphanumeric CNPJs, typed masked and in lower case, are written in their
// stored form; the NT 009 set takes them, production's 2026-02-09 set (numeric
// TSCNPJ) does not, and the check before sending says so.
TEST(DpsBuilder, AlphanumericCnpjsOfCompanyAndClient)
{
    const DpsBuilder builder(relogio());
    DpsDados d = base();
    // The Id embeds the company's CNPJ, letters included, so it has to be set together with
    // cnpjPrestador.
    d.idDps = QStringLiteral("DPS3550308212ABC34501DE3500001000000000000042");
    d.cnpjPrestador = QStringLiteral("12ABC34501DE35");
    // The punctuation is removed and the letters raised: ab.c22.333/0001-77 is written as
    // ABC22333000177.
    d.tomadorDocumento = QStringLiteral("ab.c22.333/0001-77");
    const QString dps = builder.build(d);
    EXPECT_TRUE(
        dps.contains(QStringLiteral("<infDPS Id=\"DPS3550308212ABC34501DE3500001000000000000042\">")));
    EXPECT_TRUE(dps.contains(QStringLiteral("<prest><CNPJ>12ABC34501DE35</CNPJ>")));
    EXPECT_TRUE(dps.contains(QStringLiteral("<toma><CNPJ>ABC22333000177</CNPJ>")));
    EXPECT_EQ(conformidade(dps), "");

    // Only the environment changes, and build() still succeeds. The builder therefore accepts
    // letters in both environments, and the refusal has to come from the layout check on the
    // signed document.
    d.ambiente = 1;
    const QString producao = XmlSigner().sign(a1().cert.der(), a1().key.pkcs1Pem(), builder.build(d));
    EXPECT_FALSE(XsdValidator::dps20260209().errors(producao).isEmpty());
    // A value holds the reason for refusal and nullopt means the document may go. The assertion
    // that follows stops the test before an empty optional is dereferenced.
    const std::optional<QString> recusa = ValidacaoLeiaute().recusaDps(producao, 1);
    ASSERT_TRUE(recusa.has_value());
    // Only the start of the message is pinned, so text after the first offending field may vary.
    // The Id comes first because its pattern allows just digits after DPS, and this one has
    // letters.
    EXPECT_TRUE(
        recusa->startsWith(QStringLiteral("A DPS não atende ao leiaute do ambiente Produção (esquemas "
                                          "20260209) e não foi enviada: campo infDPS/@Id — o valor "
                                          "\"DPS3550308212ABC34501DE3500001000000000000042\" não segue "
                                          "o formato exigido (DPS[0-9]{42})")))
        << recusa->toStdString();
    // The counterpart for environment 2: dps was built before the environment was changed, so it
    // still carries tpAmb 2 and must be let through.
    EXPECT_EQ(ValidacaoLeiaute().recusaDps(XmlSigner().sign(a1().cert.der(), a1().key.pkcs1Pem(), dps), 2),
              std::nullopt);
}

// What the checks let through in an unambiguous form is written normalised;
// optional texts left empty once cleaned are omitted.
TEST(DpsBuilder, NormalisesWhatTheChecksLetThrough)
{
    const DpsBuilder builder(relogio());
    struct Caso
    {
        const char* nome;
        std::function<void(DpsDados&)> mudar;
        QString contem;
        // Usually part of the raw input, so a builder that wrote both the raw and the cleaned form
        // would still fail.
        QString naoContem;
    };
    // The observations made of control characters include U+007F, which XML 1.0 permits, yet the
    // builder drops it as well. Nothing remains after cleaning, so infoCompl disappears instead of
    // being written empty.
    const std::vector<Caso> casos{
        {"CNPJ do prestador com máscara",
         [](DpsDados& d) { d.cnpjPrestador = QStringLiteral("12.345.678/0001-95"); },
         QStringLiteral("<prest><CNPJ>12345678000195</CNPJ>"), QStringLiteral("12.345")},
        {"CNPJ do tomador com máscara",
         [](DpsDados& d) { d.tomadorDocumento = QStringLiteral("11.222.333/0001-81"); },
         QStringLiteral("<toma><CNPJ>11222333000181</CNPJ>"), QStringLiteral("11.222")},
        {"CPF com máscara",
         [](DpsDados& d) {
             d.tomadorTipoDocumento = 1;
             d.tomadorDocumento = QStringLiteral("529.982.247-25");
         },
         QStringLiteral("<CPF>52998224725</CPF>"), QStringLiteral("529.982")},
        {"CEP com máscara", [](DpsDados& d) { d.tomadorCep = QStringLiteral("20040-002"); },
         QStringLiteral("<CEP>20040002</CEP>"), QStringLiteral("20040-002")},
        {"códigos com espaços",
         [](DpsDados& d) {
             // Blanks around a code are trimmed before its digits are checked. Punctuation inside
             // an NBS is not forgiven: 1.1502.10.00 is refused in ValidationRulesInOrder.
             d.codigoNbs = QStringLiteral(" 115021000 ");
             d.codigoTributacaoIss = QStringLiteral("010101 ");
             d.codigoMunicipioIbgePrestacao = QStringLiteral(" 3550308");
         },
         QStringLiteral("<cLocPrestacao>3550308</cLocPrestacao></locPrest><cServ><cTribNac>010101</cTribNac>"
                        "<cNBS>115021000</cNBS>"),
         QStringLiteral(" 115021000")},
        {"observações só de caracteres de controle",
         [](DpsDados& d) { d.observacoes = QStringLiteral("\u0001\u0002 \u007F"); },
         QStringLiteral("</cServ></serv>"), QStringLiteral("infoCompl")},
        {"complemento e e-mail só de espaços",
         [](DpsDados& d) {
             // Blanks alone count as no text for these optional fields. For the required CEP the
             // same input is an error.
             d.tomadorComplemento = QStringLiteral("   ");
             d.tomadorEmail = QStringLiteral(" \t");
         },
         QStringLiteral("<nro>156</nro><xBairro>Centro</xBairro></end></toma>"), QStringLiteral("<email")},
        {"nome com espaços em volta", [](DpsDados& d) { d.tomadorNome = QStringLiteral("  Cliente Ltda "); },
         QStringLiteral("<xNome>Cliente Ltda</xNome>"), QStringLiteral("<xNome> ")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        DpsDados d = base();
        caso.mudar(d);
        const QString dps = builder.build(d);
        EXPECT_TRUE(dps.contains(caso.contem)) << dps.toStdString();
        EXPECT_FALSE(dps.contains(caso.naoContem)) << dps.toStdString();
        EXPECT_EQ(conformidade(dps), "");
    }
}

// One builder is used across a change of clock, which proves the time is read in build() and not
// stored by the constructor. The second instant, just after midnight, also shows that hours and
// minutes keep their leading zeros.
TEST(DpsBuilder, DhEmiIsTheClocksInstantAtEachBuild)
{
    auto clock = relogio();
    const DpsBuilder builder(clock);
    EXPECT_TRUE(builder.build(base()).contains(QStringLiteral("<dhEmi>2026-11-20T10:22:05-03:00</dhEmi>")));
    clock->set(QDateTime(QDate(2026, 12, 1), QTime(0, 0, 59)));
    EXPECT_TRUE(builder.build(base()).contains(QStringLiteral("<dhEmi>2026-12-01T00:00:59-03:00</dhEmi>")));
}

// The rules run in order and the first that fails names itself.
TEST(DpsBuilder, ValidationRulesInOrder)
{
    const DpsBuilder builder(relogio());
    struct Caso
    {
        std::string nome;
        std::function<void(DpsDados&)> mudar;
        QString mensagem;
        QString campo;
    };
    const QString retencaoSimples =
        QStringLiteral("Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional.");
    const QString retencaoRegime =
        QStringLiteral("Retenção de ISS não é permitida com regime especial de tributação (E0588).");
    const QString aliquota = QStringLiteral("Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção.");
    // Makes the change for a retention case from a scaled rate and an optional regime. Both
    // default to a form of absence: nullopt for the rate means none was given, and leaving out the
    // regime means no special one.
    const auto reter = [](std::optional<qint64> aliquotaEscalada,
                          std::optional<qint64> regime = std::nullopt) {
        // The inner lambda copies the arguments, because it runs long after this call has
        // returned.
        return [=](DpsDados& d) {
            d.issRetido = true;
            d.aliquotaIssEscalada = aliquotaEscalada;
            d.regimeEspecialTributacao = regime;
        };
    };
    // Some cases are built to show what is checked first. The 2001 characters of observations are
    // all spaces, so they would vanish once cleaned; their refusal proves that the length is
    // measured on the raw text. The 2026-12 competência is well formed and fails only because the
    // clock stands in November.
    std::vector<Caso> casos{
        {"ambiente 3, e o CNPJ também errado",
         [](DpsDados& d) {
             // Two faults at once: the expected message is about the environment, so that rule
             // must run before the one for the CNPJ.
             d.ambiente = 3;
             d.cnpjPrestador = QStringLiteral("1");
         },
         QStringLiteral("Ambiente inválido: 3. Use 1 (produção) ou 2 (homologação)."),
         QStringLiteral("ambiente")},
        {"ambiente 0", [](DpsDados& d) { d.ambiente = 0; },
         QStringLiteral("Ambiente inválido: 0. Use 1 (produção) ou 2 (homologação)."),
         QStringLiteral("ambiente")},
        {"CNPJ com dígitos repetidos",
         [](DpsDados& d) { d.cnpjPrestador = QStringLiteral("11111111111111"); },
         QStringLiteral("CNPJ do prestador inválido."), QStringLiteral("cnpjPrestador")},
        {"CNPJ com dígito errado", [](DpsDados& d) { d.cnpjPrestador = QStringLiteral("12345678000196"); },
         QStringLiteral("CNPJ do prestador inválido."), QStringLiteral("cnpjPrestador")},
        {"CPF válido com tipo CNPJ",
         [](DpsDados& d) {
             // The CPF is valid in itself. It is refused because the type given decides which
             // check applies, and the message names that type.
             d.tomadorTipoDocumento = 2;
             d.tomadorDocumento = QStringLiteral("52998224725");
         },
         QStringLiteral("Documento do tomador inválido para o tipo informado (CNPJ)."),
         QStringLiteral("tomadorDocumento")},
        {"CNPJ válido com tipo CPF", [](DpsDados& d) { d.tomadorTipoDocumento = 1; },
         QStringLiteral("Documento do tomador inválido para o tipo informado (CPF)."),
         QStringLiteral("tomadorDocumento")},
        {"CEP vazio", [](DpsDados& d) { d.tomadorCep = QStringLiteral("  "); },
         QStringLiteral("CEP é obrigatório"), QStringLiteral("tomadorCep")},
        {"CEP curto", [](DpsDados& d) { d.tomadorCep = QStringLiteral("2004000"); },
         QStringLiteral("CEP deve ter 8 dígitos"), QStringLiteral("tomadorCep")},
        {"IBGE do prestador", [](DpsDados& d) { d.codigoMunicipioIbgePrestador = QStringLiteral("355030"); },
         QStringLiteral("Código IBGE deve ter 7 dígitos"), QStringLiteral("codigoMunicipioIbgePrestador")},
        {"IBGE da prestação", [](DpsDados& d) { d.codigoMunicipioIbgePrestacao = QString(); },
         QStringLiteral("Código IBGE é obrigatório"), QStringLiteral("codigoMunicipioIbgePrestacao")},
        {"IBGE do tomador", [](DpsDados& d) { d.tomadorMunicipioIbge = QStringLiteral("33045570"); },
         QStringLiteral("Código IBGE deve ter 7 dígitos"), QStringLiteral("tomadorMunicipioIbge")},
        {"NBS com pontos, mesmo em 2026-10",
         [](DpsDados& d) {
             // In 2026-10 the classification lookup applies too, so the expected message shows
             // that the format of the NBS is checked before the table is consulted.
             d.codigoNbs = QStringLiteral("1.1502.10.00");
             d.competencia = QStringLiteral("2026-10");
         },
         QStringLiteral("Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)"),
         QStringLiteral("codigoNbs")},
        {"cTribNac curto", [](DpsDados& d) { d.codigoTributacaoIss = QStringLiteral("0101"); },
         QStringLiteral("Código de tributação nacional deve conter 6 dígitos (ex.: 010601)"),
         QStringLiteral("codigoTributacaoIss")},
        {"competência mês 13", [](DpsDados& d) { d.competencia = QStringLiteral("2026-13"); },
         QStringLiteral("Competência inválida: \"2026-13\". Use AAAA-MM com mês 01-12 e não no futuro."),
         QStringLiteral("competencia")},
        {"competência futura", [](DpsDados& d) { d.competencia = QStringLiteral("2026-12"); },
         QStringLiteral("Competência inválida: \"2026-12\". Use AAAA-MM com mês 01-12 e não no futuro."),
         QStringLiteral("competencia")},
        {"observações com 2001 caracteres",
         [](DpsDados& d) { d.observacoes = QString(2001, QLatin1Char(' ')); },
         QStringLiteral("Observações excedem 2000 caracteres."), QStringLiteral("observacoes")},
        {"valor zero", [](DpsDados& d) { d.valorCentavos = 0; },
         QStringLiteral("Valor do serviço deve ser maior que zero."), QStringLiteral("valorCentavos")},
        {"valor negativo", [](DpsDados& d) { d.valorCentavos = -100; },
         QStringLiteral("Valor do serviço deve ser maior que zero."), QStringLiteral("valorCentavos")},
        {"retenção por quem não é ME/EPP optante, com regime e sem alíquota",
         [](DpsDados& d) {
             // Breaks three retention rules together. The Simples Nacional rule must win, ahead of
             // the special regime and the missing rate; the case with regime 9 and rate 100 then
             // fixes the order of the other two.
             d.issRetido = true;
             d.opcaoSimplesNacional = 1;
             d.regimeEspecialTributacao = 1;
         },
         retencaoSimples, QStringLiteral("issRetido")},
        {"retenção sem alíquota", reter(std::nullopt), aliquota, QStringLiteral("aliquotaIssEscalada")},
        {"retenção a 1,79%", reter(179), aliquota, QStringLiteral("aliquotaIssEscalada")},
        {"retenção a 5,01%", reter(501), aliquota, QStringLiteral("aliquotaIssEscalada")},
        {"retenção com regime 9 e alíquota errada", reter(100, 9), retencaoRegime,
         QStringLiteral("issRetido")},
        {"retenção com regime 7 passa à alíquota", reter(501, 7), aliquota,
         QStringLiteral("aliquotaIssEscalada")},
        {"sem classificação IBS/CBS em 2026-10",
         [](DpsDados& d) {
             d.competencia = QStringLiteral("2026-10");
             d.codigoNbs = QStringLiteral("999999999");
         },
         QStringLiteral("Não há classificação IBS/CBS configurada para este serviço. "
                        "Verifique o código NBS e a tributação nacional."),
         QStringLiteral("codigoNbs")},
        {"item da lista sem a NBS em 2026-11",
         [](DpsDados& d) {
             // The NBS from base() is in the table under item 01.01 but not under 14.01, which
             // shows that the lookup needs the pair. The error is still reported on codigoNbs.
             d.competencia = QStringLiteral("2026-11");
             d.codigoTributacaoIss = QStringLiteral("140101");
         },
         QStringLiteral("Não há classificação IBS/CBS configurada para este serviço. "
                        "Verifique o código NBS e a tributação nacional."),
         QStringLiteral("codigoNbs")},
    };
    // The rate of 250 is within range, so the regime is the sole reason for refusal. Regime 7 is
    // left out because it does not block retention, as a case above shows.
    for (qint64 regime : {1, 2, 3, 4, 5, 6})
        casos.push_back({"retenção com regime especial " + std::to_string(regime), reter(250, regime),
                         retencaoRegime, QStringLiteral("issRetido")});

    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        DpsDados d = base();
        caso.mudar(d);
        // Reaching ADD_FAILURE means the rule did not fire. An exception of another type is not
        // caught here, so it ends the test as a failure and the remaining cases do not run.
        try {
            builder.build(d);
            ADD_FAILURE() << "built anyway";
        } catch (const ValidationException& e) {
            EXPECT_EQ(e.mensagem(), caso.mensagem);
            // The field is compared as an optional, so an exception that names no field fails too.
            // The expected names are those of the DpsDados members.
            EXPECT_EQ(e.campo(), std::optional<QString>(caso.campo));
        }
    }
}

// The built-in table is the official correlation extract, key for key.
TEST(TabelaIbsCbs, MatchesTheOfficialCorrelationTable)
{
    // The directory is a macro that the build must define as a string literal.
    QFile csv(QDir(QString::fromUtf8(FISCORA_REFERENCE_DIR))
                  .filePath(QStringLiteral("ibscbs/derived/anexo_viii_v1.01.00_item_nbs_first.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << csv.fileName().toStdString();
    // Trimming the whole text removes the final newline, which would otherwise produce an empty
    // last row and fail the column count.
    const QList<QByteArray> linhas = csv.readAll().trimmed().split('\n');
    // Columns are read by position below, so a reordered or renamed header must stop the test here
    // and not show up as hundreds of wrong values.
    ASSERT_EQ(linhas.first().trimmed(), QByteArray("item,nbs,cIndOp,cClassTrib,cst,n_alternatives"));
    qsizetype conferidas = 0;
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const QList<QByteArray> c = linhas[i].trimmed().split(',');
        ASSERT_EQ(c.size(), 6) << i;
        // The key is item and NBS joined by a bar, such as 01.01|115021000, and the value is
        // cIndOp and cClassTrib joined the same way. The last two columns are not compared.
        const QString chave = QString::fromLatin1(c[0] + '|' + c[1]);
        EXPECT_EQ(TabelaIbsCbs::valor(chave), std::optional<QString>(QString::fromLatin1(c[2] + '|' + c[3])))
            << chave.toStdString();
        ++conferidas;
    }
    // The fixed count guards against a truncated CSV, with which the loop would pass after
    // comparing few rows or none.
    EXPECT_EQ(conferidas, 980);
    // The loop finds entries that are missing or different in the table but not surplus ones. With
    // distinct keys in the CSV, equal totals rule those out.
    EXPECT_EQ(TabelaIbsCbs::quantidade(), conferidas);
    EXPECT_EQ(TabelaIbsCbs::versao(), QStringLiteral("1.01.00"));
    EXPECT_TRUE(TabelaIbsCbs::fonte().contains(QStringLiteral("Anexo VIII")));

    // Literal pairs that do not pass through the CSV parsing. The first and third are also behind
    // the groups expected in IbsCbsGroupFromCompetenciaOctober2026.
    EXPECT_EQ(TabelaIbsCbs::valor(QStringLiteral("01.01|115021000")), QStringLiteral("100301|000001"));
    EXPECT_EQ(TabelaIbsCbs::valor(QStringLiteral("01.05|111032100")), QStringLiteral("100501|000001"));
    EXPECT_EQ(TabelaIbsCbs::valor(QStringLiteral("01.07|115013000")), QStringLiteral("050101|000001"));
    // An unknown pair yields nullopt and not an empty string, so a caller can tell that there is
    // no classification.
    EXPECT_EQ(TabelaIbsCbs::valor(QStringLiteral("01.01|999999999")), std::nullopt);
}
