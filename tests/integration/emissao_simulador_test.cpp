// The issuing workflows from end to end against sefin-sim: EmissaoService and
// CancelamentoService over a real SQLite file, key store, signer and note file
// store, with the national API answered by the real SefinClient and
// SefinService (through SefinApiNacional) over mutual TLS to the simulator,
// started once for the whole file as a child process. The simulator issues
// the NFS-e itself (numbers, figures, duplicates, events); its scenarios only
// inject the answers it would not give by itself.

#include "core/utils/SecretBytes.h"
#include "data/db/CodeSets.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/SefinApiNacional.h"
#include "support/CenarioWorkflow.h"
#include "support/QtPrinters.h"
#include "support/SimuladorSefin.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <ostream>

using namespace std::chrono_literals;

namespace {

const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString kMotivo = S("Valor do serviço informado com erro");

QString elemento(const QString& xml, const char* nome)
{
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(nome)));
    return re.match(xml).captured(1);
}

QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The simulator process, shared by the file's tests.
SimuladorSefin* simulador = nullptr;

struct Simulador
{
    static void cenario(const QJsonObject& c)
    {
        ASSERT_TRUE(simulador->cenario(c)) << QJsonDocument(c).toJson().toStdString();
    }
    static QJsonArray notas() { return simulador->notas(); }
    // No notes, scenarios or requests left by the test before.
    static bool limpar() { return simulador->limpar(); }
};

// The national API as the workflows meet it in the program: SefinApiNacional
// over the real client and service, pointed at the simulator by the
// environment. Scripted refusals and silences become the simulator's
// scenarios; an authorisation is the simulator's own answer.
class ApiSimulador final : public SefinApi,
                           public ApiRoteirizada,
                           public std::enable_shared_from_this<ApiSimulador>
{
public:
    explicit ApiSimulador(std::chrono::milliseconds tempoResposta = 30s) : m_tempo(tempoResposta) {}

    std::shared_ptr<SefinApi> sefinApi() override { return shared_from_this(); }

    void conectar(CertificadoService& certificados, const AppLogger& log) override
    {
        m_client = std::make_unique<SefinClient>(log, SefinClient::Timeouts{m_tempo, m_tempo, m_tempo});
        m_service = std::make_unique<SefinService>(*m_client, certificados, Clock::system(), log,
                                                   SefinService::Tempos{m_tempo, m_tempo});
        m_nacional = std::make_unique<SefinApiNacional>(*m_client, *m_service);
    }

    void roteiroEmissao(QList<RespostaEmissao> respostas) override
    {
        for (const RespostaEmissao& r : respostas) {
            if (r.falha) {
                Simulador::cenario(
                    {{QStringLiteral("operacao"), QStringLiteral("emissao")},
                     {QStringLiteral("tipo"), QStringLiteral("atraso")},
                     {QStringLiteral("atrasoMs"), static_cast<qint64>((m_tempo + 2s).count())}});
            } else if (!r.resultado->sucesso) {
                for (const SefinErro& erro : r.resultado->erros.value_or(QList<SefinErro>()))
                    Simulador::cenario({{QStringLiteral("operacao"), QStringLiteral("emissao")},
                                        {QStringLiteral("codigo"), erro.codigo}});
            }
        }
    }

    void roteiroCancelamento(QList<RespostaCancelamento> respostas) override
    {
        if (!respostas.isEmpty())
            ADD_FAILURE() << "o simulador registra o cancelamento por si";
    }

    QStringList dpsRecebidas() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_dps;
    }

    QList<PedidoCancelamento> cancelamentosRecebidos() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_cancelamentos;
    }

    bool estaConfiguradoPara(qint64 empresaId, qint64 ambiente, QByteArrayView certBytes) const override
    {
        return nacional().estaConfiguradoPara(empresaId, ambiente, certBytes);
    }

    void configurar(qint64 ambiente, const SecretBytes& certBytes, qint64 empresaId,
                    const SecretBytes& senha) override
    {
        nacional().configurar(ambiente, certBytes, empresaId, senha);
    }

    EmissaoResult emitir(const QString& xmlAssinado) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_dps << xmlAssinado;
        }
        return nacional().emitir(xmlAssinado);
    }

    SefinCancelamentoResult cancelar(qint64 ambiente, const QString& chaveAcesso, qint64 empresaId,
                                     const QString& motivo, const QString& xmlAssinado) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_cancelamentos << PedidoCancelamento{ambiente, chaveAcesso, empresaId, motivo, xmlAssinado};
        }
        return nacional().cancelar(ambiente, chaveAcesso, empresaId, motivo, xmlAssinado);
    }

    std::optional<QString> consultarDps(qint64 empresaId, qint64 ambiente, const QString& idDps) override
    {
        return nacional().consultarDps(empresaId, ambiente, idDps);
    }

    std::optional<NfseConsultada> consultarNfse(qint64 empresaId, qint64 ambiente,
                                                const QString& chaveAcesso) override
    {
        return nacional().consultarNfse(empresaId, ambiente, chaveAcesso);
    }

    std::optional<QString> consultarEvento(qint64 empresaId, qint64 ambiente, const QString& chaveAcesso,
                                           int tipoEvento, int sequencia) override
    {
        return nacional().consultarEvento(empresaId, ambiente, chaveAcesso, tipoEvento, sequencia);
    }

