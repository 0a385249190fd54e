/*
 * Drives the company settings page in a bare window, without shell or navigator: abrir() registers
 * the page's controllers, builds its route by hand and waits for the first load. The tests then
 * type, click and choose through widgets found by object name, and read the outcome from the
 * widgets, the controllers' state and the repository. Saves, loads and imports finish after the
 * click that starts them, so most results are waited for. Registry, database and key store are
 * shared by the suite, so each test starts by removing the companies left behind. A file chooser
 * answer has to be queued before the click that asks for it.
 */
#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/RouteInfo.h"
#include "core/formatters/DataFormatter.h"
#include "core/formatters/MoedaFormatter.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "platform/LibsecretSecureStore.h"
#include "platform/MemorySecureStore.h"
#include "platform/QueuedFileChooser.h"
#include "services/certificates/CertificadoService.h"
#include "services/log/LogService.h"
#include "support/CertificateFactory.h"
#include "support/SegredosGuardados.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/configuracao/ConfiguracaoBinding.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ConfiguracaoPage.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"
#include "ui/widgets/AppTextField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

ServiceRegistry& registry()
{
    return ServiceRegistry::instance();
}
// The repository registered for the program, so the tests read and change the same store the
// page's controller saves to.
EmpresaRepo& repo()
{
    return registry().find<EmpresaRepo>();
}

// The path is joined at compile time, so FISCORA_REFERENCE_DIR has to be defined as a quoted
// string. The file's name matters too: the import log entry checked below ends with it.
const QString kAmostra =
    QStringLiteral(FISCORA_REFERENCE_DIR "/samples/nfsephp_nfse-signed-homolog_v1.00.xml");
// The issuer of the sample above.
const QString kCnpjAmostra = QStringLiteral("31305199000190");

// One page per test, with its own window, chooser, temporary directory and controllers; the
// members are set up before the constructor body runs.
class ConfiguracaoPageTest : public ::testing::Test
{
protected:
    // Runs once for the suite. The directory and the key store are chosen before the bindings are
    // registered, so that services created from them start with the test's places and not the
    // user's.
    static void SetUpTestSuite()
    {
        // Static, so that the directory lasts beyond this function and through every test of the
        // suite.
        static TempDir documentos;
        qputenv("FISCORA_DOCUMENTS_DIR", documentos.path().toUtf8());
        // The real Secret Service, as the launcher installs it, whenever the
        // tests run in scripts/test-session's private keyring (scripts/test
        // always does); a memory store for a bare run of this file.
        if (qEnvironmentVariable("FISCORA_TEST_SESSION") == QStringLiteral("1"))
            SecureStore::setPlatform(std::make_shared<LibsecretSecureStore>());
        else
            SecureStore::setPlatform(std::make_shared<MemorySecureStore>());
        InitialBinding::dependencies(registry());
    }

    ConfiguracaoPageTest()
    {
        // Each test installs its own chooser, so an answer or a recorded request from one test
        // cannot be seen by the next.
        FileChooser::setPlatform(chooser);
        for (const Empresa& e : repo().listarTodas())
            repo().remover(e.id);
        // The removal reaches the controller by its own update. Until it has dropped the active
        // company, a page opened now could start on a company that no longer exists, and not on a
        // new one.
        EXPECT_TRUE(waitUntil([] { return !registry().find<EmpresaAtivaController>().empresaAtiva(); }));
        janela.resize(560, 900);
        auto* coluna = new QVBoxLayout(&janela);
        coluna->setContentsMargins(0, 0, 0, 0);
        janela.show();
    }

    // The page goes first because it uses the controllers. Releasing the scope drops the
    // registry's hold on them, but the fixture's own pointers keep them alive while the background
    // tasks finish. The posted deletions come after that, and the chooser is removed last. If
    // abrir() was not called, the page pointer is null and deleting it does nothing.
    ~ConfiguracaoPageTest() override
    {
        delete pagina;
        registry().releaseScope(escopo);
        esperarTarefas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FileChooser::setPlatform(nullptr);
    }

    // Opens the screen as its route would, and waits until it has loaded.
    void abrir(const QVariant& argumentos = {})
    {
        // Has to come before the two lookups below, which ask the registry for the controllers
        // registered here. The route carries the same scope name, and the destructor releases that
        // scope.
        ConfiguracaoBinding::registrar(registry(), escopo);
        RouteInfo rota;
        rota.nome = AppRoutes::configuracao;
        rota.caminho = AppRoutes::configuracao;
        rota.argumentos = argumentos;
        rota.escopo = escopo;
        controller = registry().findShared<ConfiguracaoController>();
        importacao = registry().findShared<ImportacaoXmlController>();
        pagina = new ConfiguracaoPage(controller, importacao, rota, &janela);
        janela.layout()->addWidget(pagina);
        // The page is usable only after this wait: fields read earlier would not show the company
        // yet. A failure here returns from abrir() alone, not from the test.
        ASSERT_TRUE(waitUntil([&] { return !controller->carregando.get(); }));
    }

    // Searches the whole window, including dialogs opened over the page; one page is enough here,
    // so names do not clash. Null when no widget has both that name and that class.
    template <class W = QWidget> W* achar(const QString& nome) const { return janela.findChild<W*>(nome); }

    QLineEdit* campo(const QString& nome) const
    {
        return achar<QLineEdit>(nome + QStringLiteral("LineEdit"));
    }

    // The message under a field of the form.
    std::optional<QString> erroDo(const QString& nome) const
    {
        // No value means the field shows no message, which is how the tests tell an accepted field
        // from a refused one. The field must exist, as its pointer is used unchecked.
        return achar<AppTextField>(nome + QStringLiteral("Field"))->erro();
    }

    // Replaces a field's content the way a user would where that is possible, and otherwise
    // directly. The key events go to the widget itself, so it does not need the focus, and typing
    // does not move the focus either.
    void digitar(const QString& nome, const QString& texto)
    {
        QLineEdit* edit = campo(nome);
        ASSERT_NE(edit, nullptr) << nome.toStdString();
        // isHidden() is true only for a widget hidden on purpose, not for one whose parent is not
        // shown yet, so this branch is kept for the labelled choices. Setting an empty text here
        // clears the choice.
        if (edit->isHidden()) {
            // A labelled choice keeps its code in a hidden line edit.
            edit->setText(texto);
            return;
        }
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // keyClicks stops at the first letter outside ASCII.
        bool ascii = true;
        // One character of 128 or above sends the whole text through insert(): "Primeira Serviços"
        // goes that way because of its ç, while a CNPJ is typed key by key.
        for (const QChar c : texto)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(edit, texto);
        else
            edit->insert(texto);
    }

