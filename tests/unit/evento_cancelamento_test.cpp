#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "support/CertificateFactory.h"
#include "support/XmlSignatureVerifier.h"
#include "support/XsdValidator.h"

#include <QXmlStreamReader>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// The expected texts are in Brasília time, the zone CTest gives every test.
const bool kFusoDeBrasilia = [] {
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    return true;
}();

const QString kChave = QStringLiteral("35503082212345678000195000000000000042603123456789");

EventoCancelamentoDados dados(const QString& motivo = QStringLiteral("Valor do serviço digitado errado"))
{
    EventoCancelamentoDados d;
    d.chaveAcesso = kChave;
    d.ambiente = 2;
    d.cnpjAutor = QStringLiteral("12345678000195");
    d.motivo = motivo;
    return d;
}

std::shared_ptr<FixedClock> relogio()
{
    return std::make_shared<FixedClock>(QDateTime(QDate(2026, 3, 15), QTime(9, 5, 7)));
}

// xMotivo as a reader of the signed document sees it.
QString motivoLido(const QString& xml)
{
    QXmlStreamReader leitor(xml);
    while (!leitor.atEnd()) {
        if (leitor.readNext() == QXmlStreamReader::StartElement && leitor.name() == QLatin1String("xMotivo"))
            return leitor.readElementText();
    }
    return QStringLiteral("<xMotivo not found>");
}

} // namespace

TEST(EventoCancelamentoBuilder, WritesTheRequestByteForByte)
{
    const EventoCancelamentoBuilder builder(relogio());
    EXPECT_EQ(builder.build(dados()),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                  "<pedRegEvento versao=\"1.01\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"
                  "<infPedReg Id=\"PRE35503082212345678000195000000000000042603123456789101101\">"
                  "<tpAmb>2</tpAmb><verAplic>1.0.0</verAplic><dhEvento>2026-03-15T09:05:07-03:00</dhEvento>"
                  "<CNPJAutor>12345678000195</CNPJAutor>"
                  "<chNFSe>35503082212345678000195000000000000042603123456789</chNFSe>"
                  "<e101101><xDesc>Cancelamento de NFS-e</xDesc><cMotivo>9</cMotivo>"
                  "<xMotivo>Valor do serviço digitado errado</xMotivo></e101101>"
                  "</infPedReg></pedRegEvento>"));
}

// The identifier is "PRE", the 50-character key and the event type 101101:
// the 59 characters the official schema and the API accept.
TEST(EventoCancelamentoBuilder, IdentifierIsPreKeyAndEventTypeAndPassesTheSchema)
{
    const EventoCancelamentoBuilder builder(relogio());
    auto producao = dados();
    producao.ambiente = 1;
    for (const auto& d : {dados(), producao}) {
        const QString xml = builder.build(d);
        const QString id = QStringLiteral("PRE") + kChave + QStringLiteral("101101");
        EXPECT_EQ(id.size(), 59);
        EXPECT_TRUE(xml.contains(QStringLiteral("<infPedReg Id=\"") + id + QStringLiteral("\">")));
        EXPECT_TRUE(xml.contains(QStringLiteral("<tpAmb>%1</tpAmb>").arg(d.ambiente)));
        // Version 1.01, which both sets the environments validate accept.
        EXPECT_EQ(XsdValidator::pedRegEvento().report(xml), "");
        EXPECT_EQ(XsdValidator::pedRegEvento20260209().report(xml), "");
    }
}

// The reason goes out as typed: escaped where XML needs it, line breaks kept,
// and it reads back unchanged from the signed request, which verifies. (The
// official TSMotivo pattern admits only U+0020..U+00FF, so a reason with a line
// break is written as typed but is not schema-valid; that case skips the schema.)
TEST(EventoCancelamentoBuilder, ReasonIsEscapedAndSurvivesSigning)
{
    const EventoCancelamentoBuilder builder(relogio());
    const auto a1 = CertificateFactory::a1();
    const XmlSigner signer;
    struct Caso
    {
        QString motivo;
        QString escrito;
        bool dentroDoEsquema;
    };
    const Caso casos[] = {
        {QStringLiteral("Erro de R&D <urgente> no valor"),
         QStringLiteral("Erro de R&amp;D &lt;urgente&gt; no valor"), true},
        {QStringLiteral("Tomador errado: ação, côrte, ñ, \"citado\" e 'outro', 100% ½"),
         QStringLiteral("Tomador errado: ação, côrte, ñ, \"citado\" e 'outro', 100% ½"), true},
        {QStringLiteral("Primeira linha\nsegunda linha"), QStringLiteral("Primeira linha\nsegunda linha"),
         false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.escrito.toStdString());
        const QString xml = builder.build(dados(caso.motivo));
        EXPECT_TRUE(xml.contains(QStringLiteral("<xMotivo>") + caso.escrito + QStringLiteral("</xMotivo>")));
        const QString assinado = signer.signEvento(a1.cert.der(), a1.key.pkcs1Pem(), xml);
        EXPECT_EQ(motivoLido(assinado), caso.motivo);
        if (caso.dentroDoEsquema) {
            EXPECT_EQ(XsdValidator::pedRegEvento().report(assinado), "");
        }
        const XmlSignatureCheck check =
            XmlSignatureVerifier::verify(assinado, {a1.ca.pem()}, QStringLiteral("infPedReg"));
        EXPECT_TRUE(check.ok()) << qPrintable(check.output);
    }
}

TEST(EventoCancelamentoBuilder, TwoBuildsASecondApartDifferOnlyInDhEvento)
{
    auto clock = relogio();
    const EventoCancelamentoBuilder builder(clock);
    const QString primeiro = builder.build(dados());
    clock->set(clock->now().addSecs(1));
    QString segundo = builder.build(dados());
    EXPECT_NE(segundo, primeiro);
    segundo.replace(QStringLiteral("09:05:08-03:00"), QStringLiteral("09:05:07-03:00"));
    EXPECT_EQ(segundo, primeiro);
}
