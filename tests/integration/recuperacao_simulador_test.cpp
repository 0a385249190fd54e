// The program killed on the road of a note, against sefin-sim over mutual
// TLS: the emission or the cancellation runs in a child process (this same
// test program, re-run as ProcessoFilho.Executa) that dies by SIGKILL at a
// chosen point; then a fresh process starts as the program does (the start-up
// pass, then the user sending the note again if it is still open) and the
// outcome is checked: exactly one NFS-e at the API for the service, the note
// holding it with its files, the counter never lower, and the database whole
// (PRAGMA integrity_check) after every kill. The real key store of the test
// session is shared by the processes, as it is by two runs of the program.

#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/SecureStore.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/certificates/SecureStorageService.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/CancelamentoService.h"
#include "services/workflows/EmissaoService.h"
#include "services/workflows/NumeroDpsService.h"
#include "services/workflows/ReconciliacaoService.h"
#include "services/workflows/SefinApiNacional.h"
#include "support/CenarioWorkflow.h"
#include "support/CertificateFactory.h"
#include "support/QtPrinters.h"
#include "support/SimuladorSefin.h"
#include "support/TempDir.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Registered during static initialisation, so it is in place before the tests run, in the parent
// and in the child alike, as both are this executable. GoogleTest owns the object and deletes it.
const auto* const kGrafico = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);

// The parent hands the folder and the action to the child through these two variables. Without an
// action the child's test skips itself, so a plain run of the whole program does nothing there.
const char* const kVariavelPasta = "FISCORA_TESTE_RECUPERACAO_PASTA";
const char* const kVariavelAcao = "FISCORA_TESTE_RECUPERACAO_ACAO";
const QString kMotivo = QString::fromUtf8("Valor do serviço informado com erro");

// The program's services over one folder (database and documents) and the
// session's key store, as the program builds them.
struct Programa
{
    // One wait, `tempo`, serves all the time limits of the client and of the service. The child
    // keeps the default of 30 s; the fixture passes 10 s so that a time-out comes sooner.
    explicit Programa(const QString& pasta, std::chrono::milliseconds tempo = 30s)
        : db(pasta + QStringLiteral("/fiscora.sqlite")),
          certificados(SecureStorageService(), certificadoMeta), numeros(notas),
          arquivos(DanfsePdfBuilder(), GetAppLogger::instance(), pasta + QStringLiteral("/documentos")),
          client(GetAppLogger::instance(), SefinClient::Timeouts{tempo, tempo, tempo}),
          service(client, certificados, Clock::system(), GetAppLogger::instance(),
                  SefinService::Tempos{tempo, tempo}),
          api(std::make_shared<SefinApiNacional>(client, service)),
          emissao(empresas, certificadoMeta, certificados, tomadores, notas, numeros, dpsBuilder, signer, api,
                  arquivos, atividades),
          cancelamento(notas, api, atividades, empresas, certificados, signer, eventoBuilder, arquivos),
          reconciliacao(notas, empresas, api, arquivos, atividades, &numeros)
    {
    }

    // Members are built in the order declared here, whatever the order of the initialiser list,
    // and destroyed in reverse. The database must stay first, the repositories before the services
    // that take them, and client and service before api.
    AppDatabase db;
    EmpresaRepo empresas{db};
    CertificadoMetaRepo certificadoMeta{db};
    TomadorRepo tomadores{db};
    NotaRepo notas{db};
    LogService atividades{db};
    CertificadoService certificados;
    NumeroDpsService numeros;
    DpsBuilder dpsBuilder;
    XmlSigner signer;
    EventoCancelamentoBuilder eventoBuilder;
    NotaArquivoService arquivos;
    SefinClient client;
    SefinService service;
    // Shared by emission, cancellation and reconciliation, so the three talk to the API through
    // the same client.
    std::shared_ptr<SefinApiNacional> api;
    EmissaoService emissao;
    CancelamentoService cancelamento;
    ReconciliacaoService reconciliacao;
};

// The same input serves the first emission and the sending again. Client 1 is the row SetUp
// inserts into the new database, the month is the current one, and 150000 centavos are R$
// 1.500,00.
EmissaoInput entrada()
{
    EmissaoInput in;
    in.tomadorId = 1;
    in.competencia = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    in.codigoNbs = QStringLiteral("115021000");
    in.codigoTribIss = QStringLiteral("010101");
    in.valorCentavos = 150000;
    in.descricaoServico = QStringLiteral("Desenvolvimento de sistemas");
    return in;
}