    void tocar(const QString& nome)
    {
        auto* botao = achar<QAbstractButton>(nome);
        ASSERT_NE(botao, nullptr) << nome.toStdString();
        QTest::mouseClick(botao, Qt::LeftButton);
    }

    // Fills what a new company needs to be saved. The DPS series is left alone because a new
    // company already starts with 1, whereas the Simples option starts empty and must be chosen.
    void preencherEmpresa(const QString& cnpj, const QString& razao)
    {
        digitar(QStringLiteral("cnpj"), cnpj);
        digitar(QStringLiteral("razaoSocial"), razao);
        digitar(QStringLiteral("codigoIbge"), QStringLiteral("3550308"));
        escolher(QStringLiteral("opcaoSimples"), QStringLiteral("1"));
        digitar(QStringLiteral("email"), QStringLiteral("contato@empresa.com.br"));
    }

    // Picks the option with that code in a labelled choice, as a click would.
    void escolher(const QString& nome, const QString& codigo)
    {
        auto* combo = achar<QComboBox>(nome + QStringLiteral("ComboBox"));
        ASSERT_NE(combo, nullptr) << nome.toStdString();
        // Looks the option up by its code and not by its label. An unknown code gives -1 and stops
        // here, because setCurrentIndex(-1) would quietly clear the choice. An empty code works
        // only where the list has an empty option, as the special regime has.
        const int indice = combo->findData(codigo);
        ASSERT_GE(indice, 0) << codigo.toStdString();
        combo->setCurrentIndex(indice);
        // Qt emits activated() only when the user picks an item; setCurrentIndex() does not.
        // Without this line a handler connected to that signal would not learn of the choice.
        Q_EMIT combo->activated(indice);
    }

    // The window takes the keyboard, as a real one under a window manager.
    void ativarJanela()
    {
        // A widget has the keyboard focus only while its window is active, so tests that ask for
        // the focused widget must call this first.
        janela.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    }

    QString erroAoSalvar() const
    {
        auto* l = achar<QLabel>(QStringLiteral("salvarErroLabel"));
        return l && l->isVisible() ? l->text() : QString();
    }

    // Waits by itself until exactly this text is on screen and returns false when the time runs
    // out, so callers need no wait of their own before it.
    bool snack(const QString& texto) const
    {
        return waitUntil([&] {
            auto* l = achar<QLabel>(QStringLiteral("snackBarLabel"));
            return l && l->isVisible() && l->text() == texto;
        });
    }

    // Saves through the button and waits for the controller to finish.
    void salvar()
    {
        // Waits on both flags, so a reload that follows the save is also over when the fields are
        // read. When a field is refused no save starts, the flags stay down and this returns at
        // once.
        tocar(QStringLiteral("salvarEmpresaButton"));
        ASSERT_TRUE(waitUntil([&] { return !controller->salvando.get() && !controller->carregando.get(); }));
    }

    template <class W = QWidget> W* esperar(const QString& nome) const
    {
        W* w = nullptr;
        // The lambda keeps the pointer it found, so the visible widget is returned without a
        // second search. On timeout the failure is recorded but the test goes on, possibly with
        // null, which is why callers that use the result assert it first.
        EXPECT_TRUE(waitUntil([&] { return (w = achar<W>(nome)) && w->isVisible(); })) << nome.toStdString();
        return w;
    }

    // Joins the texts of the visible labels only. The window title is not a label, so a test can
    // check that the title is not repeated in the message.
    QString textosDe(QWidget* w) const
    {
        QStringList textos;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty())
                textos << l->text();
        return textos.join(QLatin1Char('\n'));
    }

    // Stores a company directly, without the form and its rules. This is how a test gets a company
    // with a Simples code the form would refuse, such as 0.
    Empresa criar(const QString& cnpj, const QString& razao, qint64 opcaoSimples = 1)
    {
        EmpresasCompanion c = EmpresasCompanion::insert(cnpj, razao, QStringLiteral("3550308"),
                                                        QStringLiteral("contato@empresa.com.br"));
        c.opcaoSimplesNacional = opcaoSimples;
        return repo().criar(c);
    }

    // Writes into the test's own directory and returns the full path for the chooser. The file is
    // closed, and its bytes flushed, when f goes out of scope, before anyone can open the path.
    QString escrever(const QString& nome, const QByteArray& bytes)
    {
        QFile f(dir.file(nome));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Members are destroyed in reverse order, so the directory is removed last, after the
    // controllers that may have read files from it.
    TempDir dir;
    QString escopo = QStringLiteral("configuracao-teste");
    QWidget janela;
    QPointer<ConfiguracaoPage> pagina;
    std::shared_ptr<ConfiguracaoController> controller;
    std::shared_ptr<ImportacaoXmlController> importacao;
    std::shared_ptr<QueuedFileChooser> chooser = std::make_shared<QueuedFileChooser>();
};