private:
    SefinApiNacional& nacional() const
    {
        if (!m_nacional)
            throw std::logic_error("ApiSimulador usada antes de conectar()");
        return *m_nacional;
    }

    std::chrono::milliseconds m_tempo;
    std::unique_ptr<SefinClient> m_client;
    std::unique_ptr<SefinService> m_service;
    std::unique_ptr<SefinApiNacional> m_nacional;
    mutable std::mutex m_mutex;
    QStringList m_dps;
    QList<PedidoCancelamento> m_cancelamentos;
};

class EmissaoSimuladorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { simulador = new SimuladorSefin; }

    static void TearDownTestSuite()
    {
        delete simulador;
        simulador = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(simulador, nullptr);
        ASSERT_TRUE(Simulador::limpar());
    }

    ~EmissaoSimuladorTest() override
    {
        if (HasFailure())
            std::cerr << "--- log\n" << c.log.tudo().toStdString() << '\n';
    }

    std::shared_ptr<ApiSimulador> api = std::make_shared<ApiSimulador>();
    CenarioWorkflow c{api};
};

} // namespace

TEST_F(EmissaoSimuladorTest, NoteIsAuthorisedWithTheNfseFiguresThenCancelledAndReplaced)
{
    const int segredosAntes = SecretBytes::vivos();
    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
    // The transport is configured and stays so, yet neither the certificate
    // file nor its password outlives the emission in any secret buffer.
    EXPECT_EQ(SecretBytes::vivos(), segredosAntes);
    const QJsonArray naApi = Simulador::notas();
    ASSERT_EQ(naApi.size(), 1);
    const QString chave = naApi[0].toObject().value(QStringLiteral("chaveAcesso")).toString();
    EXPECT_EQ(out.chaveAcesso, chave);

    const Nota nota = c.nota(1);
    EXPECT_EQ(nota.status, NotaStatus::Autorizada);
    EXPECT_EQ(nota.numeroDps, 1);
    EXPECT_EQ(nota.chaveAcesso, chave);
    // The API's own figures: the DPS carried no rate, so the base and the
    // municipality's 2 % can only come from the NFS-e.
    EXPECT_EQ(nota.issRetido, false);
    EXPECT_EQ(nota.baseIssCentavos, 150000);
    EXPECT_EQ(nota.aliquotaIssEscalada, 200);
    EXPECT_EQ(nota.issRetidoCentavos, 0);
    EXPECT_EQ(nota.valorLiquidoCentavos, 150000);
    EXPECT_EQ(c.contador(), 1);

    ASSERT_TRUE(nota.xmlDpsPath && nota.xmlNfsePath && nota.danfsePdfPath);
    EXPECT_EQ(QString::fromUtf8(ler(*nota.xmlDpsPath)), api->dpsRecebidas().value(0));
    const QString nfse = QString::fromUtf8(ler(*nota.xmlNfsePath));
    EXPECT_TRUE(nfse.contains(QStringLiteral("Id=\"NFS") + chave + QLatin1Char('"'))) << nfse.toStdString();
    EXPECT_EQ(elemento(nfse, "vISSQN"), QStringLiteral("30.00"));
    EXPECT_TRUE(ler(*nota.danfsePdfPath).startsWith("%PDF-"));

    const CancelamentoResult cancelado = c.cancelamento.cancelar(kMotivo, 1);
    EXPECT_EQ(cancelado, (CancelamentoResult{true, {}}));
    EXPECT_EQ(c.nota(1).status, NotaStatus::Cancelada);
    EXPECT_EQ(elemento(api->cancelamentosRecebidos().value(0).xmlAssinado, "xMotivo"), kMotivo);
    EXPECT_TRUE(Simulador::notas()[0].toObject().value(QStringLiteral("cancelada")).toBool());

    const std::optional<qint64> nova = c.cancelamento.substituir(1);
    ASSERT_EQ(nova, 2);
    const Nota rascunho = c.nota(2);
    EXPECT_EQ(rascunho.status, NotaStatus::Rascunho);
    EXPECT_EQ(rascunho.notaOriginalId, 1);
    EXPECT_EQ(rascunho.valorCentavos, 150000);
    EXPECT_EQ(rascunho.tomadorId, c.tomadorId);
    EXPECT_EQ(rascunho.chaveAcesso, std::nullopt);
    EXPECT_EQ(Simulador::notas().size(), 1); // a draft is not sent
}

