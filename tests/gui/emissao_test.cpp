// The emission screen on its real widgets, offscreen, over the program's own
// registrations: a real SQLite file, the key store of the test session, the
// emission workflow and the national API answered by sefin-sim over mutual
// TLS. The user's road: choose the client and the service, press "Emitir
// NFS-e", see the success view with the access key, save the PDF.

#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "app/routes/AppPages.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/RouteInfo.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/LibsecretSecureStore.h"
#include "platform/MemorySecureStore.h"
#include "platform/QueuedFileChooser.h"
#include "services/certificates/CertificadoService.h"
#include "support/CenarioWorkflow.h"
#include "support/CertificateFactory.h"
#include "support/SimuladorSefin.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/emissao/EmissaoController.h"
#include "ui/pages/emissao/EmissaoPage.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/CardListView.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The same process-wide instance serves each test of this suite, so registrations and database
// rows outlive a single test. The fixture therefore removes old companies and releases its scope
// itself.
ServiceRegistry& registry()
{
    return ServiceRegistry::instance();
}

// Reads the literal as UTF-8, so that expected texts with accented letters compare equal whatever
// the local 8-bit encoding is.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The suite shares one simulator and one set of registrations, while each test gets a new fixture
// object with its own company, certificate, client, service and window. A test calls abrir()
// first, then acts through tocar() and escolherLinha() and reads the result from the widgets, the
// controller or the repository.
class EmissaoPageTest : public ::testing::Test
{
protected:
    // The documents directory, the key store and the simulator are all set up before
    // InitialBinding registers the program's services. Keep that order, so that no service starts
    // with another directory or store.
    static void SetUpTestSuite()
    {
        // Static, so the directory stays until the process ends. The registry is not cleared in
        // TearDownTestSuite, and its objects can outlive the last test.
        static TempDir documentos;
        qputenv("FISCORA_DOCUMENTS_DIR", documentos.path().toUtf8());
        // Only the exact value "1" selects the libsecret store; an unset variable or another value
        // gives the in-memory one.
        if (qEnvironmentVariable("FISCORA_TEST_SESSION") == QStringLiteral("1"))
            SecureStore::setPlatform(std::make_shared<LibsecretSecureStore>());
        else
            SecureStore::setPlatform(std::make_shared<MemorySecureStore>());
        simulador = new SimuladorSefin;
        InitialBinding::dependencies(registry());
    }

    static void TearDownTestSuite()
    {
        delete simulador;
        simulador = nullptr;
    }

    static inline SimuladorSefin* simulador = nullptr;

    // Runs before each test and fills in what the screen will list: one client and one service of
    // a newly created company.
    EmissaoPageTest()
    {
        FileChooser::setPlatform(chooser);
        auto& empresas = registry().find<EmpresaRepo>();
        // The previous test used the same database and the same CNPJ, so its company has to go
        // before this one is created.
        for (const Empresa& e : empresas.listarTodas())
            empresas.remover(e.id);
        EmpresasCompanion e =
            EmpresasCompanion::insert(CenarioWorkflow::kCnpj, QStringLiteral("Empresa Teste Ltda"),
                                      CenarioWorkflow::kIbge, QStringLiteral("contato@empresa.com.br"));
        // With this value the screen is expected to hide the retention switch, which the first
        // test checks.
        e.opcaoSimplesNacional = qint64{1};
        e.ambienteAtivo = qint64{2};
        e.serieDps = QStringLiteral("1");
        empresa = empresas.criar(e);
        // The import names both the CNPJ and the id of the company, so it can only come after
        // criar() has returned the row.
        const CertificateFactory::A1& a1 = CertificateFactory::a1();
        registry().find<CertificadoService>().importar(a1.pfx, CenarioWorkflow::kCnpj, empresa.id, a1.senha);

        AppDatabase& db = registry().find<AppDatabase>();
        TomadorRepo tomadores(db);
        tomadores.inserir(TomadoresCompanion::insert(
            empresa.id, CenarioWorkflow::kCnpjTomador, 2, QStringLiteral("Cliente & Filhos Ltda"),
            QStringLiteral("Avenida Rio Branco"), QStringLiteral("156"), QStringLiteral("Centro"),
            QStringLiteral("3304557"), QStringLiteral("20040002"), QStringLiteral("RJ")));
        ServicosCompanion servico =
            ServicosCompanion::insert(empresa.id, QStringLiteral("Consultoria em TI"),
                                      QStringLiteral("115021000"), QStringLiteral("010101"));
        // The amount is in centavos: 150000 is R$ 1.500,00, the text the first test expects in the
        // value field once the service is chosen.
        servico.valorPadraoCentavos = qint64{150000};
        ServicoRepo(db).inserir(servico);

        janela.resize(900, 1000);
        auto* coluna = new QVBoxLayout(&janela);
        coluna->setContentsMargins(0, 0, 0, 0);
        // A child widget reports isVisible() only while its window is shown, and tocar() relies on
        // that. The window is offered to the page already visible.
        janela.show();
    }