TEST_F(ConfiguracaoPageTest, PrimeiraAberturaEUmaEmpresaNovaQueAindaNaoAceitaCertificado)
{
    // No company exists and no argument is given, so the page opens on a new one. Homologação is
    // shown as chosen but cannot be changed yet, because the environment belongs to a stored
    // company.
    abrir();
    EXPECT_EQ(achar<QLabel>(QStringLiteral("tituloLabel"))->text(), QStringLiteral("Nova empresa"));
    auto* homologacao = achar<QAbstractButton>(QStringLiteral("homologacaoButton"));
    EXPECT_TRUE(homologacao->isChecked());
    EXPECT_FALSE(homologacao->isEnabled());
    EXPECT_FALSE(achar<QAbstractButton>(QStringLiteral("producaoButton"))->isEnabled());
    EXPECT_EQ(achar<QLabel>(QStringLiteral("ambienteAtivoLabel"))->text(),
              QStringLiteral("Ambiente ativo: Homologação"));
    EXPECT_FALSE(achar(QStringLiteral("certificadoStatus"))->isVisible());
    EXPECT_TRUE(achar(QStringLiteral("importarXmlNotaLabel"))->isVisible());
    EXPECT_EQ(campo(QStringLiteral("serieDps"))->text(), QStringLiteral("1"));
    // No Simples option is chosen for the user.
    EXPECT_EQ(campo(QStringLiteral("opcaoSimples"))->text(), QString());
    // -1 is Qt's index for no selection, so the user has to choose and cannot save a default
    // unnoticed.
    EXPECT_EQ(achar<QComboBox>(QStringLiteral("opcaoSimplesComboBox"))->currentIndex(), -1);
    // The disabled environment says why.
    EXPECT_EQ(achar<QLabel>(QStringLiteral("ambienteMotivoLabel"))->text(),
              QStringLiteral("Salve a empresa para escolher o ambiente."));
    EXPECT_EQ(campo(QStringLiteral("aliquotaSimples"))->text(), QString());
    // No maker's details set in this build: the program's name and version, no chat link.
    EXPECT_EQ(achar<QLabel>(QStringLiteral("desenvolvedorVersaoLabel"))->text(),
              QStringLiteral("Vantora " FISCORA_VERSION));
    EXPECT_EQ(achar(QStringLiteral("desenvolvedorTelefoneLabel")), nullptr);

    const auto a1 = CertificateFactory::a1();
    // Queued before the click, because the chooser answers with what is waiting when it is asked.
    chooser->setNextFileName(escrever(QStringLiteral("empresa.pfx"), a1.pfx));
    tocar(QStringLiteral("selecionarCertificadoButton"));
    ASSERT_TRUE(waitUntil([&] {
        return achar<QLabel>(QStringLiteral("arquivoCertificadoLabel"))->text() ==
               QStringLiteral("Arquivo: empresa.pfx");
    }));
    // value(0) gives an empty request when none was recorded, so a missing request fails the
    // comparison and does not crash the test.
    EXPECT_EQ(chooser->requests().value(0).allowedExtensions,
              QStringList({QStringLiteral("pfx"), QStringLiteral("p12")}));
    digitar(QStringLiteral("senhaCertificado"), a1.senha);
    // File and password are both right here; the import is refused only because the company is not
    // stored and the certificate would belong to none.
    tocar(QStringLiteral("importarCertificadoButton"));
    EXPECT_TRUE(snack(QStringLiteral("Salve a empresa antes de importar o certificado.")));
}

// Letters typed in the CNPJ field stay there (no digits-only filter) and an
// alphanumeric CNPJ is saved in capitals without its mask.
TEST_F(ConfiguracaoPageTest, CnpjAlfanumericoDigitadoESalvo)
{
    abrir();
    preencherEmpresa(QStringLiteral("12.abc.345/01de-35"), QStringLiteral("Nova Era Serviços"));
    // The field keeps the text as typed until it is saved. Saving drops the punctuation and raises
    // the letters: 12.abc.345/01de-35 becomes 12ABC34501DE35, which has the usual 14 characters.
    EXPECT_EQ(campo(QStringLiteral("cnpj"))->text(), QStringLiteral("12.abc.345/01de-35"));
    EXPECT_FALSE(campo(QStringLiteral("cnpj"))->inputMethodHints().testFlag(Qt::ImhDigitsOnly));
    salvar();
    EXPECT_TRUE(snack(QStringLiteral("Empresa salva com sucesso.")));
    const auto ativa = repo().obterAtiva();
    ASSERT_TRUE(ativa);
    EXPECT_EQ(ativa->cnpj, QStringLiteral("12ABC34501DE35"));
}

TEST_F(ConfiguracaoPageTest, SalvarAPrimeiraEASegundaEmpresaEOCnpjRepetido)
{
    abrir();
    preencherEmpresa(QStringLiteral("11.222.333/0001-81"), QStringLiteral("Primeira Serviços"));
    salvar();
    EXPECT_TRUE(snack(QStringLiteral("Empresa salva com sucesso.")));
    // The first company saved becomes the active one without being asked for; the second one,
    // further down, does not take its place.
    const auto primeira = repo().obterAtiva();
    ASSERT_TRUE(primeira);
    EXPECT_EQ(primeira->cnpj, QStringLiteral("11222333000181")); // the mask is not stored
    EXPECT_EQ(primeira->razaoSocial, QStringLiteral("Primeira Serviços"));
    EXPECT_EQ(achar<QLabel>(QStringLiteral("tituloLabel"))->text(), QStringLiteral("Configuração"));
    EXPECT_TRUE(achar(QStringLiteral("producaoButton"))->isEnabled());

    // The environment acts at once on the active company (Produção once confirmed).
    tocar(QStringLiteral("producaoButton"));
    auto* confirmar = esperar<QDialog>(QStringLiteral("appConfirmDialog"));
    ASSERT_NE(confirmar, nullptr);
    QTest::mouseClick(confirmar->findChild<QAbstractButton*>(QStringLiteral("confirmarButton")),
                      Qt::LeftButton);
    // The stored value is 1 for Produção and 2 for Homologação. The repository is polled first and
    // the label afterwards, since each changes in its own time.
    ASSERT_TRUE(waitUntil([&] { return repo().obterAtiva()->ambienteAtivo == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return achar<QLabel>(QStringLiteral("ambienteAtivoLabel"))->text() ==
               QStringLiteral("Ambiente ativo: Produção");
    }));

    // A second company leaves the first one active and on screen.
    controller->iniciarNova();
    // Read without a wait: starting a new company empties the form at once. Loading a stored one
    // with carregar() takes longer and needs a wait, as below.
    EXPECT_EQ(campo(QStringLiteral("razaoSocial"))->text(), QString());
    preencherEmpresa(QStringLiteral("11444777000161"), QStringLiteral("Segunda"));
    salvar();
    EXPECT_TRUE(snack(QStringLiteral("Empresa salva com sucesso.")));
    EXPECT_EQ(repo().listarTodas().size(), 2);
    EXPECT_EQ(repo().obterAtiva()->id, primeira->id);
    EXPECT_EQ(campo(QStringLiteral("razaoSocial"))->text(), QStringLiteral("Primeira Serviços"));

    // The second one, not active, is edited with the environment locked.
    const qint64 segunda = repo().listarTodas().value(1).id;
    controller->carregar(segunda);
    ASSERT_TRUE(
        waitUntil([&] { return campo(QStringLiteral("razaoSocial"))->text() == QStringLiteral("Segunda"); }));
    EXPECT_FALSE(achar(QStringLiteral("producaoButton"))->isEnabled());

    // A CNPJ another company holds: the message names it, the typed values stay.
    controller->iniciarNova();
    // The same CNPJ as the first company but without its mask. The stored form has no mask either,
    // so the two are equal and the save is refused.
    preencherEmpresa(QStringLiteral("11222333000181"), QStringLiteral("Terceira"));
    salvar();
    // Beside the button that was pressed and in a short message; no retry of
    // a load that never failed.
    EXPECT_EQ(erroAoSalvar(), QStringLiteral("CNPJ já cadastrado para Primeira Serviços."));
    EXPECT_TRUE(snack(QStringLiteral("CNPJ já cadastrado para Primeira Serviços.")));
    EXPECT_EQ(achar(QStringLiteral("erroConfiguracaoState")), nullptr);
    EXPECT_EQ(campo(QStringLiteral("razaoSocial"))->text(), QStringLiteral("Terceira"));
    EXPECT_EQ(repo().listarTodas().size(), 2);
}