// A company whose certificate names an alphanumeric CNPJ invoices a client
// with one: the NT 009 set of restricted production takes both, the access
// key carries the company's, and the note is authorised end to end.
TEST_F(EmissaoSimuladorTest, AlphanumericCnpjsAreInvoiced)
{
    auto apiAlfa = std::make_shared<ApiSimulador>();
    CenarioWorkflow alfa(apiAlfa, QStringLiteral("12ABC34501DE35"), QStringLiteral("ABC22333000177"));
    const EmissaoOutput out = alfa.emissao.emitir(alfa.entrada());

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString()
                             << alfa.log.tudo().toStdString();
    const QString dps = apiAlfa->dpsRecebidas().value(0);
    EXPECT_TRUE(dps.contains(QStringLiteral("<infDPS Id=\"DPS3550308212ABC34501DE35")));
    EXPECT_TRUE(dps.contains(QStringLiteral("<prest><CNPJ>12ABC34501DE35</CNPJ>")));
    EXPECT_TRUE(dps.contains(QStringLiteral("<toma><CNPJ>ABC22333000177</CNPJ>")));
    ASSERT_TRUE(out.chaveAcesso.has_value());
    EXPECT_TRUE(out.chaveAcesso->contains(QStringLiteral("12ABC34501DE35")))
        << out.chaveAcesso->toStdString();
    EXPECT_EQ(alfa.nota(1).status, NotaStatus::Autorizada);
}

// Another installation (new database and key store) of the same company
// starts again at number 1, which the API already issued: it refuses the
// DPS as a duplicate and the workflow moves on to the next number.
TEST_F(EmissaoSimuladorTest, NumberAlreadyUsedAtTheApiIsSkipped)
{
    ASSERT_TRUE(c.emissao.emitir(c.entrada()).sucesso);

    auto apiOutra = std::make_shared<ApiSimulador>();
    CenarioWorkflow outra(apiOutra);
    const EmissaoOutput out = outra.emissao.emitir(outra.entrada());

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString() << '\n'
                             << outra.log.tudo().toStdString();
    const QStringList dps = apiOutra->dpsRecebidas();
    ASSERT_EQ(dps.size(), 2);
    EXPECT_EQ(elemento(dps[0], "nDPS"), QStringLiteral("1"));
    EXPECT_EQ(elemento(dps[1], "nDPS"), QStringLiteral("2"));
    EXPECT_EQ(outra.nota(1).status, NotaStatus::Autorizada);
    EXPECT_EQ(outra.nota(1).numeroDps, 2);
    EXPECT_EQ(outra.contador(), 2);
    EXPECT_EQ(Simulador::notas().size(), 2);
}