// Full name of the counter's entry in the key store, needed to remove it directly.
// SecureStorageService takes the key without the "numero_dps_" prefix, as contador() does.
// Environment 2 and series "1" must match the company made in SetUp, or another counter would be
// cleared.
QString chaveDoContador()
{
    return QStringLiteral("numero_dps_") +
           NumeroDpsService::chaveContador(2, CenarioWorkflow::kCnpj, QStringLiteral("1"));
}

// Turns the name after the colon of an action into a step. A name not in the table gives nullopt,
// which the child takes as "do not stop anywhere".
std::optional<EtapaEmissao> etapaDe(const QByteArray& nome)
{
    const std::pair<const char*, EtapaEmissao> etapas[] = {
        {"dpsRegistrada", EtapaEmissao::dpsRegistrada},
        {"respostaRecebida", EtapaEmissao::respostaRecebida},
        {"arquivosGravados", EtapaEmissao::arquivosGravados},
        {"notaAutorizada", EtapaEmissao::notaAutorizada},
    };
    for (const auto& [texto, etapa] : etapas)
        if (nome == texto)
            return etapa;
    return std::nullopt;
}

} // namespace

// The child's side: one action of the program, possibly cut short.
TEST(ProcessoFilho, Executa)
{
    const QByteArray acao = qgetenv(kVariavelAcao);
    if (acao.isEmpty())
        GTEST_SKIP() << "roda apenas como processo filho dos testes de recuperação";
    Programa p(QString::fromUtf8(qgetenv(kVariavelPasta)));
    if (acao.startsWith("emitir")) {
        // For "emitir:respostaRecebida" the colon is at 6 and mid(7) gives the step. For a plain
        // "emitir" indexOf gives -1, mid(0) gives "emitir" itself, no step has that name, and the
        // emission runs without an observer until the parent kills it.
        if (const std::optional<EtapaEmissao> etapa = etapaDe(acao.mid(acao.indexOf(':') + 1)))
            p.emissao.observarEtapas([alvo = *etapa](EtapaEmissao e) {
                // SIGKILL cannot be caught: no destructor runs and no open transaction is closed
                // in order, so the disk keeps just what had been written when the step was
                // reported.
                if (e == alvo)
                    std::raise(SIGKILL);
            });
        p.emissao.emitir(entrada());
    } else if (acao == "cancelar") {
        p.cancelamento.cancelar(kMotivo, 1);
    } else if (acao == "retomar") {
        // The program starts: the start-up pass, then the user sends again
        // whatever is still open.
        p.reconciliacao.reconciliarPendentes();
        const std::optional<Nota> nota = p.notas.obterPorId(1);
        if (nota && (nota->status == NotaStatus::Rejeitada || nota->status == NotaStatus::Enviando)) {
            EmissaoInput in = entrada();
            // Naming the note sends this same one again instead of creating a second.
            in.notaId = 1;
            const EmissaoOutput out = p.emissao.emitir(in);
            // A failed expectation makes the child exit with a non-zero code, which is how the
            // parent learns of it in rodarFilho.
            EXPECT_TRUE(out.sucesso) << out.erros.join(QLatin1Char('\n')).toStdString();
        }
    }
}

namespace {

class RecuperacaoSimuladorTest : public ::testing::Test
{
protected:
    // One simulator serves the whole suite; SetUp clears it, so notes and scenarios of one test do
    // not reach the next.
    static void SetUpTestSuite() { simulador = new SimuladorSefin; }
    static void TearDownTestSuite()
    {
        delete simulador;
        simulador = nullptr;
    }

    // Builds a new folder with one company, one client and the company's certificate, whose rows
    // are the first of their tables.
    void SetUp() override
    {
        simulador->limpar();
        pasta = std::make_unique<TempDir>();
        // The key store outlives the temporary folder, so a counter left by an earlier run that
        // was cut short has to go before the new database is used.
        SecureStore::platform()->remove(chaveDoContador());
        programa = std::make_unique<Programa>(pasta->path(), 10s);
        EmpresasCompanion e =
            EmpresasCompanion::insert(CenarioWorkflow::kCnpj, QStringLiteral("Empresa Teste Ltda"),
                                      CenarioWorkflow::kIbge, QStringLiteral("contato@empresa.com.br"));
        e.opcaoSimplesNacional = qint64{3};
        e.pTotTribSnEscalada = std::optional<qint64>(600);
        // Environment 2 and series "1" are also written into chaveDoContador() and contador();
        // change them together.
        e.ambienteAtivo = qint64{2};
        e.serieDps = QStringLiteral("1");
        empresaId = programa->empresas.criar(e).id;
        TomadoresCompanion t = TomadoresCompanion::insert(
            empresaId, CenarioWorkflow::kCnpjTomador, 2, QStringLiteral("Cliente & Filhos Ltda"),
            QStringLiteral("Avenida Rio Branco"), QStringLiteral("156"), QStringLiteral("Centro"),
            QStringLiteral("3304557"), QStringLiteral("20040002"), QStringLiteral("RJ"));
        programa->tomadores.inserir(t);
        const CertificateFactory::A1 a1 = CertificateFactory::a1();
        // The child imports nothing: it finds the certificate through the database in the folder
        // and the key store that both processes use.
        programa->certificados.importar(a1.pfx, CenarioWorkflow::kCnpj, empresaId, a1.senha);
    }