TEST_F(ConfiguracaoPageTest, RegrasDosCamposAoSalvar)
{
    criar(QStringLiteral("11222333000181"), QStringLiteral("Empresa"));
    abrir();
    // One field, the text typed in it and the expected outcome. A message means the save must be
    // refused; without one, aliquotaGuardada is the rate that must be stored, in hundredths of a
    // percent, and no value means none is stored.
    struct Caso
    {
        const char* campo;
        const char* texto;
        std::optional<QString> mensagem; // nothing: saved
        std::optional<qint64> aliquotaGuardada;
    };
    const QString percentual = QStringLiteral("Informe um percentual entre 0,01 e 99,99.");
    // The percentage cases probe both ends of the range: 0 and 100 are refused, while 6 and 6,00
    // must both be stored as 600. An empty rate is accepted and stored as none, unlike the empty
    // series and the empty Simples option.
    const Caso casos[] = {
        {"serieDps", "", QStringLiteral("Série da DPS é obrigatório"), {}},
        {"serieDps", "50000", QStringLiteral("Use uma série entre 1 e 49999"), {}},
        {"aliquotaSimples", "0", percentual, {}},
        {"aliquotaSimples", "100", percentual, {}},
        {"aliquotaSimples", "6", std::nullopt, 600},
        {"aliquotaSimples", "6,00", std::nullopt, 600},
        {"aliquotaSimples", "", std::nullopt, std::nullopt},
        {"cnpj", "11.222.333/0001-82", QStringLiteral("CNPJ inválido"), {}},
        {"codigoIbge", "355030", QStringLiteral("Código IBGE deve ter 7 dígitos"), {}},
        {"opcaoSimples", "", QStringLiteral("Código do Simples é obrigatório"), {}},
        {"ultimaNfse", "-5", QStringLiteral("Informe o número da última NFS-e (zero ou mais)."), {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.campo) + " = '" + caso.texto + "'");
        const QString nome = QString::fromUtf8(caso.campo);
        // Kept so that a refused text can be taken back. Otherwise the next case would be refused
        // for this field's error and prove nothing about its own.
        const QString antes = campo(nome)->text();
        // Plants a rate in the database that the form does not know of. A save that goes through
        // replaces it with the form's own rate, while a refused one leaves 4242, so the value
        // shows whether anything was written. The companion sets this one column only, so the rest
        // of the row stays as it was.
        repo().atualizar(controller->empresa.get()->id, [] {
            EmpresasCompanion c;
            c.pTotTribSnEscalada = std::optional<qint64>(4242);
            return c;
        }());
        digitar(nome, QString::fromUtf8(caso.texto));
        salvar();
        EXPECT_EQ(erroDo(nome), caso.mensagem);
        if (caso.mensagem) {
            EXPECT_EQ(repo().obterAtiva()->pTotTribSnEscalada, 4242); // nothing stored
            digitar(nome, antes);
        } else {
            // For the empty text the expected value is none and not 4242, so clearing the field
            // has to reach the database as well.
            EXPECT_EQ(repo().obterAtiva()->pTotTribSnEscalada, caso.aliquotaGuardada);
            EXPECT_EQ(campo(nome)->text(), MoedaFormatter::formatPercentual(caso.aliquotaGuardada));
        }
    }
}

// Every field judged at once; typing alone changes no value, a save that
// the store refuses leaves the typed values as unsaved changes, a reload
// drops both the messages and the typed texts.
TEST_F(ConfiguracaoPageTest, ErrosDeTodosOsCamposEAlteracoesNaoSalvas)
{
    // Created first, so this is the active company. The one under test is opened by its id in the
    // arguments, otherwise the page would load this one.
    const Empresa outra = criar(QStringLiteral("11444777000161"), QStringLiteral("Outra"));
    const Empresa empresa = criar(QStringLiteral("11222333000181"), QStringLiteral("Empresa"));
    abrir(QVariantMap{{QStringLiteral("empresaId"), empresa.id}});
    EXPECT_FALSE(pagina->temAlteracoesNaoSalvas());
    digitar(QStringLiteral("razaoSocial"), QStringLiteral("Nome novo"));
    // What was typed is an unsaved change, before any save copies it.
    EXPECT_TRUE(pagina->temAlteracoesNaoSalvas());
    EXPECT_TRUE(controller->temAlteracoesNaoSalvas());

    // Three fields are wrong at the same click, to show that the check does not stop at the first.
    // The name is valid and must stay without a message.
    digitar(QStringLiteral("cnpj"), QString());
    digitar(QStringLiteral("email"), QStringLiteral("x"));
    digitar(QStringLiteral("serieDps"), QStringLiteral("0"));
    tocar(QStringLiteral("salvarEmpresaButton"));
    EXPECT_EQ(erroDo(QStringLiteral("cnpj")), QStringLiteral("CNPJ é obrigatório"));
    EXPECT_EQ(erroDo(QStringLiteral("email")), QStringLiteral("E-mail inválido"));
    EXPECT_EQ(erroDo(QStringLiteral("serieDps")), QStringLiteral("Use uma série entre 1 e 49999"));
    EXPECT_EQ(erroDo(QStringLiteral("razaoSocial")), std::nullopt);
    // Read right after the click, without a wait: fields are judged before a save begins, so
    // nothing is under way.
    EXPECT_FALSE(controller->salvando.get());
    EXPECT_EQ(erroAoSalvar(), QStringLiteral("Corrija os campos destacados."));
    digitar(QStringLiteral("email"), QStringLiteral("a@b.com"));
    EXPECT_EQ(erroDo(QStringLiteral("email")), std::nullopt); // judged again as it is typed

    // This CNPJ is valid in itself and passes the field's rules; only the store can refuse it,
    // because the other company holds it. That takes the test past the field messages to a failed
    // save.
    digitar(QStringLiteral("cnpj"), outra.cnpj);
    digitar(QStringLiteral("serieDps"), QStringLiteral("2"));
    salvar();
    EXPECT_FALSE(erroAoSalvar().isEmpty());
    EXPECT_EQ(repo().obterPorId(empresa.id)->razaoSocial, QStringLiteral("Empresa"));
    EXPECT_TRUE(controller->temAlteracoesNaoSalvas());
    EXPECT_EQ(campo(QStringLiteral("razaoSocial"))->text(), QStringLiteral("Nome novo"));

    // Brings a field message back, so that the reload has both a message and typed texts to drop.
    digitar(QStringLiteral("email"), QStringLiteral("y"));
    tocar(QStringLiteral("salvarEmpresaButton"));
    ASSERT_TRUE(erroDo(QStringLiteral("email")).has_value());
    // Loads the same company again. The name returns to the stored one and the series to 1,
    // although 2 had been typed, and no change is left to save.
    controller->carregar(empresa.id);
    ASSERT_TRUE(waitUntil([&] { return !controller->carregando.get(); }));
    EXPECT_EQ(erroDo(QStringLiteral("email")), std::nullopt);
    EXPECT_EQ(campo(QStringLiteral("razaoSocial"))->text(), QStringLiteral("Empresa"));
    EXPECT_EQ(campo(QStringLiteral("serieDps"))->text(), QStringLiteral("1"));
    EXPECT_FALSE(controller->temAlteracoesNaoSalvas());
}

