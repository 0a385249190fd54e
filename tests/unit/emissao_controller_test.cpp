// The emission screen's controller without widgets: a real SQLite file, the
// real repositories, file store and emission workflow (EmissaoService), with
// the national API answered by the scripted double.

#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/ServicoRepo.h"
#include "platform/QueuedFileChooser.h"
#include "support/CenarioWorkflow.h"
#include "support/QtPrinters.h"
#include "support/SefinApiFake.h"
#include "support/Wait.h"
#include "ui/pages/emissao/EmissaoController.h"

#include <QDate>
#include <QFile>
#include <QSemaphore>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs before main, so the environment is registered before RUN_ALL_TESTS starts. GoogleTest owns
// and deletes the object, so nothing here may delete this pointer.
const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new AmbienteGrafico);

// Decodes the accented literals of this file as UTF-8. QLatin1String would read the two bytes of
// an accented letter as two characters, and the comparisons with the controller's messages would
// fail.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Uses EXPECT and not ASSERT because GoogleTest's fatal checks need a function that returns void.
// A file that cannot be opened therefore marks the test as failed and yields an empty string.
QString amostra(const char* nome)
{
    QFile f(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/") + QLatin1String(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return QString::fromUtf8(f.readAll());
}

// Goes with the sample that autorizada() answers with: the export test looks for these digits
// inside the copied XML, so key and sample must be changed together.
const QString kChave = QStringLiteral("15054862231305199000190000000000000225121645026250");

RespostaEmissao autorizada()
{
    return RespostaEmissao::autorizada(amostra("nfsephp_nfse-signed-homolog_v1.00.xml"), kChave,
                                       QStringLiteral("2"));
}

// Something the test owns, handed over as the registry would hand it.
template <class T> std::shared_ptr<T> emprestado(T& objeto)
{
    // The aliasing constructor with an empty owner gives a pointer that counts no references and
    // deletes nothing. The object must therefore outlive each copy handed out, which is why the
    // fixture drops the controller before its own members go.
    return std::shared_ptr<T>(std::shared_ptr<void>(), &objeto);
}

// A test calls abrir() once the rows it needs are stored, then preencher() for a form that passes
// the checks, scripts the API's answer, and calls emitir(). The controller works on objects
// borrowed from the fixture, so it must be gone, with its background tasks, before they are
// destroyed.
class EmissaoControllerTest : public ::testing::Test
{
protected:
    EmissaoControllerTest()
    {
        // The chooser is installed through a static call, so it would outlast this fixture if the
        // destructor did not take it out again.
        FileChooser::setPlatform(chooser);
        // Stored before a test calls abrir(), whose default of one registered service counts this
        // row. The 120000 centavos are the 1 200,00 that a selected service puts in the form.
        servico = novoServico(QStringLiteral("Consultoria em TI"), QStringLiteral("115021000"),
                              QStringLiteral("010101"), 120000);
    }

    ~EmissaoControllerTest() override
    {
        // Dropped before the wait, so the closed screen cannot start further tasks once the
        // running ones have been waited for. The reset does nothing when a test has already closed
        // the screen itself.
        controller.reset();
        // No worker may outlive the database it uses.
        esperarTarefas();
        FileChooser::setPlatform(nullptr);
    }

    // Opens the screen and returns once its lists are loaded. The count must match the services
    // stored so far, so a test that adds one passes 2. A failed ASSERT ends this helper but not
    // the test that called it.
    void abrir(std::optional<qint64> nota = std::nullopt, int servicosCadastrados = 1)
    {
        controller = std::make_shared<EmissaoController>(
            emprestado(c.emissao), emprestado(c.empresas), emprestado(c.arquivos), emprestado(c.notas),
            emprestado(servicos), emprestado(c.tomadores), Clock::system(), c.log);
        // With an id the controller also loads that note into the form; with std::nullopt it
        // starts an empty one. The wait below covers the two lists and not the note, so tests that
        // pass an id wait for its fields themselves.
        controller->onInit(nota);
        ASSERT_TRUE(waitUntil([&] {
            return controller->tomadorSelection().tomadores.get().size() == 1 &&
                   controller->servicoSelection().servicos.get().size() == servicosCadastrados;
        }));
    }

    // Inserts the row and reads it back, so the returned object carries the id given by the
    // database, which the selection is compared by. A value of 0 stands for a service without a
    // default value.
    Servico novoServico(const QString& descricao, const QString& nbs, const QString& tribIss, qint64 valor)
    {
        ServicosCompanion s = ServicosCompanion::insert(c.empresaId, descricao, nbs, tribIss);
        s.valorPadraoCentavos = valor;
        return servicos.obterPorId(servicos.inserir(s)).value();
    }

    Tomadore tomador() { return c.tomadores.obterPorId(c.tomadorId).value(); }

    // Everything the form needs for a valid emission of 1 200,00.
    void preencher()
    {
        // Choosing the service brings its two codes, its 120000 centavos and, as the description
        // is still empty, its own text. The last line then replaces that text, so tests can tell
        // the typed description from the service's.
        controller->tomadorSelection().selecionar(tomador());
        controller->selecionarServico(servico);
        controller->descricao.set(QStringLiteral("Consultoria de dezembro"));
    }

    // Presses the button and waits for the workflow's answer.
    void emitir()
    {
        controller->emitir();
        // A refusal by the form's own checks leaves emitindo false, so the wait ends at once. The
        // end of the wait says nothing about success: callers look at emitida and erro.
        ASSERT_TRUE(waitUntil([&] { return !controller->emitindo.get(); }, 20000));
    }

    std::shared_ptr<QueuedFileChooser> chooser = std::make_shared<QueuedFileChooser>();
    std::shared_ptr<SefinApiFake> api = std::make_shared<SefinApiFake>();
    // Members are initialised in the order of declaration: api must exist before the scenario
    // takes it, and the scenario before servicos takes its database. Moving these lines would hand
    // over objects that are not built yet.
    CenarioWorkflow c{api};
    ServicoRepo servicos{c.db};
    Servico servico;
    // Null until abrir() runs. It is declared last, so even without the explicit reset it would be
    // destroyed before the objects it borrows.
    std::shared_ptr<EmissaoController> controller;
};

struct Verificacao
{
    const char* caso;
    // Runs on a form that preencher() has just made valid, so the one thing it spoils decides
    // which check answers.
    std::function<void(EmissaoController&, CenarioWorkflow&)> estragar;
    QString erro;
    QString log; // empty: the check writes no line of its own
};

TEST_F(EmissaoControllerTest, EachCheckStopsTheEmissionWithItsMessageAndSendsNothing)
{
    const QList<Verificacao> casos = {
        {"sem tomador", [](EmissaoController& e, CenarioWorkflow&) { e.tomadorSelection().limpar(); },
         S("Selecione um tomador."), S("[EmissaoCtrl] validação falhou: sem tomador")},
        {"sem competência", [](EmissaoController& e, CenarioWorkflow&) { e.competencia.set({}); },
         S("Informe a competência."), S("[EmissaoCtrl] validação falhou: sem competência")},
        {"valor zero", [](EmissaoController& e, CenarioWorkflow&) { e.valorCentavos.set(0); },
         S("Informe um valor válido."), S("[EmissaoCtrl] validação falhou: valor <= 0")},
        // Codes typed in by a loaded note are not a chosen service.
        {"sem serviço escolhido",
         [](EmissaoController& e, CenarioWorkflow&) { e.servicoSelection().limpar(); },
         S("Selecione um serviço."), S("[EmissaoCtrl] validação falhou: sem serviço selecionado")},
        {"serviço sem NBS", [](EmissaoController& e, CenarioWorkflow&) { e.codigoNbs.set({}); },
         S("Selecione um serviço."), S("[EmissaoCtrl] validação falhou: sem serviço selecionado")},
        {"retenção sem alíquota",
         [](EmissaoController& e, CenarioWorkflow&) { e.alterarRetencaoIss(true); },
         S("Informe uma alíquota de ISS para a retenção."),
         {}},
        {"retenção com alíquota fora da faixa",
         [](EmissaoController& e, CenarioWorkflow&) {
             e.alterarRetencaoIss(true);
             // Read as 501, one step above the upper limit of 500, so the range message is
             // expected and not the one for a missing rate.
             e.atualizarAliquotaIss(QStringLiteral("5,01"));
         },
         S("Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção."),
         {}},
        {"retenção de empresa que não é ME/EPP optante",
         [](EmissaoController& e, CenarioWorkflow&) {
             e.alterarRetencaoIss(true);
             e.atualizarAliquotaIss(QStringLiteral("2"));
             // The rate typed above is inside the range, so the change from 3 to 1 is what leads
             // to the refusal.
             e.opcaoSimplesNacional.set(1);
         },
         S("Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional."),
         {}},
    };
    abrir();
    for (const Verificacao& caso : casos) {
        SCOPED_TRACE(caso.caso);
        controller->limpar();
        // The cases share one controller, and limpar() does not restore everything. The
        // competência survives it, and the second case blanks that field, so without these two
        // lines later cases could stop at the missing month instead of their own check.
        controller->opcaoSimplesNacional.set(3);
        controller->competencia.set(QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
        preencher();
        caso.estragar(*controller, c);
        // Emptied after the form is spoiled, so the lines compared below come from the press of
        // the button alone.
        c.log.limpar();

        controller->emitir();

        // Refused at once, before anything reaches a pool.
        EXPECT_FALSE(controller->emitindo.get());
        EXPECT_EQ(controller->erro.get(), caso.erro);
        EXPECT_FALSE(controller->emitida.get());
        QStringList esperado{S("[EmissaoCtrl] emitir iniciado")};
        if (!caso.log.isEmpty())
            esperado << caso.log;
        EXPECT_EQ(c.log.comecandoCom(QStringLiteral("[EmissaoCtrl]")), esperado);
    }
    // An emission started by mistake could still be on its way in a pool. Counting notes and DPS
    // before the tasks end could miss it.
    esperarTarefas();
    EXPECT_EQ(c.contarNotas(), 0);
    EXPECT_TRUE(api->dpsRecebidas().isEmpty());
}

TEST_F(EmissaoControllerTest, ASecondPressWhileEmittingIsIgnoredAndTheSuccessCarriesTheKey)
{
    abrir();
    preencher();
    // Spaces alone count as blank: the stored note is expected to have no remarks at all, not
    // three spaces.
    controller->observacoes.set(QStringLiteral("   "));
    // The API holds its answer until the test has pressed again.
    QSemaphore segundaVez;
    // The semaphore starts with no permits, so the API call blocks and emitindo stays true through
    // the second press, however fast the machine is. The hook holds a reference to it, so the
    // emission must end before the test returns.
    api->aoEmitir([&] { segundaVez.acquire(); });
    api->roteiroEmissao({autorizada()});

    controller->emitir();
    ASSERT_TRUE(controller->emitindo.get());
    controller->emitir();
    segundaVez.release();
    ASSERT_TRUE(waitUntil([&] { return !controller->emitindo.get(); }, 20000));

    // One document received shows that the ignored press did not queue a second emission for
    // later.
    EXPECT_EQ(api->dpsRecebidas().size(), 1);
    EXPECT_EQ(c.log.comecandoCom(QStringLiteral("[EmissaoCtrl] emitir ignorado")),
              QStringList{S("[EmissaoCtrl] emitir ignorado: já emitindo (double-submit guard)")});
    ASSERT_TRUE(controller->emitida.get()) << controller->erro.get().toStdString();
    EXPECT_EQ(controller->chaveAcesso.get(), kChave);
    ASSERT_TRUE(controller->notaIdEmitida.get().has_value());
    const Nota nota = c.nota(*controller->notaIdEmitida.get());
    EXPECT_EQ(nota.status, NotaStatus::Autorizada);
    EXPECT_EQ(nota.valorCentavos, 120000);
    EXPECT_EQ(nota.descricaoServico, QStringLiteral("Consultoria de dezembro"));
    // Blank remarks are not sent.
    EXPECT_EQ(nota.observacoes, std::nullopt);

    // "Emitir nova nota": an empty form that keeps the competência typed before.
    controller->competencia.set(QStringLiteral("2026-01"));
    controller->limpar();
    EXPECT_FALSE(controller->emitida.get());
    EXPECT_EQ(controller->competencia.get(), QStringLiteral("2026-01"));
    EXPECT_EQ(controller->tomadorSelection().tomadorId.get(), std::nullopt);
    EXPECT_EQ(controller->servicoSelection().servicoId.get(), std::nullopt);
    EXPECT_EQ(controller->valorCentavos.get(), 0);
    EXPECT_EQ(controller->descricao.get(), QString());
    EXPECT_EQ(controller->notaIdEmitida.get(), std::nullopt);
}

TEST_F(EmissaoControllerTest, AScreenClosedWhileTheApiAnswersDropsTheAnswerAndTheNoteIsStillStored)
{
    abrir();
    preencher();
    QSemaphore fechada;
    api->aoEmitir([&] { fechada.acquire(); });
    api->roteiroEmissao({autorizada()});

    controller->emitir();
    ASSERT_TRUE(controller->emitindo.get());
    // Gives up the test's reference while the worker is still held inside the API call, which is
    // what closing the screen does.
    controller.reset();
    fechada.release();
    esperarTarefas();
    // Delivers what the finished worker posted to this thread. Without it, an answer that reaches
    // a controller already gone would not be noticed in this test.
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(api->dpsRecebidas().size(), 1);
    // The screen is gone, so the database is asked directly. This is the first note of a new
    // database, hence id 1.
    EXPECT_EQ(c.nota(1).status, NotaStatus::Autorizada);
}

TEST_F(EmissaoControllerTest, ARefusalShowsTheWorkflowsMessagesOneALine)
{
    abrir();
    preencher();
    api->roteiroEmissao(
        {RespostaEmissao::rejeitada(QStringList{QStringLiteral("E0300"), QStringLiteral("E0301")})});

    emitir();

    EXPECT_FALSE(controller->emitida.get());
    // Two refusal codes must give two lines. The checks below read them with value(), which
    // returns an empty string for a missing line, so a wrong count fails the test instead of
    // stopping the program.
    const QStringList linhas = controller->erro.get().split(QLatin1Char('\n'));
    EXPECT_EQ(linhas.size(), 2) << controller->erro.get().toStdString();
    EXPECT_TRUE(linhas.value(0).contains(QStringLiteral("E0300"))) << linhas.value(0).toStdString();
    EXPECT_TRUE(linhas.value(1).contains(QStringLiteral("E0301"))) << linhas.value(1).toStdString();
    EXPECT_EQ(c.nota(1).status, NotaStatus::Rejeitada);
}

struct CasoAliquota
{
    const char* texto;
    // The rate in hundredths of a percent, 2,5 being 250. Empty when the text gives no rate, which
    // is not the same as a rate out of range.
    std::optional<int> escalada;
    bool valida;
    std::optional<IssRetentionPreview> previa; // over 1 000,00
};

TEST_F(EmissaoControllerTest, TheRateIsParsedCheckedAndPreviewedAsTyped)
{
    // 1,5 and 5,01 are still read, as 150 and 501, but lie outside 180 to 500; 10, 2,555 and abc
    // give no rate at all. Both kinds end without a preview and with the same message. For a valid
    // row, 250 over 100000 centavos withholds 2500 and leaves 97500.
    const QList<CasoAliquota> casos = {
        {"2,5", 250, true, IssRetentionPreview{2500, 97500}},
        {"1,8", 180, true, IssRetentionPreview{1800, 98200}},
        {"5", 500, true, IssRetentionPreview{5000, 95000}},
        {"10", std::nullopt, false, std::nullopt},
        {"1,5", 150, false, std::nullopt},
        {"5,01", 501, false, std::nullopt},
        {"2,555", std::nullopt, false, std::nullopt},
        {"abc", std::nullopt, false, std::nullopt},
    };
    const QString mensagem = S("Informe uma alíquota entre 1,80% e 5,00%, com até duas casas decimais.");
    abrir();
    controller->valorCentavos.set(100000);
    // Preview and check exist while retention is on; the end of this test shows both answering
    // std::nullopt once it is off.
    controller->alterarRetencaoIss(true);
    for (const CasoAliquota& caso : casos) {
        SCOPED_TRACE(caso.texto);
        controller->atualizarAliquotaIss(QString::fromUtf8(caso.texto));
        // The text stays as typed even when it gives no rate, so the field is not rewritten under
        // the user's hands.
        EXPECT_EQ(controller->aliquotaIssTexto.get(), QString::fromUtf8(caso.texto));
        EXPECT_EQ(controller->aliquotaIssEscalada.get(), caso.escalada);
        EXPECT_EQ(controller->aliquotaIssValida(), caso.valida);
        EXPECT_EQ(controller->previaIss(), caso.previa);
        EXPECT_EQ(controller->validarAliquota(),
                  caso.valida ? std::nullopt : std::optional<QString>(mensagem));
    }

    // Switching retention off forgets the rate: no preview, no check.
    controller->atualizarAliquotaIss(QStringLiteral("2,5"));
    controller->alterarRetencaoIss(false);
    EXPECT_EQ(controller->aliquotaIssEscalada.get(), std::nullopt);
    EXPECT_EQ(controller->aliquotaIssTexto.get(), QString());
    EXPECT_EQ(controller->previaIss(), std::nullopt);
    EXPECT_EQ(controller->validarAliquota(), std::nullopt);

    EXPECT_EQ(EmissaoController::aliquotaIssMinTexto(), QStringLiteral("1,80%"));
    // Formats from hundredths with two decimals and a comma, without the percent sign that
    // aliquotaIssMinTexto() adds. No rate gives an empty text, not 0,00.
    EXPECT_EQ(EmissaoController::formatarAliquota(250), QStringLiteral("2,50"));
    EXPECT_EQ(EmissaoController::formatarAliquota(500), QStringLiteral("5,00"));
    EXPECT_EQ(EmissaoController::formatarAliquota(std::nullopt), QString());
}

TEST_F(EmissaoControllerTest, ChoosingAServiceKeepsATypedDescriptionAndAValueWhenItHasNone)
{
    // Stored before the screen opens, so abrir() has to wait for two services. Its value of 0 is
    // what keeps the typed value in place later.
    const Servico semValor =
        novoServico(QStringLiteral("Suporte"), QStringLiteral("115022000"), QStringLiteral("010102"), 0);
    abrir(std::nullopt, 2);

    // An empty description takes the service's.
    controller->selecionarServico(servico);
    EXPECT_EQ(controller->descricao.get(), QStringLiteral("Consultoria em TI"));
    EXPECT_EQ(controller->valorCentavos.get(), 120000);

    // A typed one stays; the codes follow the service; a service without a
    // default value leaves the value typed.
    controller->descricao.set(QStringLiteral("Suporte remoto em dezembro"));
    // Differs from the first service's 120000, so the final check can tell a kept value from one
    // left by the earlier choice.
    controller->valorCentavos.set(33300);
    controller->selecionarServico(semValor);
    EXPECT_EQ(controller->servicoSelection().servicoId.get(), semValor.id);
    EXPECT_EQ(controller->descricao.get(), QStringLiteral("Suporte remoto em dezembro"));
    EXPECT_EQ(controller->codigoNbs.get(), QStringLiteral("115022000"));
    EXPECT_EQ(controller->codigoTribIss.get(), QStringLiteral("010102"));
    EXPECT_EQ(controller->valorCentavos.get(), 33300);
}

TEST_F(EmissaoControllerTest, AStoredNoteIsLoadedForANewAttemptAndSentAsThatNote)
{
    // A note refused before, with retention and every optional field.
    EmissaoInput anterior = c.entrada();
    // Last month, so a form that merely holds the current month would not pass the comparison
    // after loading.
    anterior.competencia = QDate::currentDate().addMonths(-1).toString(QStringLiteral("yyyy-MM"));
    anterior.observacoes = QStringLiteral("Pedido 42");
    anterior.codigoMunicipioIbgePrestacao = QStringLiteral("3304557");
    anterior.issRetido = true;
    anterior.aliquotaIssEscalada = 250;
    api->roteiroEmissao({RespostaEmissao::rejeitada(QStringList{QStringLiteral("E0300")})});
    // Emitted through the workflow, before any screen is open. A refused emission still returns
    // the id of its note, and that id is what the screen is opened with.
    const EmissaoOutput recusada = c.emissao.emitir(anterior);
    ASSERT_FALSE(recusada.sucesso);
    const qint64 id = recusada.notaId.value();

    abrir(id);
    ASSERT_TRUE(waitUntil([&] { return controller->notaId.get() == id; }));
    // The name is waited for separately: the note's fields being in place does not mean the
    // customer's name has arrived.
    ASSERT_TRUE(waitUntil([&] { return !controller->tomadorSelection().tomadorNome.get().isEmpty(); }));
    EXPECT_EQ(controller->tomadorSelection().tomadorId.get(), c.tomadorId);
    EXPECT_EQ(controller->tomadorSelection().tomadorNome.get(), QStringLiteral("Cliente & Filhos Ltda"));
    EXPECT_EQ(controller->competencia.get(), anterior.competencia);
    EXPECT_EQ(controller->codigoNbs.get(), anterior.codigoNbs);
    EXPECT_EQ(controller->codigoTribIss.get(), anterior.codigoTribIss);
    EXPECT_EQ(controller->valorCentavos.get(), 150000);
    EXPECT_EQ(controller->descricao.get(), anterior.descricaoServico);
    EXPECT_EQ(controller->observacoes.get(), QStringLiteral("Pedido 42"));
    EXPECT_EQ(controller->localPrestacao.get(), QStringLiteral("3304557"));
    EXPECT_TRUE(controller->issRetido.get());
    EXPECT_EQ(controller->aliquotaIssEscalada.get(), 250);
    EXPECT_EQ(controller->aliquotaIssTexto.get(), QStringLiteral("2,50"));
    // The service is not restored: it must be chosen again.
    EXPECT_EQ(controller->servicoSelection().servicoId.get(), std::nullopt);
    // The codes came with the note, but no service id did, so the check for a chosen service
    // refuses the emission.
    controller->emitir();
    EXPECT_EQ(controller->erro.get(), S("Selecione um serviço."));

    // Choosing replaces the loaded 150000 with the service's 120000. The description loaded from
    // the note counts as typed and stays.
    controller->selecionarServico(servico);
    EXPECT_EQ(controller->codigoNbs.get(), QStringLiteral("115021000"));
    EXPECT_EQ(controller->valorCentavos.get(), 120000);
    EXPECT_EQ(controller->descricao.get(), anterior.descricaoServico);
    api->roteiroEmissao({autorizada()});
    emitir();

    ASSERT_TRUE(controller->emitida.get()) << controller->erro.get().toStdString();
    // The same id and a count of one show that the stored note was updated and not copied into a
    // new one.
    EXPECT_EQ(controller->notaIdEmitida.get(), id);
    EXPECT_EQ(c.contarNotas(), 1);
    EXPECT_EQ(c.nota(id).status, NotaStatus::Autorizada);
    EXPECT_EQ(c.nota(id).valorCentavos, 120000);
}

TEST_F(EmissaoControllerTest, ANoteThatIsGoneCannotBeEdited)
{
    abrir(999);
    // The two lists load even though the note does not exist, so abrir() succeeds and the message
    // has to be waited for on its own.
    ASSERT_TRUE(waitUntil([&] { return !controller->erro.get().isEmpty(); }));
    EXPECT_EQ(controller->erro.get(), S("Nota não encontrada para edição."));
    EXPECT_EQ(controller->notaId.get(), std::nullopt);
}

TEST_F(EmissaoControllerTest, AnotherActiveCompanyClearsTheFormWhileAWriteOfTheSameCompanyDoesNot)
{
    abrir();
    ASSERT_EQ(controller->opcaoSimplesNacional.get(), 3);
    preencher();
    controller->observacoes.set(QStringLiteral("Pedido 7"));

    // The emission itself writes the active company (what the municipality
    // demands): the form stays as it is.
    c.empresas.atualizarImExigida(true);
    EmpresasCompanion opcao;
    opcao.opcaoSimplesNacional = qint64{1};
    c.ajustarEmpresa(opcao);
    // This second write to the same company has a visible effect, so waiting for the 1 proves that
    // the controller has handled a company change before the form is checked. Checking earlier
    // would pass even if the form were cleared a moment later.
    ASSERT_TRUE(waitUntil([&] { return controller->opcaoSimplesNacional.get() == 1; }));
    EXPECT_EQ(controller->tomadorSelection().tomadorId.get(), c.tomadorId);
    EXPECT_EQ(controller->descricao.get(), QStringLiteral("Consultoria de dezembro"));

    Empresa outra = c.empresas.criar(
        EmpresasCompanion::insert(QStringLiteral("11444777000161"), QStringLiteral("Outra Empresa Ltda"),
                                  CenarioWorkflow::kIbge, QStringLiteral("outra@empresa.com.br")));
    c.empresas.definirAtiva(outra.id);

    // The new company has no customers or services, so empty lists are the sign that the
    // controller has switched over to it.
    ASSERT_TRUE(waitUntil([&] { return controller->tomadorSelection().tomadores.get().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return controller->servicoSelection().servicos.get().isEmpty(); }));
    EXPECT_EQ(controller->opcaoSimplesNacional.get(), outra.opcaoSimplesNacional);
    EXPECT_EQ(controller->tomadorSelection().tomadorId.get(), std::nullopt);
    EXPECT_EQ(controller->servicoSelection().servicoId.get(), std::nullopt);
    EXPECT_EQ(controller->descricao.get(), QString());
    EXPECT_EQ(controller->observacoes.get(), QString());
    EXPECT_EQ(controller->codigoNbs.get(), QString());
    EXPECT_EQ(controller->valorCentavos.get(), 0);
}

TEST_F(EmissaoControllerTest, ThePdfIsDrawnAgainWhenMissingAndEachExportSaysWhenItCannot)
{
    abrir();
    preencher();
    api->roteiroEmissao({autorizada()});
    emitir();
    ASSERT_TRUE(controller->emitida.get()) << controller->erro.get().toStdString();
    const qint64 id = *controller->notaIdEmitida.get();
    const Nota nota = c.nota(id);
    ASSERT_TRUE(nota.danfsePdfPath && nota.xmlNfsePath);
    // Runs one export to its end. baixando must be filled as soon as the call returns, before the
    // work is done, and be empty again afterwards; a failed ASSERT leaves the lambda, not the
    // test.
    auto exportar = [&](void (EmissaoController::*acao)()) {
        (controller.get()->*acao)();
        EXPECT_FALSE(controller->baixando.get().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return controller->baixando.get().isEmpty(); }, 20000));
    };

    // The PDF is gone: drawn again from the stored NFS-e, its path recorded.
    ASSERT_TRUE(QFile::remove(*nota.danfsePdfPath));
    const QString destinoPdf = c.pasta.file(QStringLiteral("copia.pdf"));
    // The name is queued before the export starts, because the chooser has to answer when the
    // controller asks for a destination.
    chooser->setNextFileName(destinoPdf);
    exportar(&EmissaoController::baixarPdf);
    EXPECT_EQ(controller->erro.get(), QString());
    EXPECT_TRUE(QFile::exists(destinoPdf));
    // Read again from the database: the copy in nota still holds the path from before the file was
    // removed.
    ASSERT_TRUE(c.nota(id).danfsePdfPath.has_value());
    EXPECT_TRUE(QFile::exists(*c.nota(id).danfsePdfPath));

    const QString destinoXml = c.pasta.file(QStringLiteral("copia.xml"));
    chooser->setNextFileName(destinoXml);
    exportar(&EmissaoController::baixarXml);
    EXPECT_EQ(controller->erro.get(), QString());
    QFile copia(destinoXml);
    ASSERT_TRUE(copia.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copia.readAll().contains(kChave.toUtf8()));

    // Without the NFS-e on disk neither file can be offered.
    ASSERT_TRUE(QFile::remove(*c.nota(id).danfsePdfPath));
    ASSERT_TRUE(QFile::remove(*nota.xmlNfsePath));
    // With the XML gone there is nothing to draw the PDF from, so both exports end in a message of
    // their own.
    exportar(&EmissaoController::baixarPdf);
    EXPECT_EQ(controller->erro.get(), S("DANFSE indisponível. Tente novamente em instantes."));
    exportar(&EmissaoController::baixarXml);
    EXPECT_EQ(controller->erro.get(), S("XML da nota indisponível."));
    // Two requests for four exports: the two that had no file to offer stopped before asking where
    // to save it.
    EXPECT_EQ(chooser->requests().size(), 2);
}

} // namespace