    ~EmissaoPageTest() override
    {
        // The page goes first, while the controller still exists, and the scope is released after
        // it. The controller member shares ownership, so the object lasts until the members are
        // destroyed after this body. If abrir() failed early, the QPointer is null and the delete
        // does nothing.
        delete pagina;
        registry().releaseScope(escopo);
        esperarTarefas();
        // Objects passed to deleteLater() wait for an event loop that will not run again for this
        // test. This delivers their deletion now, for all receivers, before the next fixture is
        // built.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FileChooser::setPlatform(nullptr);
    }

    // Opens the screen through its row of the route table, under the "Emitir"
    // destination, and waits for its two lists.
    void abrir(const QVariant& argumentos = {})
    {
        // Kept in a local list because begin() and end() must come from the same container; two
        // calls to routes() could return two.
        const QList<AppPage> rotas = AppPages::routes();
        const auto linha = std::find_if(rotas.begin(), rotas.end(),
                                        [](const AppPage& p) { return p.nome == AppRoutes::emissao; });
        // The ASSERT macros need a function returning void, which is why the helpers that use them
        // return nothing.
        ASSERT_NE(linha, rotas.end());
        EXPECT_EQ(linha->destino, 1);
        RouteInfo rota;
        rota.nome = AppRoutes::emissao;
        rota.caminho = AppRoutes::emissao;
        rota.argumentos = argumentos;
        // The same scope name is released in the destructor; with a different one the controller's
        // registration would stay for the next test.
        rota.escopo = escopo;
        // The route is opened by hand, without a Navigator: binding first, then the page, both
        // with the same registry and route data. Only then is the controller looked up.
        linha->binding(registry(), rota);
        pagina = qobject_cast<EmissaoPage*>(linha->pagina(registry(), rota));
        ASSERT_NE(pagina, nullptr);
        controller = registry().findShared<EmissaoController>();
        // The layout makes janela the parent of the page, and achar() searches below janela, so no
        // lookup by name works before this line.
        janela.layout()->addWidget(pagina);
        // Both radio lists are checked as models on every change.
        for (const QString& nome : {QStringLiteral("tomadoresListView"), QStringLiteral("servicosListView")})
            new QAbstractItemModelTester(lista(nome)->model(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal, pagina);
        // The rows arrive after the page is built. Exactly one row each also shows that nothing
        // from an earlier test's company is listed.
        ASSERT_TRUE(waitUntil([&] {
            return lista(QStringLiteral("tomadoresListView"))->model()->rowCount() == 1 &&
                   lista(QStringLiteral("servicosListView"))->model()->rowCount() == 1;
        }));
    }

    // Searches all descendants by object name, hidden ones included, and gives null when there is
    // none.
    template <class W = QWidget> W* achar(const QString& nome) const { return janela.findChild<W*>(nome); }

    CardListView* lista(const QString& nome) const { return achar<CardListView>(nome); }

    void escolherLinha(const QString& nomeDaLista, int linha)
    {
        CardListView* l = lista(nomeDaLista);
        ASSERT_NE(l, nullptr);
        // visualRect() answers in viewport coordinates, so the click below goes to the viewport
        // and not to the list. A row the model lacks gives an invalid rectangle and stops here.
        const QRect area = l->visualRect(l->model()->index(linha, 0));
        ASSERT_TRUE(area.isValid());
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, area.center());
    }