TEST_F(ConfiguracaoPageTest, CertificadoImportadoMostraStatusValidadeEAlerta)
{
    // The CNPJ matches the one in the test certificate's name. A certificate of another company is
    // refused, as the focus test shows.
    const Empresa empresa = criar(QStringLiteral("12345678000195"), QStringLiteral("Empresa Teste"));
    abrir();
    // Nothing is chosen or typed yet, and the message speaks of the file; the missing password is
    // reported only once a file is chosen.
    tocar(QStringLiteral("importarCertificadoButton"));
    EXPECT_TRUE(snack(QStringLiteral("Selecione um arquivo de certificado.")));

    chooser->setNextError(QStringLiteral("Portal do seletor fora do ar."));
    tocar(QStringLiteral("selecionarCertificadoButton"));
    EXPECT_TRUE(snack(QStringLiteral("Erro ao abrir seletor: Portal do seletor fora do ar.")));

    // Cut to whole seconds because the validity dates in a certificate carry no fractions.
    const QDateTime agora = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    // The extra twelve hours keep the expected text steady. With exactly 10 days, the seconds the
    // test takes would leave 9 whole days; with 10 and a half, the count is still 10.
    const QDateTime ate = agora.addDays(10).addSecs(12 * 3600);
    const auto a1 = CertificateFactory::a1(CertPedido().comValidade(agora.addDays(-30), ate),
                                           Pkcs12Pedido().comSenha(QStringLiteral("senha-secreta-77")));
    chooser->setNextFileName(escrever(QStringLiteral("a1.p12"), a1.pfx));
    tocar(QStringLiteral("selecionarCertificadoButton"));
    ASSERT_TRUE(waitUntil([&] {
        return achar<QLabel>(QStringLiteral("arquivoCertificadoLabel"))->text() ==
               QStringLiteral("Arquivo: a1.p12");
    }));
    tocar(QStringLiteral("importarCertificadoButton"));
    EXPECT_TRUE(snack(QStringLiteral("Informe a senha do certificado.")));

    digitar(QStringLiteral("senhaCertificado"), a1.senha);
    tocar(QStringLiteral("importarCertificadoButton"));
    EXPECT_TRUE(snack(QStringLiteral("Certificado importado com sucesso.")));
    EXPECT_TRUE(esperar(QStringLiteral("certificadoStatus")));
    // The file and its password went to the key store, for this company.
    CertificadoService& certificados = registry().find<CertificadoService>();
    // Compared byte for byte with the generated file, so the key store must hold the file
    // unchanged, under this company's id.
    EXPECT_EQ(pfxGuardado(certificados, empresa.id), std::optional<QByteArray>(a1.pfx));
    EXPECT_EQ(senhaGuardada(certificados, empresa.id), std::optional<QString>(a1.senha));
    EXPECT_EQ(achar<QLabel>(QStringLiteral("certificadoCnLabel"))->text(),
              QStringLiteral("EMPRESA TESTE LTDA:12345678000195"));
    EXPECT_EQ(achar<QLabel>(QStringLiteral("certificadoValidadeLabel"))->text(),
              QStringLiteral("Válido de ") + agora.addDays(-30).toString(QStringLiteral("dd/MM/yyyy")) +
                  QStringLiteral(" a ") + ate.toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_TRUE(achar(QStringLiteral("certificadoAlerta"))->isVisible());
    EXPECT_EQ(
        achar<QLabel>(QStringLiteral("certificadoAlertaLabel"))->text(),
        QStringLiteral("Seu certificado digital expira em 10 dias. Renove para evitar bloqueio de emissão."));
    EXPECT_EQ(achar(QStringLiteral("certificadoAlertaIconeLabel"))->property("icone"),
              QStringLiteral("warning"));
    // What was typed and chosen is forgotten once imported.
    EXPECT_EQ(campo(QStringLiteral("senhaCertificado"))->text(), QString());
    EXPECT_EQ(achar<QLabel>(QStringLiteral("arquivoCertificadoLabel"))->text(),
              QStringLiteral("Nenhum arquivo selecionado"));
    // The password is unusual enough that finding it in a log entry could only mean that it was
    // written there. The entries are joined so that one search covers all the recent ones.
    QStringList log;
    for (const LogEntry& e : registry().find<LogService>().listarRecentes())
        log << e.detalhe;
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("senha-secreta-77")));
}

