// The issuing workflows over the real transport: SefinClient and SefinService
// (through SefinApiNacional) talk mutual TLS to a local server that asks for
// the client certificate by renegotiating, as the national API does. The
// answers are the same scripts the unit tests play on the double.

#include "data/db/CodeSets.h"
#include "services/sefin/SefinService.h"
#include "support/ApiTlsLocal.h"
#include "support/CenarioWorkflow.h"
#include "support/QtPrinters.h"
#include "support/XmlSignatureVerifier.h"
#include "support/XsdValidator.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>
#include <ostream>

namespace {

// The initializer registers the environment before main runs, as googletest needs it before the
// tests start. Googletest takes ownership, so this pointer must not be deleted.
const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString nfseSimples()
{
    QFile f(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/nfsephp_nfse-signed-homolog_v1.00.xml"));
    // A fatal assertion can't be used in a function that returns a value. If the file can't be
    // opened, the failure is recorded and the text comes back empty.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

const QString kChave = QStringLiteral("15054862231305199000190000000000000225121645026250");
const QString kMotivo = S("Valor do serviço informado com erro");

// Finds the first element with exactly this tag, so one with a prefix or attributes doesn't match.
// The text stops at the next "<", entities stay undecoded, and no match gives an empty string:
// "<nDPS>2</nDPS>" gives "2".
QString elemento(const QString& xml, const char* nome)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(nome)));
    return re.match(xml).captured(1);
}

// Returns an empty string when the XML passes both checks, and otherwise the reason. Comparing the
// result with "" therefore prints the cause in the test's failure message.
std::string conformidade(const QString& xml, const CertificateFactory::A1& a1, bool evento)
{
    // An event has one schema, while the DPS schema is picked from the document's own tpAmb. A
    // missing tpAmb converts to 0.
    const std::string esquema = (evento ? XsdValidator::pedRegEvento()
                                        : XsdValidator::dpsDoAmbiente(elemento(xml, "tpAmb").toLongLong()))
                                    .report(xml);
    if (!esquema.empty())
        return "schema: " + esquema;
    // The signature is checked only once the schema accepts the XML, against the CA that comes
    // with the test certificate and for the element that carries the data.
    const XmlSignatureCheck check = XmlSignatureVerifier::verify(
        xml, {a1.ca.pem()}, evento ? QStringLiteral("infPedReg") : QStringLiteral("infDPS"));
    return check.ok() ? std::string() : "xmlsec1: " + check.output.toStdString();
}

class WorkflowsTlsTest : public ::testing::Test
{
protected:
    // Runs after the test body, when its failures are known and both members are still alive, so
    // the log and the server's errors are printed only for a failed test.
    ~WorkflowsTlsTest() override
    {
        if (HasFailure())
            std::cerr << "--- log\n"
                      << c.log.tudo().toStdString() << "\n--- falhas do servidor\n"
                      << api->falhasDoServidor().join(QLatin1Char('\n')).toStdString() << '\n';
    }

    QStringList alvos() const
    {
        QStringList lista;
        for (const auto& p : api->pedidos())
            lista << QString::fromLatin1(p.alvo);
        return lista;
    }

    // Must stay declared before the scenario, whose initializer copies this pointer. Both then
    // share one server, which the test scripts and inspects through its own pointer.
    std::shared_ptr<ApiTlsLocal> api = std::make_shared<ApiTlsLocal>();
    CenarioWorkflow c{api};
};

} // namespace

TEST_F(WorkflowsTlsTest, RoadOfOneNoteIssueCancelAndReplace)
{
    // One call to emitir uses both answers: E0014 on DPS number 1 makes the workflow send again
    // with number 2, which is authorized.
    api->roteiroEmissao({RespostaEmissao::rejeitada(QStringList{QStringLiteral("E0014")}),
                         RespostaEmissao::autorizada(nfseSimples(), kChave, QStringLiteral("2"))});
    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(out.chaveAcesso, kChave);
    EXPECT_EQ(out.numeroNfse, QStringLiteral("2"));
    const QStringList dps = api->dpsRecebidas();
    ASSERT_EQ(dps.size(), 2);
    EXPECT_EQ(elemento(dps[0], "nDPS"), QStringLiteral("1"));
    EXPECT_EQ(elemento(dps[1], "nDPS"), QStringLiteral("2"));
    EXPECT_EQ(conformidade(dps[1], c.a1, false), "");
    for (const auto& p : api->pedidos()) {
        EXPECT_EQ(p.clienteCn, S("EMPRESA TESTE LTDA:12345678000195"));
        EXPECT_TRUE(p.renegociacaoSegura);
    }
    // The two submissions belong to a single note, which keeps the number that was accepted.
    const Nota emitida = c.nota(1);
    EXPECT_EQ(emitida.status, NotaStatus::Autorizada);
    EXPECT_EQ(emitida.numeroDps, 2);
    EXPECT_EQ(emitida.chaveAcesso, kChave);
    EXPECT_EQ(emitida.baseIssCentavos, 23000);
    ASSERT_TRUE(emitida.danfsePdfPath.has_value());
    EXPECT_TRUE(QFileInfo::exists(*emitida.danfsePdfPath));
    // The counter holds the last number used, not the next one, which is why the replacement below
    // goes out as 3.
    EXPECT_EQ(c.contador(), 2);

    api->roteiroCancelamento({RespostaCancelamento::aceita()});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(c.cancelamento.cancelar(kMotivo, 1), (CancelamentoResult{true, {}}));
    EXPECT_EQ(c.nota(1).status, NotaStatus::Cancelada);
    EXPECT_EQ(alvos().last(), QStringLiteral("/SefinNacional/nfse/") + kChave + QStringLiteral("/eventos"));
    // On an empty list value(0) gives a default object, so a request that never arrived shows up
    // as failed checks instead of an out-of-range access.
    const PedidoCancelamento pedido = api->cancelamentosRecebidos().value(0);
    EXPECT_EQ(elemento(pedido.xmlAssinado, "xMotivo"), kMotivo);
    EXPECT_EQ(conformidade(pedido.xmlAssinado, c.a1, true), "");

    const std::optional<qint64> nova = c.cancelamento.substituir(1);
    // The replacement is a new note, and an empty optional also fails this comparison.
    ASSERT_EQ(nova, 2);
    // Keeping 48 of the key's 50 digits and adding two others gives a key of the right length that
    // differs from the first note's.
    api->roteiroEmissao({RespostaEmissao::autorizada(nfseSimples(), kChave.left(48) + QStringLiteral("99"),
                                                     QStringLiteral("3"))});
    EmissaoInput in = c.entrada();
    // With the id set, emitir issues the existing note 2 rather than creating another.
    in.notaId = nova;
    const EmissaoOutput substituta = c.emissao.emitir(in);
    EXPECT_TRUE(substituta.sucesso) << substituta.erros.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(elemento(api->dpsRecebidas().last(), "nDPS"), QStringLiteral("3"));
    EXPECT_EQ(c.nota(2).status, NotaStatus::Autorizada);
    EXPECT_EQ(c.nota(2).notaOriginalId, 1);
}