    void tocar(const QString& nome)
    {
        auto* botao = achar<QAbstractButton>(nome);
        ASSERT_NE(botao, nullptr) << nome.toStdString();
        // A click on a hidden or disabled button would have no effect and surface later as a
        // timeout; here the failure names the button at once.
        ASSERT_TRUE(botao->isVisible() && botao->isEnabled()) << nome.toStdString();
        QTest::mouseClick(botao, Qt::LeftButton);
    }

    QWidget* vistaAtual() const
    {
        return achar<QStackedWidget>(QStringLiteral("emissaoCorpo"))->currentWidget();
    }

    // An empty optional means that the field shows no error.
    std::optional<QString> erroDo(const QString& campo) const { return achar<AppTextField>(campo)->erro(); }

    TempDir dir;
    QString escopo = QStringLiteral("emissao-teste");
    std::shared_ptr<QueuedFileChooser> chooser = std::make_shared<QueuedFileChooser>();
    Empresa empresa;
    QWidget janela;
    // The window owns the page once it is in the layout; the QPointer turns null whoever deletes
    // it.
    QPointer<EmissaoPage> pagina;
    std::shared_ptr<EmissaoController> controller;
};

TEST_F(EmissaoPageTest, IssuesANoteFromTheFormAndSavesItsPdf)
{
    abrir();
    EXPECT_TRUE(achar<QLineEdit>(QStringLiteral("buscaTomadorLineEdit"))->property("fiscoraBusca").toBool());
    // Ctrl+S must never issue a tax document.
    EXPECT_FALSE(achar<QWidget>(QStringLiteral("emitirButton"))->property("fiscoraSalvar").toBool());
    // Not an ME/EPP optante: no retention switch.
    EXPECT_FALSE(achar<QWidget>(QStringLiteral("retencaoIssSwitchTile"))->isVisible());

    escolherLinha(QStringLiteral("tomadoresListView"), 0);
    escolherLinha(QStringLiteral("servicosListView"), 0);
    // The service fills the value and the still empty description.
    EXPECT_EQ(achar<QLineEdit>(QStringLiteral("valorLineEdit"))->text(), QStringLiteral("1.500,00"));
    EXPECT_EQ(achar<QPlainTextEdit>(QStringLiteral("descricaoTextEdit"))->toPlainText(),
              QStringLiteral("Consultoria em TI"));
    EXPECT_EQ(lista(QStringLiteral("tomadoresListView"))->model()->index(0, 0).data(Qt::CheckStateRole),
              QVariant(Qt::Checked));

    tocar(QStringLiteral("emitirButton"));
    // The long limit covers the whole issue, from the form to the simulator's answer. On a timeout
    // the message carries the controller's own error.
    ASSERT_TRUE(waitUntil([&] { return vistaAtual()->objectName() == QStringLiteral("sucessoView"); }, 60000))
        << controller->erro.get().toStdString();

    // The note is read back from the database, so the label below is compared with the stored
    // access key.
    const std::optional<Nota> nota = registry().find<NotaRepo>().obterPorId(*controller->notaIdEmitida.get());
    ASSERT_TRUE(nota && nota->chaveAcesso);
    EXPECT_EQ(nota->status, NotaStatus::Autorizada);
    auto* chave = achar<QLabel>(QStringLiteral("chaveAcessoLabel"));
    EXPECT_TRUE(chave->isVisible());
    EXPECT_EQ(chave->text(), QStringLiteral("Chave de acesso: ") + *nota->chaveAcesso);
    EXPECT_EQ(achar<QLabel>(QStringLiteral("sucessoTituloLabel"))->text(), S("NFS-e emitida com sucesso!"));

    const QString destino = dir.file(QStringLiteral("nota.pdf"));
    // The path must be queued before the press, since the chooser answers the save request with it
    // and no real dialog appears.
    chooser->setNextFileName(destino);
    tocar(QStringLiteral("pdfButton"));
    // baixando is also empty before a download starts, so the file's existence is needed as the
    // second condition.
    ASSERT_TRUE(
        waitUntil([&] { return controller->baixando.get().isEmpty() && QFile::exists(destino); }, 20000));
    QFile pdf(destino);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    // "Emitir nova nota": an empty form again.
    tocar(QStringLiteral("novaNotaButton"));
    EXPECT_EQ(vistaAtual()->objectName(), QStringLiteral("emissaoScroll"));
    EXPECT_EQ(achar<QLineEdit>(QStringLiteral("valorLineEdit"))->text(), QString());
    EXPECT_EQ(achar<QPlainTextEdit>(QStringLiteral("descricaoTextEdit"))->toPlainText(), QString());
    // The same row read Checked before the issue, so this shows that the selection was dropped
    // with the texts.
    EXPECT_EQ(lista(QStringLiteral("tomadoresListView"))->model()->index(0, 0).data(Qt::CheckStateRole),
              QVariant(Qt::Unchecked));
}