TEST_F(ConfiguracaoPageTest, XmlEmEmpresaNovaPreencheOFormularioSemPerguntar)
{
    abrir(QVariantMap{{QStringLiteral("novaEmpresa"), true}});
    chooser->setNextFileName(kAmostra);
    tocar(QStringLiteral("importarXmlButton"));
    EXPECT_TRUE(snack(QStringLiteral("Dados importados — revise e salve.")));
    // The form was empty, so there is nothing to compare and no other CNPJ to ask about: neither
    // dialog may appear.
    EXPECT_EQ(achar<QDialog>(QStringLiteral("appConfirmDialog")), nullptr);
    EXPECT_EQ(achar<QDialog>(QStringLiteral("comparativoXmlDialog")), nullptr);
    // The imported CNPJ is put in the field with its mask, while the repository holds the digits
    // alone.
    EXPECT_EQ(campo(QStringLiteral("cnpj"))->text(), QStringLiteral("31.305.199/0001-90")); // shown masked
    EXPECT_EQ(campo(QStringLiteral("razaoSocial"))->text(), QStringLiteral("DINAMARQUES T SANTOS"));
    EXPECT_EQ(campo(QStringLiteral("codigoIbge"))->text(), QStringLiteral("1505486"));
    EXPECT_EQ(campo(QStringLiteral("inscricaoMunicipal"))->text(), QStringLiteral("2348"));
    EXPECT_EQ(campo(QStringLiteral("opcaoSimples"))->text(), QStringLiteral("3"));
    EXPECT_EQ(campo(QStringLiteral("regimeEspecial"))->text(), QStringLiteral("0"));
    EXPECT_EQ(campo(QStringLiteral("telefone"))->text(), QStringLiteral("91991050544"));
    EXPECT_TRUE(repo().listarTodas().isEmpty()); // stored only when the user saves

    // Cancelling the chooser afterwards shows no error.
    chooser->setNextCancel();
    tocar(QStringLiteral("importarXmlButton"));
    // The import flag is also down before the import starts, so it cannot tell the end by itself.
    // Once the queued answer has been taken, a lowered flag means the cancelled import is over.
    ASSERT_TRUE(
        waitUntil([&] { return chooser->pendingAnswers() == 0 && !importacao->importandoXml.get(); }));
    EXPECT_TRUE(esperar(QStringLiteral("importarXmlButton")));
    EXPECT_EQ(achar(QStringLiteral("erroXmlState")), nullptr);
}

TEST_F(ConfiguracaoPageTest, XmlDeEmpresaCadastradaComparaCampoACampo)
{
    // Stored under the sample's own CNPJ but with another name, so the import skips the CNPJ
    // question and goes straight to the comparison, where the name differs.
    criar(kCnpjAmostra, QStringLiteral("Nome Antigo"));
    abrir();
    chooser->setNextFileName(kAmostra);
    tocar(QStringLiteral("importarXmlButton"));
    auto* dialogo = esperar<QDialog>(QStringLiteral("comparativoXmlDialog"));
    ASSERT_NE(dialogo, nullptr);
    EXPECT_EQ(achar<QDialog>(QStringLiteral("appConfirmDialog")), nullptr); // same CNPJ: no question
    EXPECT_EQ(dialogo->windowModality(), Qt::WindowModal);
    const QString razao = QStringLiteral("Razão social");
    const QString email = QStringLiteral("E-mail");
    // The dialog's widgets are named by a prefix and the field's label as shown, so changing a
    // label such as "Razão social" also changes the names searched for here.
    ASSERT_NE(dialogo->findChild<QLabel*>(QStringLiteral("divergente_") + razao), nullptr);
    EXPECT_TRUE(dialogo->findChild<QAbstractButton*>(QStringLiteral("manterAtual_") + email)->isChecked());
    EXPECT_EQ(dialogo->findChild<QLabel*>(QStringLiteral("atual_") + razao)->text(),
              QStringLiteral("Atual: Nome Antigo"));

    // Only the name is accepted. The e-mail stays on its preset choice, to keep the current value,
    // so after the import the form has the new name and the old e-mail.
    QTest::mouseClick(dialogo->findChild<QAbstractButton*>(QStringLiteral("aceitarNovo_") + razao),
                      Qt::LeftButton);
    EXPECT_TRUE(dialogo->findChild<QLabel*>(QStringLiteral("xml_") + razao)->property("destacado").toBool());
    QTest::mouseClick(dialogo->findChild<QAbstractButton*>(QStringLiteral("confirmarComparativoButton")),
                      Qt::LeftButton);
    EXPECT_TRUE(snack(QStringLiteral("Dados importados — revise e salve.")));
    EXPECT_EQ(campo(QStringLiteral("razaoSocial"))->text(), QStringLiteral("DINAMARQUES T SANTOS"));
    EXPECT_EQ(campo(QStringLiteral("email"))->text(), QStringLiteral("contato@empresa.com.br"));

    // The import changes only the form; the repository has the new name after this save.
    salvar();
    EXPECT_EQ(repo().obterAtiva()->razaoSocial, QStringLiteral("DINAMARQUES T SANTOS"));
    const QList<LogEntry> log = registry().find<LogService>().listarRecentes();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first().acao, LogAcao::ImportXmlConfig);
    EXPECT_EQ(
        log.first().detalhe,
        QStringLiteral("Importação XML: CNPJ 31305199000190, arquivo nfsephp_nfse-signed-homolog_v1.00.xml"));
    // Uses the log entry's own time and not the clock, so a minute that turns during the test does
    // not matter.
    const QString esperado = QStringLiteral("Última importação: ") +
                             log.first().ocorridaEm.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    EXPECT_TRUE(waitUntil([&] {
        auto* ultima = achar<QLabel>(QStringLiteral("ultimaImportacaoLabel"));
        return ultima->isVisible() && ultima->text() == esperado;
    }));
}

