/*
 * Checks how NFS-e XML turns into amounts, identification and provider data, and how bad documents
 * are reported. Whole samples come from disk, while the retention table builds small documents in
 * memory so that single elements can change or go missing. The entry points report errors
 * differently: extrairValoresIss and extrairIdentificacao take decoded text and raise syntax or
 * format exceptions, whereas extrairPrestador takes raw bytes and raises an XmlImportException
 * with a category and a field list. Optional values that are absent or unreadable come back as
 * std::nullopt, which the tests keep apart from zero.
 */
#include "core/errors/XmlImportException.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/nfse/SafeXmlDocument.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace {

QByteArray amostra(const char* nome)
{
    QFile f(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/") + QString::fromUtf8(nome));
    // ADD_FAILURE records the failure and carries on; FAIL would not compile here because it
    // returns from a void function. The read below then yields no bytes, so a missing sample can
    // also cause follow-on failures in the caller.
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "amostra ausente: " << f.fileName().toStdString();
    return f.readAll();
}

QString amostraTexto(const char* nome)
{
    return QString::fromUtf8(amostra(nome));
}

// Runs `acao` and returns the XmlImportException it raised (fails the test otherwise).
XmlImportException capturarImport(const std::function<void()>& acao)
{
    // A different exception type is not caught here. It reaches GoogleTest, which fails the test
    // and skips its remaining cases.
    try {
        acao();
    } catch (const XmlImportException& e) {
        return e;
    }
    ADD_FAILURE() << "XmlImportException esperada";
    // Something has to be returned after the failure is recorded. A caller expecting arquivoNaoXml
    // would see its category check pass, but the test is already marked as failed.
    return XmlImportException(XmlImportErroCategoria::arquivoNaoXml);
}

// A minimal authorised NFS-e; the parts are left out when empty.
QString nfse(const QString& tpRet, const QString& vIssqn, const QString& vTotalRet,
             const QString& raiz = QStringLiteral("<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"),
             const QString& fim = QStringLiteral("</NFSe>"))
{
    const auto el = [](const char* nome, const QString& v) {
        const QString n = QString::fromLatin1(nome);
        // The check is for null, not for empty: kAusente drops the element, while a non-null ""
        // would write an empty one.
        if (v.isNull())
            return QString();
        // The explicit QString gives the lambda a single return type. With QStringBuilder enabled,
        // the + chain has a type of its own and deduction would fail.
        return QString(QStringLiteral("<") + n + QStringLiteral(">") + v + QStringLiteral("</") + n +
                       QStringLiteral(">"));
    };
    // There are two valores elements: the amounts sit in the one directly under infNFSe, the
    // retention type in the one under DPS/infDPS. vBC and pAliqAplic are fixed, so callers can
    // expect a base of 250000 and a rate of 200.
    return raiz + QStringLiteral("<infNFSe><valores><vBC>2500.00</vBC><pAliqAplic>2.00</pAliqAplic>") +
           el("vISSQN", vIssqn) + el("vTotalRet", vTotalRet) +
           QStringLiteral("<vLiq>2450.00</vLiq></valores><DPS><infDPS><valores><trib><tribMun>") +
           el("tpRetISSQN", tpRet) + QStringLiteral("</tribMun></trib></valores></infDPS></DPS></infNFSe>") +
           fim;
}

const QString kAusente; // null: element left out

} // namespace

// ---------------------------------------------------------------- money and rates