    // Only the key store needs cleaning by hand, since the database and the documents go with the
    // folder.
    void TearDown() override
    {
        programa->certificados.remover(empresaId);
        SecureStore::platform()->remove(chaveDoContador());
    }

    // Runs the child with `acao`; `matarQuando` (polled) makes this side kill
    // it. Answers whether it died by SIGKILL.
    bool rodarFilho(const QString& acao, const std::function<bool()>& matarQuando = {})
    {
        QProcess filho;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kVariavelPasta), pasta->path());
        env.insert(QString::fromLatin1(kVariavelAcao), acao);
        filho.setProcessEnvironment(env);
        // The child's output goes to the parent's console, so its failures show in the same log.
        filho.setProcessChannelMode(QProcess::ForwardedChannels);
        // Follows the Linux link to the running executable, so the child is this very build; the
        // filter restricts it to the one test that plays the child.
        filho.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                    {QStringLiteral("--gtest_filter=ProcessoFilho.Executa")});
        EXPECT_TRUE(filho.waitForStarted(10000));
        if (matarQuando) {
            // 600 polls 100 ms apart, about a minute of waiting besides the time the condition
            // itself takes.
            for (int i = 0; i < 600 && filho.state() == QProcess::Running && !matarQuando(); ++i)
                QThread::msleep(100);
            EXPECT_EQ(filho.state(), QProcess::Running) << "o filho terminou antes do ponto de parada";
            filho.kill();
        }
        EXPECT_TRUE(filho.waitForFinished(180000));
        // A child that ended by itself must have passed its own expectations. One that was killed
        // has no meaningful exit code, so none is checked.
        if (filho.exitStatus() == QProcess::NormalExit) {
            EXPECT_EQ(filho.exitCode(), 0) << acao.toStdString();
        }
        // On Unix QProcess reports an end by signal as CrashExit.
        return filho.exitStatus() == QProcess::CrashExit;
    }

    // SQLite answers the text "ok" for a whole database. A value that is not text becomes "?",
    // which fails the comparison in the caller.
    QString integridade()
    {
        const SqlValue v = programa->db.selectValue(QStringLiteral("PRAGMA integrity_check"));
        const auto* texto = std::get_if<QString>(&v);
        return texto ? *texto : QStringLiteral("?");
    }

    // A missing note is recorded as a failure and answered with a default one, so the caller can
    // go on without touching an empty optional.
    Nota nota(qint64 id = 1)
    {
        const std::optional<Nota> n = programa->notas.obterPorId(id);
        EXPECT_TRUE(n.has_value());
        return n.value_or(Nota{});
    }

    // Reads the counter from the key store, not from the database; nullopt when none was saved
    // yet.
    std::optional<qint64> contador()
    {
        return SecureStorageService().lerNumeroDps(
            NumeroDpsService::chaveContador(2, CenarioWorkflow::kCnpj, QStringLiteral("1")));
    }

    static bool existe(const std::optional<QString>& caminho)
    {
        return caminho && QFileInfo::exists(*caminho);
    }

    static inline SimuladorSefin* simulador = nullptr;
    // The folder is declared before the program so that it is destroyed after it, once the
    // database in it has been closed.
    std::unique_ptr<TempDir> pasta;
    std::unique_ptr<Programa> programa;
    qint64 empresaId = 0;
};

} // namespace