TEST_F(ConfiguracaoPageTest, XmlDeOutroCnpjRecusadoNaoMudaNada)
{
    criar(QStringLiteral("11222333000181"), QStringLiteral("Minha Empresa"));
    abrir();
    chooser->setNextFileName(kAmostra);
    tocar(QStringLiteral("importarXmlButton"));
    // The sample belongs to another CNPJ, so this question comes before any comparison. Refusing
    // it must end the import there, with the form as it was and nothing to save.
    auto* pergunta = esperar<QDialog>(QStringLiteral("appConfirmDialog"));
    ASSERT_NE(pergunta, nullptr);
    const QString textos = textosDe(pergunta);
    EXPECT_EQ(pergunta->windowTitle(), QStringLiteral("CNPJ divergente"));
    EXPECT_FALSE(textos.contains(QStringLiteral("CNPJ divergente"))); // the title is not repeated
    EXPECT_TRUE(
        textos.contains(QStringLiteral("O CNPJ do XML (31.305.199/0001-90) difere da empresa cadastrada "
                                       "(11.222.333/0001-81). Substituir a empresa cadastrada?")));
    QTest::mouseClick(pergunta->findChild<QAbstractButton*>(QStringLiteral("cancelarButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !importacao->importandoXml.get(); }));
    EXPECT_EQ(achar<QDialog>(QStringLiteral("comparativoXmlDialog")), nullptr);
    EXPECT_EQ(campo(QStringLiteral("razaoSocial"))->text(), QStringLiteral("Minha Empresa"));
    EXPECT_EQ(campo(QStringLiteral("cnpj"))->text(), QStringLiteral("11.222.333/0001-81"));
    EXPECT_FALSE(controller->temAlteracoesNaoSalvas());
}

// The Simples option and the special regime are labelled choices of the
// official codes; a company stored with a code outside them is not saved
// again until one is chosen, and says so beside the field and the button.
TEST_F(ConfiguracaoPageTest, EscolhasRotuladasDosCodigosOficiais)
{
    // 0 is none of the three Simples codes and is stored through the repository, since the form
    // would not accept it.
    const Empresa legada = criar(QStringLiteral("11222333000181"), QStringLiteral("Legada"), 0);
    abrir();
    auto* simples = achar<QComboBox>(QStringLiteral("opcaoSimplesComboBox"));
    auto* regime = achar<QComboBox>(QStringLiteral("regimeEspecialComboBox"));
    ASSERT_NE(simples, nullptr);
    ASSERT_NE(regime, nullptr);
    QStringList codigosSimples;
    for (int i = 0; i < simples->count(); ++i)
        codigosSimples << simples->itemData(i).toString();
    EXPECT_EQ(codigosSimples, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(simples->itemText(2),
              QStringLiteral("3 — Optante — Microempresa ou Empresa de Pequeno Porte (ME/EPP)"));
    QStringList codigosRegime;
    for (int i = 0; i < regime->count(); ++i)
        codigosRegime << regime->itemData(i).toString();
    // The leading comma comes from the empty first option, which means no regime. It differs from
    // 0, which is a code of its own, so the list has nine entries in all.
    EXPECT_EQ(codigosRegime.join(QLatin1Char(',')), QStringLiteral(",0,1,2,3,4,5,6,9")); // "" is none
    EXPECT_EQ(simples->currentIndex(), -1); // 0 is no code: nothing shown as chosen

    tocar(QStringLiteral("salvarEmpresaButton"));
    EXPECT_EQ(
        erroDo(QStringLiteral("opcaoSimples")),
        QStringLiteral("Escolha 1 (não optante), 2 (MEI) ou 3 (ME/EPP) como opção pelo Simples Nacional."));
    EXPECT_EQ(erroAoSalvar(), QStringLiteral("Corrija os campos destacados."));
    EXPECT_FALSE(controller->salvando.get());

    // The message disappears with the choice itself, before another save. The 9 chosen next lies
    // outside the run from 0 to 6 and shows that the code is stored, not the position in the list.
    escolher(QStringLiteral("opcaoSimples"), QStringLiteral("2"));
    escolher(QStringLiteral("regimeEspecial"), QStringLiteral("9"));
    EXPECT_EQ(erroDo(QStringLiteral("opcaoSimples")), std::nullopt);
    salvar();
    EXPECT_TRUE(snack(QStringLiteral("Empresa salva com sucesso.")));
    EXPECT_EQ(repo().obterPorId(legada.id)->opcaoSimplesNacional, 2);
    EXPECT_EQ(repo().obterPorId(legada.id)->regimeEspecialTributacao, 9);
    EXPECT_EQ(simples->currentText(), QStringLiteral("2 — Optante — Microempreendedor Individual (MEI)"));

    // The empty choice of an optional code stores none.
    escolher(QStringLiteral("regimeEspecial"), QString());
    salvar();
    EXPECT_EQ(repo().obterPorId(legada.id)->regimeEspecialTributacao, std::nullopt);
}

// Produção asks first; declining keeps Homologação stored and chosen. A
// company that is not the active one says why it cannot switch.
TEST_F(ConfiguracaoPageTest, ProducaoPedeConfirmacaoEOAmbienteBloqueadoDizPorque)
{
    const Empresa ativa = criar(QStringLiteral("11222333000181"), QStringLiteral("Ativa"));
    const Empresa outra = criar(QStringLiteral("11444777000161"), QStringLiteral("Outra"));
    abrir();
    EXPECT_FALSE(achar(QStringLiteral("ambienteMotivoLabel"))->isVisible());
    // Refusing comes first because it leaves Homologação in force, so the second round starts from
    // the same state and can accept.
    for (const bool aceitar : {false, true}) {
        SCOPED_TRACE(aceitar);
        tocar(QStringLiteral("producaoButton"));
        auto* pergunta = esperar<QDialog>(QStringLiteral("appConfirmDialog"));
        ASSERT_NE(pergunta, nullptr);
        EXPECT_TRUE(
            textosDe(pergunta).contains(QStringLiteral("Notas emitidas em Produção têm validade jurídica.")));
        // Until answered, the choice shows the environment in force.
        EXPECT_TRUE(achar<QAbstractButton>(QStringLiteral("homologacaoButton"))->isChecked());
        QTest::mouseClick(pergunta->findChild<QAbstractButton*>(aceitar ? QStringLiteral("confirmarButton")
                                                                        : QStringLiteral("cancelarButton")),
                          Qt::LeftButton);
        const qint64 esperado = aceitar ? 1 : 2;
        EXPECT_TRUE(waitUntil([&] { return controller->ambienteAtivo.get() == esperado; }));
        // After a refusal the wait above passes at once, since the environment was already 2. This
        // pause gives an unwanted late change time to reach the database before it is checked.
        QTest::qWait(50);
        EXPECT_EQ(repo().obterPorId(ativa.id)->ambienteAtivo, esperado);
        EXPECT_EQ(achar<QAbstractButton>(QStringLiteral("producaoButton"))->isChecked(), aceitar);
    }
    // Back to Homologação asks nothing.
    tocar(QStringLiteral("homologacaoButton"));
    EXPECT_TRUE(waitUntil([&] { return repo().obterPorId(ativa.id)->ambienteAtivo == 2; }));
    // Searches for any dialog of that name, visible or not, so the two answered ones must be gone
    // as well.
    EXPECT_EQ(achar<QDialog>(QStringLiteral("appConfirmDialog")), nullptr);

    controller->carregar(outra.id);
    ASSERT_TRUE(waitUntil(
        [&] { return !controller->carregando.get() && controller->empresa.get()->id == outra.id; }));
    EXPECT_FALSE(achar(QStringLiteral("producaoButton"))->isEnabled());
    EXPECT_EQ(
        achar<QLabel>(QStringLiteral("ambienteMotivoLabel"))->text(),
        QStringLiteral("O ambiente só pode ser trocado na empresa ativa. Ative esta empresa no seletor de "
                       "empresas."));
}

// After an action that runs in the background the keyboard is where the user
// left it, never on the CNPJ field with its text selected; a failed save
// takes the user to the first field to fix.
TEST_F(ConfiguracaoPageTest, FocoVoltaAoControleQueIniciouAAcao)
{
    criar(kCnpjAmostra, QStringLiteral("Nome Antigo"));
    abrir();
    // Needed before anything else: in an inactive window no widget has the focus, and each check
    // below would read an empty name.
    ativarJanela();
    auto focado = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };

    // Save: the button, busy meanwhile, gets the focus back.
    achar(QStringLiteral("salvarEmpresaButton"))->setFocus();
    QTest::keyClick(achar(QStringLiteral("salvarEmpresaButton")), Qt::Key_Space);
    ASSERT_TRUE(snack(QStringLiteral("Empresa salva com sucesso.")));
    EXPECT_TRUE(waitUntil([&] { return focado() == QStringLiteral("salvarEmpresaButton"); }))
        << focado().toStdString();

    // XML import, through the comparison dialog.
    chooser->setNextFileName(kAmostra);
    achar(QStringLiteral("importarXmlButton"))->setFocus();
    QTest::keyClick(achar(QStringLiteral("importarXmlButton")), Qt::Key_Space);
    auto* dialogo = esperar<QDialog>(QStringLiteral("comparativoXmlDialog"));
    ASSERT_NE(dialogo, nullptr);
    QTest::mouseClick(dialogo->findChild<QAbstractButton*>(QStringLiteral("cancelarComparativoButton")),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !importacao->importandoXml.get(); }));
    ativarJanela(); // as the window manager does once the dialog has gone
    EXPECT_TRUE(waitUntil([&] { return focado() == QStringLiteral("importarXmlButton"); }))
        << focado().toStdString();
    // No selected text means the form did not jump to its first field and mark its content on the
    // way.
    EXPECT_EQ(campo(QStringLiteral("cnpj"))->selectedText(), QString());

    // The certificate file panel.
    const auto a1 = CertificateFactory::a1();
    chooser->setNextFileName(escrever(QStringLiteral("empresa.pfx"), a1.pfx));
    achar(QStringLiteral("selecionarCertificadoButton"))->setFocus();
    QTest::keyClick(achar(QStringLiteral("selecionarCertificadoButton")), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        return achar<QLabel>(QStringLiteral("arquivoCertificadoLabel"))->text() ==
               QStringLiteral("Arquivo: empresa.pfx");
    }));
    EXPECT_TRUE(waitUntil([&] { return focado() == QStringLiteral("selecionarCertificadoButton"); }))
        << focado().toStdString();

    // Enter in the password imports; a certificate of another CNPJ fails once,
    // in one short message, and the focus stays in the password.
    campo(QStringLiteral("senhaCertificado"))->setFocus();
    // Sent as keys without selecting first, since the field is empty. The password is the right
    // one, so the refusal comes from the certificate's CNPJ, which is not this company's.
    QTest::keyClicks(campo(QStringLiteral("senhaCertificado")), a1.senha);
    QTest::keyClick(campo(QStringLiteral("senhaCertificado")), Qt::Key_Return);
    // The saving flag is down before the import starts too, so the wait also asks for an error
    // text, which appears only when the import has failed.
    ASSERT_TRUE(waitUntil([&] { return !controller->salvando.get() && !controller->erro.get().isEmpty(); }));
    EXPECT_TRUE(snack(controller->erro.get()));
    EXPECT_EQ(achar(QStringLiteral("erroConfiguracaoState")), nullptr);
    EXPECT_EQ(focado(), QStringLiteral("senhaCertificadoLineEdit"));

    // Another company loaded: the chosen file and its password are forgotten.
    controller->iniciarNova();
    EXPECT_EQ(achar<QLabel>(QStringLiteral("arquivoCertificadoLabel"))->text(),
              QStringLiteral("Nenhum arquivo selecionado"));
    EXPECT_EQ(campo(QStringLiteral("senhaCertificado"))->text(), QString());

    // A failed save: the first field in error has the focus.
    digitar(QStringLiteral("cnpj"), QStringLiteral("11222333000181"));
    digitar(QStringLiteral("razaoSocial"), QStringLiteral("Nova"));
    digitar(QStringLiteral("codigoIbge"), QStringLiteral("3550308"));
    // Two fields are now wrong: the Simples option, still empty for a new company, and the e-mail.
    // The option comes first in the form, so it gets the focus, on its visible list and not on the
    // hidden line edit with the code.
    digitar(QStringLiteral("email"), QStringLiteral("invalido"));
    achar(QStringLiteral("salvarEmpresaButton"))->setFocus();
    QTest::keyClick(achar(QStringLiteral("salvarEmpresaButton")), Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return focado() == QStringLiteral("opcaoSimplesComboBox"); }))
        << focado().toStdString();
    // With the option chosen the e-mail is the first field left in error. The focus is read
    // without a wait because a refused form starts no background work.
    escolher(QStringLiteral("opcaoSimples"), QStringLiteral("3"));
    tocar(QStringLiteral("salvarEmpresaButton"));
    EXPECT_EQ(focado(), QStringLiteral("emailLineEdit"));
    // Still only the company created at the start: neither refused save stored the new one.
    EXPECT_TRUE(repo().listarTodas().size() == 1);
}

} // namespace