TEST_F(WorkflowsTlsTest, RefusalsAndSilenceOfTheApiRejectTheNote)
{
    struct Caso
    {
        const char* nome;
        RespostaEmissao resposta;
        QStringList erros;
    };
    // The list type is spelled out because rejeitada is overloaded, and a bare empty list would
    // fit both the codes and the errors.
    const Caso casos[] = {
        {"recusa com erros",
         RespostaEmissao::rejeitada(
             QList<SefinErro>{{QStringLiteral("E0312"), S("Código de tributação inválido")}}),
         {S("E0312: Código de tributação inválido")}},
        {"recusa sem erros",
         RespostaEmissao::rejeitada(QList<SefinErro>{}),
         {S("Erro desconhecido na emissão.")}},
        {"sem resposta",
         RespostaEmissao::semResposta(),
         {S("Erro de comunicação com o Sistema Nacional NFS-e.")}},
    };
    qint64 id = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        api->roteiroEmissao({caso.resposta});
        const EmissaoOutput out = c.emissao.emitir(c.entrada());
        // Each refused attempt leaves its own note and uses up a DPS number, so the third case
        // expects note 3 with number 3. Unlike E0014 in the test above, these answers are not
        // followed by a second submission.
        ++id;
        EXPECT_EQ(out.notaId, id);
        EXPECT_EQ(out.erros, caso.erros);
        EXPECT_EQ(c.nota(id).status, NotaStatus::Rejeitada);
        EXPECT_EQ(c.nota(id).numeroDps, id);
    }
}

TEST_F(WorkflowsTlsTest, EachRequestGoesToTheEnvironmentItBelongsTo)
{
    api->roteiroEmissao({RespostaEmissao::autorizada(nfseSimples(), kChave)});
    ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);

    // The company now works in production: its next note goes there...
    EmpresasCompanion producao;
    // This value reappears as tpAmb 1 in the next DPS.
    producao.ambienteAtivo = qint64{1};
    c.ajustarEmpresa(producao);
    api->roteiroEmissao({RespostaEmissao::autorizada(nfseSimples(), kChave.left(48) + QStringLiteral("77"))});
    ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);
    EXPECT_EQ(elemento(api->dpsRecebidas().last(), "tpAmb"), QStringLiteral("1"));

    // ...while the note issued in restricted production is cancelled there.
    api->roteiroCancelamento({RespostaCancelamento::aceita()});
    EXPECT_TRUE(c.cancelamento.cancelar(kMotivo, 1).sucesso);
    // Comparing the whole list also checks the order and that no further request was sent. Only
    // the second target has the production prefix, so the cancellation followed the note and not
    // the company's current setting.
    EXPECT_EQ(
        alvos(),
        (QStringList{QStringLiteral("/SefinNacional/nfse"), QStringLiteral("/producao/SefinNacional/nfse"),
                     QStringLiteral("/SefinNacional/nfse/") + kChave + QStringLiteral("/eventos")}));
}

TEST_F(WorkflowsTlsTest, CancellationRefusedOrUnansweredKeepsTheNoteAutorizada)
{
    api->roteiroEmissao({RespostaEmissao::autorizada(nfseSimples(), kChave)});
    ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);

    // Each call to cancelar takes one answer, in this order. The second attempt is possible
    // because the refusal leaves the note Autorizada.
    api->roteiroCancelamento(
        {RespostaCancelamento::recusada({{QStringLiteral("E0840"), S("Prazo de cancelamento expirado")}}),
         RespostaCancelamento::semResposta()});
    // A refused cancellation reports only the description, without the code, whereas a refused
    // emission reports "E0312: " before it.
    EXPECT_EQ(c.cancelamento.cancelar(kMotivo, 1),
              (CancelamentoResult{false, {S("Prazo de cancelamento expirado")}}));
    const CancelamentoResult silencio = c.cancelamento.cancelar(kMotivo, 1);
    EXPECT_FALSE(silencio.sucesso);
    ASSERT_EQ(silencio.mensagens.size(), 1);
    // Only the fixed beginning is compared, so the detail that follows it may vary.
    EXPECT_TRUE(silencio.mensagens[0].startsWith(S("Erro ao cancelar NFS-e. ")))
        << silencio.mensagens[0].toStdString();
    EXPECT_EQ(c.nota(1).status, NotaStatus::Autorizada);
}