TEST(NfseXmlParserNumeros, DinheiroEAliquotaSoNaFormaDoLeiaute)
{
    struct Caso
    {
        const char* texto;
        std::optional<qint64> centavos;
        std::optional<int> aliquota;
    };
    // One text goes to both readers because their ranges differ: "10.00" is 1000 centavos but no
    // rate, as the accepted rates have a single digit before the point. Both scale by 100, so
    // "2.5" is 250. A third decimal, a sign, grouping or a bare final point is refused rather than
    // rounded or repaired.
    const Caso casos[] = {
        {"1500.5", 150050, std::nullopt},
        {"1500", 150000, std::nullopt},
        {" 12.34 ", 1234, std::nullopt},
        {"0.00", 0, 0},
        {"2.00", 200, 200},
        {"2.5", 250, 250},
        {"5", 500, 500},
        {"10.00", 1000, std::nullopt},
        {"2.0000", std::nullopt, std::nullopt},
        {"1,500.00", std::nullopt, std::nullopt},
        {"-5.00", std::nullopt, std::nullopt},
        {"12.345", std::nullopt, std::nullopt},
        {"1.", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
        {"\xd9\xa3", std::nullopt, std::nullopt}, // Arabic-Indic three
    };
    for (const Caso& c : casos) {
        const QString texto = QString::fromUtf8(c.texto);
        // Comparing optionals keeps zero apart from unreadable: "0.00" must give 0 and "" must
        // give nullopt. An oversized amount is nullopt too, with no exception.
        EXPECT_EQ(NfseXmlParser::lerCentavos(texto), c.centavos) << c.texto;
        EXPECT_EQ(NfseXmlParser::lerAliquota(texto), c.aliquota) << c.texto;
    }
}

// ---------------------------------------------------------------- extrairValoresIss

TEST(NfseXmlParserValoresIss, AmostrasReais)
{
    // One parser reads four documents in a row, so a value left over from an earlier one would
    // show up in the fields that must be absent.
    const NfseXmlParser parser;

    // Sefin-generated note, ISS not withheld.
    NfseValoresIss v = parser.extrairValoresIss(amostraTexto("nfsephp_nfse-signed-homolog_v1.00.xml"));
    // issRetido has three states. EXPECT_FALSE would ask whether the optional holds a value, so
    // comparing with false is what tells "not withheld" from "unknown".
    EXPECT_EQ(v.issRetido, false);
    EXPECT_EQ(v.issRetidoCentavos, 0);
    EXPECT_EQ(v.baseIssCentavos, 23000);
    EXPECT_EQ(v.aliquotaIssEscalada, 500);
    EXPECT_EQ(v.valorLiquidoCentavos, 23000);

    // Withheld by the client, total withheld covers the ISS.
    v = parser.extrairValoresIss(amostraTexto("ebnack_nfse-completa-rtc-ficticia_v1.01.xml"));
    EXPECT_EQ(v.issRetido, true);
    // Matches the base and rate below: 9750.00 at 2.00% is 195.00, that is 975000 * 200 / 10000 =
    // 19500.
    EXPECT_EQ(v.issRetidoCentavos, 19500);
    EXPECT_EQ(v.baseIssCentavos, 975000);
    EXPECT_EQ(v.aliquotaIssEscalada, 200);
    EXPECT_EQ(v.valorLiquidoCentavos, 874250);

    // Type 2 but no vTotalRet: the retention cannot be told.
    v = parser.extrairValoresIss(amostraTexto("nfsephp_nfse-signed-prod-pf_v1.00.xml"));
    EXPECT_EQ(v.issRetido, std::nullopt);
    EXPECT_EQ(v.issRetidoCentavos, std::nullopt);
    EXPECT_EQ(v.baseIssCentavos, 185000);
    EXPECT_EQ(v.valorLiquidoCentavos, 175750);

    // No vBC nor pAliqAplic at all.
    v = parser.extrairValoresIss(amostraTexto("nfelib_nfse-signed_v1.00.xml"));
    EXPECT_EQ(v.issRetido, false);
    EXPECT_EQ(v.baseIssCentavos, std::nullopt);
    EXPECT_EQ(v.aliquotaIssEscalada, std::nullopt);
    // 989999961.04 in centavos is beyond 32 bits, so the amount needs a 64-bit type all the way.
    EXPECT_EQ(v.valorLiquidoCentavos, 98999996104LL);
}

TEST(NfseXmlParserValoresIss, RegraDaRetencao)
{
    struct Caso
    {
        QString tpRet, vIssqn, vTotalRet;
        std::optional<bool> retido;
        std::optional<qint64> centavos;
    };
    // Type 2 alone does not settle retention: the total withheld must also reach the ISS. Against
    // an ISS of 50.00, totals of 50.00 and 60.00 give true and 49.99 gives false, and the amount
    // comes from vISSQN, not from the total. Type 1 gives false even with a total of 50.00. For
    // type 2, an absent total, an absent ISS or an ISS of zero leaves both results unknown, as do
    // type 3 and a missing type.
    const Caso casos[] = {
        {QStringLiteral("2"), QStringLiteral("50.00"), QStringLiteral("50.00"), true, 5000},
        {QStringLiteral("2"), QStringLiteral("50.00"), QStringLiteral("60.00"), true, 5000},
        {QStringLiteral("2"), QStringLiteral("50.00"), QStringLiteral("0.00"), false, 0},
        {QStringLiteral("2"), QStringLiteral("50.00"), QStringLiteral("49.99"), false, 0},
        {QStringLiteral("2"), QStringLiteral("50.00"), kAusente, std::nullopt, std::nullopt},
        {QStringLiteral("2"), QStringLiteral("0.00"), QStringLiteral("0.00"), std::nullopt, std::nullopt},
        {QStringLiteral("2"), kAusente, QStringLiteral("50.00"), std::nullopt, std::nullopt},
        {QStringLiteral(" 2 "), QStringLiteral("50.00"), QStringLiteral("50.00"), true, 5000},
        {QStringLiteral("1"), QStringLiteral("50.00"), QStringLiteral("50.00"), false, 0},
        {QStringLiteral("3"), QStringLiteral("50.00"), QStringLiteral("50.00"), std::nullopt, std::nullopt},
        {kAusente, QStringLiteral("50.00"), QStringLiteral("50.00"), std::nullopt, std::nullopt},
    };
    const NfseXmlParser parser;
    for (const Caso& c : casos) {
        const NfseValoresIss v = parser.extrairValoresIss(nfse(c.tpRet, c.vIssqn, c.vTotalRet));
        // An absent value prints as nothing: "2|50.00|" is type 2 without a total.
        const std::string rotulo =
            QString(c.tpRet + QLatin1Char('|') + c.vIssqn + QLatin1Char('|') + c.vTotalRet).toStdString();
        EXPECT_EQ(v.issRetido, c.retido) << rotulo;
        EXPECT_EQ(v.issRetidoCentavos, c.centavos) << rotulo;
        // Base and rate do not depend on the retention rule, so they must be read even in rows
        // whose retention is unknown.
        EXPECT_EQ(v.baseIssCentavos, 250000) << rotulo;
        EXPECT_EQ(v.aliquotaIssEscalada, 200) << rotulo;
    }
}

TEST(NfseXmlParserValoresIss, PrefixoAceitoOutrosDocumentosRecusados)
{
    const NfseXmlParser parser;
    // With NFSe and infNFSe prefixed, the elements below them are in no namespace, as this root
    // declares no default one. A true result therefore needs those inner elements to be matched by
    // local name.
    const NfseValoresIss prefixado = parser.extrairValoresIss(
        nfse(QStringLiteral("2"), QStringLiteral("50.00"), QStringLiteral("50.00"),
             QStringLiteral("<n:NFSe xmlns:n=\"http://www.sped.fazenda.gov.br/nfse\">"),
             QStringLiteral("</n:NFSe>"))
            .replace(QStringLiteral("<infNFSe>"), QStringLiteral("<n:infNFSe>"))
            .replace(QStringLiteral("</infNFSe>"), QStringLiteral("</n:infNFSe>")));
    EXPECT_EQ(prefixado.issRetido, true);

    // The first two have the right root name but a foreign namespace or none, so the name alone
    // does not qualify a document.
    const QString naoNacionais[] = {
        nfse(QStringLiteral("1"), kAusente, kAusente,
             QStringLiteral("<NFSe xmlns=\"http://example.com/nfse\">")),
        nfse(QStringLiteral("1"), kAusente, kAusente, QStringLiteral("<NFSe>")),
        amostraTexto("nfelib_dps-simples_v1.00.xml"),
    };
    for (const QString& xml : naoNacionais) {
        // The try block is written out because the message has to be checked as well as the type,
        // and EXPECT_THROW covers the type alone.
        try {
            parser.extrairValoresIss(xml);
            ADD_FAILURE() << "aceitou " << xml.left(80).toStdString();
        } catch (const NfseFormatException& e) {
            EXPECT_EQ(e.mensagem(), QStringLiteral("XML não é uma NFS-e Nacional válida."));
        }
    }
    // The hand-edited sample has an unescaped "&": a syntax error, not a format error.
    EXPECT_THROW(parser.extrairValoresIss(amostraTexto("nfsephp_nfse-signed-piscofins_v1.01.xml")),
                 XmlSyntaxException);
    EXPECT_THROW(parser.extrairValoresIss(QString()), XmlSyntaxException);
}

TEST(NfseXmlParserIdentificacao, NumeroEProcessamentoNoFusoDoDocumento)
{
    const NfseXmlParser parser;
    const NfseIdentificacao real =
        parser.extrairIdentificacao(amostraTexto("nfsephp_nfse-signed-homolog_v1.00.xml"));
    EXPECT_EQ(real.numeroNfse, QStringLiteral("2"));
    // ASSERT ends the test here, since dereferencing an empty optional below would be undefined
    // behaviour.
    ASSERT_TRUE(real.dhProc);
    // The document's own offset must survive; converting to the machine's zone would make the
    // result depend on where the test runs.
    EXPECT_EQ(real.dhProc->offsetFromUtc(), -3 * 3600);
    EXPECT_EQ(real.dhProc->toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
              QStringLiteral("03/12/2025 09:51:59"));

    // A document without either field: both absent, nothing raised.
    const NfseIdentificacao vazia = parser.extrairIdentificacao(
        QStringLiteral("<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNFSe><nNFSe> </nNFSe>"
                       "<dhProc>ontem</dhProc></infNFSe></NFSe>"));
    // A blank nNFSe and the non-date "ontem" both count as absent, so the result equals a
    // default-constructed one.
    EXPECT_EQ(vazia, NfseIdentificacao{});
    EXPECT_THROW(parser.extrairIdentificacao(amostraTexto("nfelib_dps-simples_v1.00.xml")),
                 NfseFormatException);
}

// ---------------------------------------------------------------- extrairPrestador

TEST(NfseXmlParserPrestador, NfseDoSistemaNacional)
{
    // The input is bytes, not a QString, because the XML declaration inside them decides how they
    // are decoded.
    const PrestadorXml p = NfseXmlParser().extrairPrestador(amostra("nfsephp_nfse-signed-homolog_v1.00.xml"),
                                                            QStringLiteral("nota.xml"));
    EXPECT_EQ(p.cnpj, QStringLiteral("31305199000190"));
    EXPECT_EQ(p.razaoSocial, QStringLiteral("DINAMARQUES T SANTOS"));
    EXPECT_EQ(p.codigoMunicipioIbge, QStringLiteral("1505486"));
    EXPECT_EQ(p.opcaoSimplesNacional, 3);
    EXPECT_EQ(p.inscricaoMunicipal, QStringLiteral("2348"));
    // Zero is a real value here and must stay apart from the nullopt that the DPS test below
    // expects for an unreadable regEspTrib.
    EXPECT_EQ(p.regimeEspecialTributacao, 0);
    EXPECT_EQ(p.email, QStringLiteral("clinicaelaboratoriodrsantos@hotmail.com"));
    EXPECT_EQ(p.telefone, QStringLiteral("91991050544"));
    EXPECT_EQ(p.nomeArquivo, QStringLiteral("nota.xml"));

    const PrestadorXml completa = NfseXmlParser().extrairPrestador(
        amostra("ebnack_nfse-completa-rtc-ficticia_v1.01.xml"), QStringLiteral("c.xml"));
    EXPECT_EQ(completa.razaoSocial, QString::fromUtf8("EMPRESA EXEMPLO PRESTADORA DE SERVIÇOS LTDA"));
    EXPECT_EQ(completa.codigoMunicipioIbge, QStringLiteral("3550308"));
    EXPECT_EQ(completa.opcaoSimplesNacional, 1);
}

TEST(NfseXmlParserPrestador, DpsComNomeDoPrestadorLidoSoDePrest)
{
    // With a DPS as root, the provider data stands under prest. cLocEmi is blank, so the
    // municipality code can come only from cMun inside end/endNac.
    const QByteArray dps =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\"><infDPS Id=\"DPS1\">"
        "<cLocEmi> </cLocEmi>"
        "<prest><CNPJ>11.222.333/0001-81</CNPJ><xNome>  ACME SERVI\xc3\x87OS  "
        "</xNome><xEmail>a@b.com</xEmail>"
        "<end><endNac><cMun>3550308</cMun></endNac></end><fone> </fone>"
        "<regTrib><opSimpNac>2</opSimpNac><regEspTrib>x</regEspTrib></regTrib></prest></infDPS></DPS>";
    const PrestadorXml p = NfseXmlParser().extrairPrestador(dps, QStringLiteral("dps.xml"));
    // The CNPJ loses its punctuation, and the name below loses its outer spaces.
    EXPECT_EQ(p.cnpj, QStringLiteral("11222333000181"));
    EXPECT_EQ(p.razaoSocial, QString::fromUtf8("ACME SERVIÇOS"));
    EXPECT_EQ(p.codigoMunicipioIbge, QStringLiteral("3550308"));
    EXPECT_EQ(p.opcaoSimplesNacional, 2);
    EXPECT_EQ(p.email, QStringLiteral("a@b.com"));
    // Three ways to be absent: no element, a blank fone and a non-numeric regEspTrib. None is an
    // error for these fields, whereas a non-numeric opSimpNac counts as a missing required field
    // in CategoriasDeErro.
    EXPECT_EQ(p.inscricaoMunicipal, std::nullopt);
    EXPECT_EQ(p.telefone, std::nullopt);
    EXPECT_EQ(p.regimeEspecialTributacao, std::nullopt);
}

TEST(NfseXmlParserPrestador, DeclaracaoLatin1EmMinusculasLidaComoLatin1)
{
    // Single quotes, spaces around the equals sign and a lower-case encoding name are all valid in
    // an XML declaration, so detection has to cope with them. In Latin-1, byte C9 is É and C7 is
    // Ç. In this NFSe the name and address stand under emit, while opSimpNac stands under prest in
    // the nested DPS, so both places must be read.
    const QByteArray latin1 =
        "<?xml version='1.0' encoding = 'iso-8859-1'?>"
        "<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNFSe>"
        "<emit><CNPJ>11222333000181</CNPJ><xNome>JOS\xc9 A\xc7OUGUE</xNome>"
        "<enderNac><cMun>3550308</cMun></enderNac></emit>"
        "<DPS><infDPS><prest><regTrib><opSimpNac>1</opSimpNac></regTrib></prest></infDPS></DPS>"
        "</infNFSe></NFSe>";
    const PrestadorXml p = NfseXmlParser().extrairPrestador(latin1, QStringLiteral("l.xml"));
    EXPECT_EQ(p.razaoSocial, QString::fromUtf8("JOSÉ AÇOUGUE"));
    EXPECT_EQ(p.codigoMunicipioIbge, QStringLiteral("3550308"));

    // The same bytes read as UTF-8 keep going, with replacement characters.
    QByteArray semDeclaracao = latin1;
    // Without a named encoding the bytes are read as UTF-8, where C9 before a space and C7 before
    // an O are incomplete sequences. Each becomes U+FFFD, written EF BF BD in the expected text,
    // and the import still succeeds.
    semDeclaracao.replace("encoding = 'iso-8859-1'", "");
    EXPECT_EQ(NfseXmlParser().extrairPrestador(semDeclaracao, QString()).razaoSocial,
              QString::fromUtf8("JOS\xef\xbf\xbd A\xef\xbf\xbdOUGUE"));
}

TEST(NfseXmlParserPrestador, CategoriasDeErro)
{
    struct Caso
    {
        const char* rotulo;
        QByteArray bytes;
        XmlImportErroCategoria categoria;
        QStringList campos;
    };
    // The required fields fail in different ways: the CNPJ has 13 digits, opSimpNac is not a
    // number, and name and municipality have no element. One exception must report all four.
    const QByteArray semNada = "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infDPS><prest>"
                               "<CNPJ>1122233300018</CNPJ><regTrib><opSimpNac>Sim</opSimpNac></regTrib>"
                               "</prest></infDPS></DPS>";
    // The rows run from input that is not XML, through broken XML and unknown formats, to known
    // formats that lack required fields. "outro namespace" has a full CNPJ in the right place and
    // is still refused for its namespace. "truncado" keeps the first 900 bytes of a sample and
    // must count as corrupt, not as something other than XML.
    const Caso casos[] = {
        {"vazio", QByteArray(), XmlImportErroCategoria::arquivoNaoXml, {}},
        {"texto", "CNPJ;Nome\n1;2\n", XmlImportErroCategoria::arquivoNaoXml, {}},
        {"pdf", "%PDF-1.4\n<<>>", XmlImportErroCategoria::arquivoNaoXml, {}},
        {"bom", amostra("pynfse_dps-ibscbs-minimal_v1.01.xml"), XmlImportErroCategoria::arquivoNaoXml, {}},
        {"malformado",
         amostra("nfsephp_nfse-signed-piscofins_v1.01.xml"),
         XmlImportErroCategoria::xmlCorrompido,
         {}},
        {"truncado",
         amostra("nfsephp_nfse-signed-homolog_v1.00.xml").left(900),
         XmlImportErroCategoria::xmlCorrompido,
         {}},
        {"evento",
         amostra("nfelib_pedRegEvento-cancel_v1.00.xml"),
         XmlImportErroCategoria::formatoNaoReconhecido,
         {}},
        {"outro namespace",
         "<NFSe "
         "xmlns=\"urn:x\"><infNFSe><DPS><infDPS><prest><CNPJ>11222333000181</CNPJ></prest></infDPS></DPS></"
         "infNFSe></NFSe>",
         XmlImportErroCategoria::formatoNaoReconhecido,
         {}},
        {"sem prest",
         "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infDPS/></DPS>",
         XmlImportErroCategoria::formatoNaoReconhecido,
         {}},
        {"prestador com CPF",
         amostra("nfsephp_nfse-signed-prod-pf_v1.00.xml"),
         XmlImportErroCategoria::formatoNaoReconhecido,
         {}},
        {"DPS sem nome",
         amostra("nfsephp_dps-example_v1.00.xml"),
         XmlImportErroCategoria::campoObrigatorioAusente,
         {QStringLiteral("razaoSocial")}},
        {"tudo ausente",
         semNada,
         XmlImportErroCategoria::campoObrigatorioAusente,
         {QStringLiteral("cnpj"), QStringLiteral("razaoSocial"), QStringLiteral("codigoMunicipioIbge"),
          QStringLiteral("opcaoSimplesNacional")}},
    };
    const NfseXmlParser parser;
    for (const Caso& c : casos) {
        const XmlImportException e =
            capturarImport([&] { parser.extrairPrestador(c.bytes, QStringLiteral("x.xml")); });
        EXPECT_EQ(e.categoria(), c.categoria) << c.rotulo;
        // Order matters, since QStringList compares element by element. For categories other than
        // the missing-field one, the list must be empty.
        EXPECT_EQ(e.campos(), c.campos) << c.rotulo;
        EXPECT_EQ(e.mensagem(), XmlImportException::mensagemPadrao(c.categoria, c.campos)) << c.rotulo;
    }
}

TEST(NfseXmlParserPrestador, MensagensPadrao)
{
    // toString puts the class name before the message, while mensagem gives the message alone.
    EXPECT_EQ(XmlImportException(XmlImportErroCategoria::arquivoNaoXml).toString(),
              QString::fromUtf8("XmlImportException: Arquivo selecionado não é um XML válido."));
    EXPECT_EQ(XmlImportException(XmlImportErroCategoria::xmlCorrompido).mensagem(),
              QString::fromUtf8("O XML está corrompido."));
    EXPECT_EQ(XmlImportException(XmlImportErroCategoria::formatoNaoReconhecido).mensagem(),
              QString::fromUtf8("Formato do XML não reconhecido como NFS-e do Sistema Nacional."));
    const XmlImportException ausente(XmlImportErroCategoria::campoObrigatorioAusente,
                                     {QStringLiteral("cnpj"), QStringLiteral("razaoSocial")});
    EXPECT_EQ(ausente.mensagem(), QString::fromUtf8("Campo(s) obrigatório(s) ausente(s): cnpj, razaoSocial"));
    // The list belongs to the missing-field category only.
    EXPECT_TRUE(XmlImportException(XmlImportErroCategoria::xmlCorrompido, {QStringLiteral("cnpj")})
                    .campos()
                    .isEmpty());
}

// ---------------------------------------------------------------- hostile documents

TEST(NfseXmlParserSeguranca, DoctypeEEntidadesRecusados)
{
    // Complete apart from the entity x in xNome, which is not declared here. A refusal below is
    // therefore due to the DOCTYPE or the entity, not to a missing field; the last check confirms
    // it by importing this body with the entity replaced.
    const QString corpo = QStringLiteral(
        "<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infNFSe>"
        "<emit><CNPJ>11222333000181</CNPJ><xNome>&x;</xNome><enderNac><cMun>3550308</cMun></enderNac></emit>"
        "<valores><vLiq>1.00</vLiq></valores>"
        "<DPS><infDPS><prest><regTrib><opSimpNac>1</opSimpNac></regTrib></prest></infDPS></DPS></infNFSe></"
        "NFSe>");
    // The DOCTYPE is refused whatever it declares. The second text swaps the entity for "A", so
    // the DOCTYPE is all that is left to refuse. In the third, a is 10 characters and b, c and x
    // each repeat the one before ten times, so x would expand to 10,000.
    const QString ataques[] = {
        // Local file disclosure.
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE NFSe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>") +
            corpo,
        // Fetch over the network.
        QStringLiteral("<!DOCTYPE NFSe SYSTEM \"http://127.0.0.1:9/nfse.dtd\">") +
            QString(corpo).replace(QStringLiteral("&x;"), QStringLiteral("A")),
        // Exponential expansion.
        QStringLiteral(
            "<!DOCTYPE NFSe [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY x "
            "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>") +
            corpo,
        // A harmless-looking internal entity is refused all the same.
        QStringLiteral("<!DOCTYPE NFSe [<!ENTITY x \"ACME\">]>") + corpo,
    };
    const NfseXmlParser parser;
    for (const QString& xml : ataques) {
        const XmlImportException e =
            capturarImport([&] { parser.extrairPrestador(xml.toUtf8(), QStringLiteral("a.xml")); });
        EXPECT_EQ(e.categoria(), XmlImportErroCategoria::xmlCorrompido) << xml.left(60).toStdString();
        // The same document goes through the text entry point as well, which raises the syntax
        // exception itself instead of an import category.
        EXPECT_THROW(parser.extrairValoresIss(xml), XmlSyntaxException);
    }
    // Undeclared entities are a plain syntax error; the predefined ones still work.
    EXPECT_EQ(capturarImport([&] { parser.extrairPrestador(corpo.toUtf8(), QString()); }).categoria(),
              XmlImportErroCategoria::xmlCorrompido);
    // The body is copied first because replace edits in place and corpo is const. The predefined
    // amp entity yields an ampersand and the character reference for hex 20 a space, so the name
    // reads "A & B C".
    EXPECT_EQ(
        parser
            .extrairPrestador(
                QString(corpo).replace(QStringLiteral("&x;"), QStringLiteral("A &amp; B&#x20;C")).toUtf8(),
                QString())
            .razaoSocial,
        QStringLiteral("A & B C"));
}