TEST_F(EmissaoPageTest, TheFieldsCheckThemselvesBeforeAnythingIsSent)
{
    abrir();
    auto* valor = achar<QLineEdit>(QStringLiteral("valorLineEdit"));
    // The letter is dropped and the digits 1, 2 and 3 remain: 123 centavos, shown as 1,23.
    QTest::keyClicks(valor, QStringLiteral("12a3"));
    // Digits only, read as centavos.
    EXPECT_EQ(valor->text(), QStringLiteral("1,23"));
    EXPECT_EQ(controller->valorCentavos.get(), 123);
    // Emptying the field must bring the controller back to 0, the amount refused below, rather
    // than leave 123 in it.
    valor->selectAll();
    QTest::keyClick(valor, Qt::Key_Delete);
    EXPECT_EQ(controller->valorCentavos.get(), 0);
    QTest::keyClicks(achar<QLineEdit>(QStringLiteral("localPrestacaoLineEdit")), QStringLiteral("123"));
    auto* competencia = achar<QLineEdit>(QStringLiteral("competenciaLineEdit"));
    competencia->selectAll();
    // The existing text is selected first so that typing replaces it. Month 13 has the right shape
    // but does not exist.
    QTest::keyClicks(competencia, QStringLiteral("2026-13"));

    // tocar() requires an enabled button, so wrong fields do not disable it; the checks answer the
    // press.
    tocar(QStringLiteral("emitirButton"));

    // All three fields carry their error after one press, so the check does not stop at the first
    // wrong one.
    EXPECT_EQ(erroDo(QStringLiteral("valorField")), QStringLiteral("Valor deve ser maior que zero"));
    EXPECT_EQ(erroDo(QStringLiteral("localPrestacaoField")),
              S("Informe 7 dígitos ou deixe vazio para usar o município da empresa"));
    EXPECT_TRUE(erroDo(QStringLiteral("competenciaField")).has_value());
    // Nothing was asked of the workflow.
    EXPECT_FALSE(controller->emitindo.get());
    // No client or service was chosen either, yet the general error stays empty: the refusal shows
    // on the fields alone.
    EXPECT_EQ(controller->erro.get(), QString());
}

} // namespace