TEST_F(RecuperacaoSimuladorTest, KilledAtEachPointOfTheRoadTheNextStartEndsWithExactlyOneNfse)
{
    struct Caso
    {
        const char* nome;
        QString acao;
        bool esperaNaApi; // the child is killed from here once the API issued the NFS-e
    };
    // Four cases kill themselves at an observed step. No step is reported between writing the
    // request and reading the answer, so the second case carries no step name and is killed from
    // this side.
    const Caso casos[] = {
        {"antes do envio (nota em Enviando)", QStringLiteral("emitir:dpsRegistrada"), false},
        {"pedido escrito, resposta pendente", QStringLiteral("emitir"), true},
        {"201 lido", QStringLiteral("emitir:respostaRecebida"), false},
        {"arquivos gravados", QStringLiteral("emitir:arquivosGravados"), false},
        {"nota gravada", QStringLiteral("emitir:notaAutorizada"), false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // GoogleTest calls SetUp only once per test. The pair is repeated here so that each case
        // starts with a new folder, no counter and a cleared simulator; for the first case it only
        // repeats the work.
        TearDown();
        SetUp();
        std::function<bool()> matarQuando;
        if (caso.esperaNaApi) {
            // Accepted at once, the answer held far past the client's wait.
            ASSERT_TRUE(simulador->cenario({{QStringLiteral("operacao"), QStringLiteral("emissao")},
                                            {QStringLiteral("tipo"), QStringLiteral("aceitaEAtrasa")}}));
            // An NFS-e in the simulator's list proves the request was accepted, while the held
            // answer keeps the child from having read it.
            matarQuando = [] { return !simulador->notas().isEmpty(); };
        }

        EXPECT_TRUE(rodarFilho(caso.acao, matarQuando));
        EXPECT_EQ(integridade(), QStringLiteral("ok"));
        // Taken between the kill and the restart, because the resumed child may raise it.
        const std::optional<qint64> contadorAntes = contador();

        // False means the child ended by itself with exit code 0, not by a signal.
        EXPECT_FALSE(rodarFilho(QStringLiteral("retomar")));
        EXPECT_EQ(integridade(), QStringLiteral("ok"));

        const QJsonArray naApi = simulador->notas();
        // Two would mean the service was billed twice, none that the note never got through.
        ASSERT_EQ(naApi.size(), 1);
        const QString chave = naApi[0].toObject().value(QStringLiteral("chaveAcesso")).toString();
        const Nota n = nota();
        EXPECT_EQ(n.status, NotaStatus::Autorizada);
        EXPECT_EQ(n.chaveAcesso, chave);
        EXPECT_EQ(n.idDps, naApi[0].toObject().value(QStringLiteral("idDps")).toString());
        ASSERT_TRUE(existe(n.xmlNfsePath) && existe(n.xmlDpsPath) && existe(n.danfsePdfPath));
        QFile nfse(*n.xmlNfsePath);
        ASSERT_TRUE(nfse.open(QIODevice::ReadOnly));
        // The file on disk must be the NFS-e of this very key, not just some file at the right
        // path.
        EXPECT_TRUE(nfse.readAll().contains((QStringLiteral("NFS") + chave).toUtf8()));
        // The counter may not fall below its value at the kill nor below the note's own number:
        // with 1 before and a note numbered 1, a counter of 1 passes and a lost one, read as 0,
        // fails.
        EXPECT_GE(contador().value_or(0), std::max<qint64>(contadorAntes.value_or(0), n.numeroDps));
    }
}

TEST_F(RecuperacaoSimuladorTest, CancellationKilledMidWayEndsCanceladaWithItsEvent)
{
    const EmissaoOutput emitida = programa->emissao.emitir(entrada());
    ASSERT_TRUE(emitida.sucesso) << emitida.erros.join(QLatin1Char('\n')).toStdString();
    // Set after the emission and only for events, so the note above is authorised in the ordinary
    // way.
    ASSERT_TRUE(simulador->cenario({{QStringLiteral("operacao"), QStringLiteral("evento")},
                                    {QStringLiteral("tipo"), QStringLiteral("aceitaEAtrasa")}}));

    EXPECT_TRUE(rodarFilho(QStringLiteral("cancelar"), [] {
        const QJsonArray notas = simulador->notas();
        return !notas.isEmpty() && notas[0].toObject().value(QStringLiteral("cancelada")).toBool();
    }));
    EXPECT_EQ(integridade(), QStringLiteral("ok"));
    // This is the gap under test: the API already has the cancellation while the local note still
    // reads Autorizada.
    EXPECT_EQ(nota().status, NotaStatus::Autorizada);

    // The start-up pass alone has to close the gap: the child's second part sends only notes in
    // Rejeitada or Enviando.
    EXPECT_FALSE(rodarFilho(QStringLiteral("retomar")));

    EXPECT_EQ(integridade(), QStringLiteral("ok"));
    EXPECT_EQ(nota().status, NotaStatus::Cancelada);
    const QList<NotaEvento> eventos = programa->notas.eventos(1);
    ASSERT_EQ(eventos.size(), 1);
    EXPECT_EQ(eventos[0].status, EventoStatus::Registrado);
    ASSERT_TRUE(existe(eventos[0].xmlEventoPath));
    EXPECT_EQ(QFileInfo(*eventos[0].xmlEventoPath).fileName(), NotaArquivoService::nomeCancelamento());
}

TEST_F(RecuperacaoSimuladorTest, CancellationRegisteredAfterTheTimeOutIsFoundThroughE0840)
{
    ASSERT_TRUE(programa->emissao.emitir(entrada()).sucesso);
    // Processed only after the client gave up (10 s): the immediate question
    // finds nothing, the retry meets E0840.
    ASSERT_TRUE(simulador->cenario({{QStringLiteral("operacao"), QStringLiteral("evento")},
                                    {QStringLiteral("tipo"), QStringLiteral("atraso")},
                                    {QStringLiteral("atrasoMs"), 16000}}));

    const CancelamentoResult primeira = programa->cancelamento.cancelar(kMotivo, 1);
    EXPECT_FALSE(primeira.sucesso);
    EXPECT_EQ(nota().status, NotaStatus::Autorizada);
    // Waits up to about 30 s for the simulator to process the late event. Without this the second
    // attempt could arrive first and would not be refused as a repeated one.
    for (int i = 0; i < 300 && !simulador->notas()[0].toObject().value(QStringLiteral("cancelada")).toBool();
         ++i)
        QThread::msleep(100);

    const CancelamentoResult segunda = programa->cancelamento.cancelar(kMotivo, 1);

    // The refusal of a repeated event counts as success, with no errors to show the user.
    EXPECT_EQ(segunda, (CancelamentoResult{true, {}}));
    EXPECT_EQ(nota().status, NotaStatus::Cancelada);
    // Success alone would not tell which way was taken, so the request log must hold a post to
    // "/eventos" answered with 400.
    bool e0840 = false;
    for (const QJsonValue& p : simulador->pedidos())
        e0840 =
            e0840 ||
            (p.toObject().value(QStringLiteral("caminho")).toString().endsWith(QStringLiteral("/eventos")) &&
             p.toObject().value(QStringLiteral("status")).toInt() == 400);
    EXPECT_TRUE(e0840);
    const QList<NotaEvento> eventos = programa->notas.eventos(1);
    // The number of rows is left open, as there were two attempts; the last one must be registered
    // and have its file.
    ASSERT_FALSE(eventos.isEmpty());
    EXPECT_EQ(eventos.last().status, EventoStatus::Registrado);
    EXPECT_TRUE(existe(eventos.last().xmlEventoPath));
}

TEST_F(RecuperacaoSimuladorTest, QueriesByDpsIdKeyAndEventOverMutualTls)
{
    ASSERT_TRUE(programa->emissao.emitir(entrada()).sucesso);
    const Nota n = nota();
    ASSERT_TRUE(n.idDps && n.chaveAcesso);
    SefinService& api = programa->service;
    // An id of the same form that was never sent: the first 44 characters are kept and the last of
    // the 45 becomes 9. It differs from the real id as long as the note's number does not end in
    // 9.
    const QString outraDps = n.idDps->left(44) + QStringLiteral("9");

    EXPECT_EQ(api.consultarDps(empresaId, 2, *n.idDps), n.chaveAcesso);
    EXPECT_TRUE(api.dpsEmitida(empresaId, 2, *n.idDps));
    // An unknown id is an ordinary answer, nullopt or false, while the malformed one below is
    // refused with an exception; callers can tell "not issued" from "could not ask".
    EXPECT_EQ(api.consultarDps(empresaId, 2, outraDps), std::nullopt);
    EXPECT_FALSE(api.dpsEmitida(empresaId, 2, outraDps));
    const std::optional<NfseConsultada> nfse = api.consultarNfse(empresaId, 2, *n.chaveAcesso);
    ASSERT_TRUE(nfse);
    EXPECT_TRUE(nfse->xmlNfse.contains(QStringLiteral("NFS") + *n.chaveAcesso));
    // The same question is asked before and after the cancellation, so the later answer can only
    // come from the event registered in between.
    EXPECT_EQ(api.consultarEvento(empresaId, 2, *n.chaveAcesso, 101101, 1), std::nullopt);
    EXPECT_THROW(api.consultarDps(empresaId, 2, QStringLiteral("DPS-malformado")), NetworkException);

    ASSERT_TRUE(programa->cancelamento.cancelar(kMotivo, 1).sucesso);
    const std::optional<QString> evento = api.consultarEvento(empresaId, 2, *n.chaveAcesso, 101101, 1);
    ASSERT_TRUE(evento);
    EXPECT_TRUE(evento->contains(*n.chaveAcesso));
}