TEST_F(EmissaoSimuladorTest, RefusalsTheWorkflowRecoversFrom)
{
    struct Caso
    {
        const char* nome;
        std::optional<bool> imExigida; // the company's flag before
        QString codigo;                // answered once, then the simulator issues
        QList<bool> inscricaoEnviada;  // per attempt
        std::optional<bool> imExigidaDepois;
        QList<std::chrono::milliseconds> esperas;
    };
    const QList<Caso> casos{
        {"E0008 uma vez", std::nullopt, QStringLiteral("E0008"), {true, true}, true, {1s}},
        {"E0120 tira a inscrição", std::nullopt, QStringLiteral("E0120"), {true, false}, false, {}},
        {"E0116 devolve a inscrição", false, QStringLiteral("E0116"), {false, true}, true, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ASSERT_TRUE(Simulador::limpar());
        auto apiCaso = std::make_shared<ApiSimulador>();
        CenarioWorkflow cenario(apiCaso);
        EmpresasCompanion e;
        e.inscricaoMunicipal = std::optional<QString>(QStringLiteral("1234567"));
        e.imExigidaMunicipio = caso.imExigida;
        cenario.ajustarEmpresa(e);
        cenario.api->roteiroEmissao({RespostaEmissao::rejeitada(QStringList{caso.codigo})});

        const EmissaoOutput out = cenario.emissao.emitir(cenario.entrada());

        EXPECT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString() << '\n'
                                 << cenario.log.tudo().toStdString();
        QList<bool> enviada;
        for (const QString& dps : apiCaso->dpsRecebidas()) {
            EXPECT_EQ(elemento(dps, "nDPS"), QStringLiteral("1"));
            enviada << dps.contains(QStringLiteral("<IM>1234567</IM>"));
        }
        EXPECT_EQ(enviada, caso.inscricaoEnviada);
        EXPECT_EQ(cenario.esperas, caso.esperas);
        EXPECT_EQ(cenario.nota(1).status, NotaStatus::Autorizada);
        EXPECT_EQ(cenario.empresa().imExigidaMunicipio, caso.imExigidaDepois);
        EXPECT_EQ(Simulador::notas().size(), 1);
    }
}

// The API accepts the DPS and the answer never reaches the program (held
// past the time-out, or the connection dropped): the program asks by the DPS
// id and stores the NFS-e the API issued, without a second DPS.
TEST_F(EmissaoSimuladorTest, AcceptedDpsWhoseAnswerIsLostEndsAutorizadaWithoutASecondDps)
{
    for (const char* tipo : {"aceitaEAtrasa", "aceitaEDerruba"}) {
        SCOPED_TRACE(tipo);
        ASSERT_TRUE(Simulador::limpar());
        // Time-outs long enough for a loaded machine's handshake, shorter
        // than the simulator's hold.
        auto apressada = std::make_shared<ApiSimulador>(10s);
        CenarioWorkflow cenario(apressada);
        Simulador::cenario({{QStringLiteral("operacao"), QStringLiteral("emissao")},
                            {QStringLiteral("tipo"), QLatin1String(tipo)},
                            {QStringLiteral("atrasoMs"), 25000}});

        const EmissaoOutput out = cenario.emissao.emitir(cenario.entrada());

        ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString() << '\n'
                                 << cenario.log.tudo().toStdString();
        const QJsonArray naApi = Simulador::notas();
        ASSERT_EQ(naApi.size(), 1);
        EXPECT_EQ(apressada->dpsRecebidas().size(), 1);
        const Nota n = cenario.nota(1);
        EXPECT_EQ(n.status, NotaStatus::Autorizada);
        EXPECT_EQ(n.chaveAcesso, naApi[0].toObject().value(QStringLiteral("chaveAcesso")).toString());
        EXPECT_EQ(out.numeroNfse, naApi[0].toObject().value(QStringLiteral("nNFSe")).toString());
        EXPECT_TRUE(n.xmlNfsePath && QFileInfo::exists(*n.xmlNfsePath));
        EXPECT_EQ(cenario.contador(), 1);
    }
}

// Another system of the company issued this DPS number first, for another
// service: the API answers E0014 and does hold an NFS-e under our DPS id, but
// not ours. It must not be adopted: the note takes the next number.
TEST_F(EmissaoSimuladorTest, NumberAnotherSystemUsedIsRenumberedNotAdopted)
{
    Simulador::cenario({{QStringLiteral("operacao"), QStringLiteral("emissao")},
                        {QStringLiteral("tipo"), QStringLiteral("numeroDeOutro")}});

    const EmissaoOutput out = c.emissao.emitir(c.entrada());

    ASSERT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
    const QStringList dps = api->dpsRecebidas();
    ASSERT_EQ(dps.size(), 2);
    EXPECT_EQ(elemento(dps[1], "nDPS"), QStringLiteral("2"));
    const QJsonArray naApi = Simulador::notas();
    ASSERT_EQ(naApi.size(), 2);
    EXPECT_EQ(c.nota(1).numeroDps, 2);
    EXPECT_EQ(c.nota(1).chaveAcesso, naApi[1].toObject().value(QStringLiteral("chaveAcesso")).toString());
    EXPECT_NE(c.nota(1).chaveAcesso, naApi[0].toObject().value(QStringLiteral("chaveAcesso")).toString());
}
