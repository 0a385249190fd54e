/*
 * Runs the company selector inside a real shell, with the real registry, repository, navigator and
 * configuration screen, over an in-memory key store and blank widgets for the other screens. A
 * fixture test creates companies through the repository, waits until the active-company controller
 * lists them, opens a frame on a route and then acts by object name, on widgets or on points of
 * the painted list. Most effects arrive later, so checks wait for them. The registry, the key
 * store and the stored companies outlive a single test, so the fixture empties them before each
 * one and removes the frame after it. Two small suites test the navigation bar and the environment
 * badge alone.
 */
#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "app/shell/AppShell.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "platform/MemorySecureStore.h"
#include "services/certificates/CertificadoService.h"
#include "services/log/LogService.h"
#include "support/EnderecosDeTeste.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/configuracao/ConfiguracaoBinding.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ConfiguracaoPage.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/AmbienteBadge.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/EmpresasListModel.h"
#include "ui/widgets/ListaEmpresasSheet.h"
#include "ui/widgets/MainNavBar.h"
#include "ui/widgets/SeletorEmpresa.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolTip>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

ServiceRegistry& registry()
{
    return ServiceRegistry::instance();
}
EmpresaAtivaController& empresas()
{
    return registry().find<EmpresaAtivaController>();
}

// A stand-in for the other main screens; the shell's frame puts the
// navigation beside it.
QWidget* pagina(const RouteInfo&)
{
    return new QWidget;
}

// The last value ties a route to a destination of the navigation bar: 4 marks configuration and 0
// marks notes. The detail route has none, so the bar is hidden while it is on top.
QList<AppPage> rotas()
{
    return {
        // The real configuration screen: its typed work is what the frame asks about.
        {AppRoutes::configuracao,
         [](ServiceRegistry& r, const RouteInfo& info) { ConfiguracaoBinding::registrar(r, info.escopo); },
         [](ServiceRegistry& r, const RouteInfo& info) -> QWidget* {
             return new ConfiguracaoPage(r.findShared<ConfiguracaoController>(),
                                         r.findShared<ImportacaoXmlController>(), info);
         },
         4},
        {AppRoutes::notas, {}, [](ServiceRegistry&, const RouteInfo& info) { return pagina(info); }, 0},
        {AppRoutes::notaDetalhe,
         {},
         [](ServiceRegistry&, const RouteInfo& info) { return pagina(info); },
         std::nullopt},
    };
}

class SeletorEmpresaTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite. The folder and the key store are set before
    // the dependencies are registered, so whatever the binding creates already finds them.
    static void SetUpTestSuite()
    {
        // Static, because the registry goes on using the folder after this function returns.
        static TempDir documentos;
        qputenv("FISCORA_DOCUMENTS_DIR", documentos.path().toUtf8());
        SecureStore::setPlatform(store());
        InitialBinding::dependencies(registry());
    }

    // One shared instance: the platform reads from the same store in which a test sets a failure.
    static std::shared_ptr<MemorySecureStore> store()
    {
        static auto s = std::make_shared<MemorySecureStore>();
        return s;
    }

    // Starts each test with a working key store and no companies. The controller learns of
    // removals with a delay, so the wait covers both its list and its active company. Here and in
    // the helpers that return a value the checks are EXPECT, since gtest's fatal assertions need a
    // function returning void.
    SeletorEmpresaTest()
    {
        store()->setFalha(std::nullopt);
        EmpresaRepo& repo = registry().find<EmpresaRepo>();
        for (const Empresa& e : repo.listarTodas())
            repo.remover(e.id);
        EXPECT_TRUE(
            waitUntil([] { return empresas().todasEmpresas().isEmpty() && !empresas().empresaAtiva(); }));
        janela.resize(480, 720);
        coluna = new QVBoxLayout(&janela);
        coluna->setContentsMargins(0, 0, 0, 0);
        // Needed by achar: a child widget counts as visible only when its window is shown.
        janela.show();
    }

    // The shell goes first, while the window and the registry still exist. If a test opened no
    // frame the pointer is null, and deleting null does nothing. Deferred deletions are then
    // flushed by hand, so that objects waiting for them do not reach the next test.
    ~SeletorEmpresaTest() override
    {
        delete shell.data();
        esperarTarefas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A fresh frame whose navigation stack shows only this route.
    void abrirEm(const QString& rota)
    {
        // The old frame goes before the new one is built, so the two never share the window and a
        // lookup by name cannot find the old frame's widgets.
        delete shell.data();
        shell = new AppShell(registry(), rotas(), nullptr, &janela);
        coluna->addWidget(shell);
        shell->show();
        // Belongs to the shell, so it has to be fetched again for each new frame.
        navigator = &shell->navigator();
        navigator->replaceAll(rota);
    }

    // Returns once the controller lists the new company, so a test can open the selector straight
    // away. Tests rely on the first company created becoming the active one. The default
    // environment, 2, is shown as Homologação, and 1 as Produção.
    qint64 criar(const QString& cnpj, const QString& razao, qint64 ambiente = 2)
    {
        EmpresasCompanion c = EmpresasCompanion::insert(cnpj, razao, QStringLiteral("3550308"),
                                                        QStringLiteral("contato@empresa.com.br"));
        c.ambienteAtivo = ambiente;
        c.opcaoSimplesNacional = 1; // a code the national layout takes, so a save from the form goes through
        const qint64 id = registry().find<EmpresaRepo>().criar(c).id;
        EXPECT_TRUE(waitUntil([id] {
            for (const Empresa& e : empresas().todasEmpresas())
                if (e.id == id)
                    return true;
            return false;
        }));
        return id;
    }

    // Gives 0 when no company is active, so waits can compare ids without a separate check for
    // none.
    qint64 ativa() const { return empresas().empresaAtiva() ? empresas().empresaAtiva()->id : 0; }

    SeletorEmpresa* seletor() const { return shell->findChild<SeletorEmpresa*>(); }

    // Looks through the whole tree under the window, dialogs and sheets included, and keeps the
    // last visible match. A hidden widget counts as absent, so null also means "closed" or "not
    // offered", even if the object still exists.
    template <class W = QAbstractButton> W* achar(const QString& nome) const
    {
        W* encontrado = nullptr;
        for (W* w : janela.findChildren<W*>(nome))
            if (w->isVisible())
                encontrado = w;
        return encontrado;
    }

    // Taps the selector and waits for the sheet.
    ListaEmpresasSheet* abrirLista()
    {
        QTest::mouseClick(seletor()->findChild<QAbstractButton*>(QStringLiteral("seletorEmpresaButton")),
                          Qt::LeftButton);
        ListaEmpresasSheet* sheet = nullptr;
        // The condition assigns and tests in one step: the pointer that ends the wait is the one
        // returned, and it stays null on a timeout.
        EXPECT_TRUE(waitUntil(
            [&] { return (sheet = achar<ListaEmpresasSheet>(QStringLiteral("listaEmpresasSheet"))); }));
        return sheet;
    }

    // The sheet's rows are painted by its list, not widgets: a row is found
    // through the list's model by the company's id.
    CardListView* listaDoSheet() const { return achar<CardListView>(QStringLiteral("listaEmpresasLista")); }

    // An invalid index means either that no list is open or that no row has this id. Reading data
    // from such an index gives an empty value, not a crash.
    QModelIndex linhaDaEmpresa(qint64 id) const
    {
        CardListView* lista = listaDoSheet();
        if (!lista)
            return {};
        for (int i = 0; i < lista->model()->rowCount(); ++i) {
            const QModelIndex index = lista->model()->index(i, 0);
            if (index.data(CardListModel::IdRole).toLongLong() == id)
                return index;
        }
        return {};
    }

    // "empresaRow_<id>" names a company's row, "editarEmpresa_<id>" and
    // "excluirEmpresa_<id>" its two buttons: where the list draws them, in its
    // viewport; nothing for any other name.
    std::optional<QPoint> pontoNaLista(const QString& nome) const
    {
        // The first group tells what to touch, the second whose row it is: "editarEmpresa_12"
        // gives "editarEmpresa" and 12. Names such as "navConfigButton" do not match and are left
        // to the widget lookup.
        static const QRegularExpression padrao(
            QStringLiteral("^(empresaRow|editarEmpresa|excluirEmpresa)_(\\d+)$"));
        const QRegularExpressionMatch m = padrao.match(nome);
        if (!m.hasMatch())
            return std::nullopt;
        const QModelIndex index = linhaDaEmpresa(m.captured(2).toLongLong());
        // A name of the right form whose row is not there. The point (-1, -1) keeps this case
        // apart from the empty result, which means the name is not a row's at all.
        if (!index.isValid())
            return QPoint(-1, -1);
        if (m.captured(1) == QLatin1String("empresaRow"))
            return listaDoSheet()->visualRect(index).center();
        const QString acao = m.captured(1) == QLatin1String("editarEmpresa") ? EmpresasListModel::editar
                                                                             : EmpresasListModel::excluir;
        return listaDoSheet()->areaDaAcao(index, acao).center();
    }

    // Names of rows and their buttons become a click on a point of the list, other names a click
    // on the widget found by achar. The click goes to the viewport because that is where an item
    // view takes mouse input, and the points are in its coordinates. A failed ASSERT leaves this
    // function but not the calling test.
    void tocar(const QString& nome)
    {
        if (const std::optional<QPoint> ponto = pontoNaLista(nome)) {
            ASSERT_NE(*ponto, QPoint(-1, -1)) << nome.toStdString();
            QTest::mouseClick(listaDoSheet()->viewport(), Qt::LeftButton, {}, *ponto);
            return;
        }
        QAbstractButton* botao = achar(nome);
        ASSERT_NE(botao, nullptr) << nome.toStdString();
        QTest::mouseClick(botao, Qt::LeftButton);
    }

    // The tooltip the list shows with the pointer resting on that button.
    QString dica(const QString& nome) const
    {
        const std::optional<QPoint> ponto = pontoNaLista(nome);
        // The missing name goes into the result, so a failed comparison says which row was not
        // found.
        if (!ponto || *ponto == QPoint(-1, -1))
            return QStringLiteral("<sem %1>").arg(nome);
        QWidget* viewport = listaDoSheet()->viewport();
        // Sends the event a resting pointer would cause, without waiting for the hover delay. An
        // empty result means that no tooltip appeared in time.
        QHelpEvent evento(QEvent::ToolTip, *ponto, viewport->mapToGlobal(*ponto));
        QApplication::sendEvent(viewport, &evento);
        return waitUntil([] { return QToolTip::isVisible(); }) ? QToolTip::text() : QString();
    }

    // A missing row has no check state, which reads as 0 and so as not marked.
    bool marcada(qint64 id) const
    {
        return linhaDaEmpresa(id).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }

    // Null on a timeout, after the failure has been recorded; responder checks for it.
    QDialog* dialogo()
    {
        QDialog* d = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (d = achar<QDialog>(QStringLiteral("appConfirmDialog"))); }));
        return d;
    }

    // The question's texts, then the answer.
    QString responder(bool confirmar)
    {
        QDialog* d = dialogo();
        if (!d)
            return {};
        // The texts are copied before the click, since answering closes the dialog and may destroy
        // its labels. Title and labels are joined by line breaks, so callers look for a part of
        // the result and not for the whole.
        QStringList textos{d->windowTitle()};
        for (QLabel* l : d->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                textos << l->text();
        QTest::mouseClick(d->findChild<QAbstractButton*>(confirmar ? QStringLiteral("confirmarButton")
                                                                   : QStringLiteral("cancelarButton")),
                          Qt::LeftButton);
        // Waits for the dialog to go, so that the next question cannot be mistaken for this one.
        EXPECT_TRUE(waitUntil([&] { return !achar<QDialog>(QStringLiteral("appConfirmDialog")); }));
        return textos.join(QLatin1Char('\n'));
    }

    // The unsaved-work question's message, then the given button.
    QString responderAlteracoes(const QString& botao)
    {
        QDialog* d = nullptr;
        EXPECT_TRUE(
            waitUntil([&] { return (d = achar<QDialog>(QStringLiteral("alteracoesNaoSalvasDialog"))); }));
        if (!d)
            return {};
        // Read before the button is clicked, for the same reason as in responder.
        const QString mensagem = d->findChild<QLabel*>(QStringLiteral("mensagemLabel"))->text();
        QTest::mouseClick(d->findChild<QAbstractButton*>(botao), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !achar<QDialog>(QStringLiteral("alteracoesNaoSalvasDialog")); }));
        return mensagem;
    }

    // Takes the field's name without its ending: "razaoSocial" finds "razaoSocialLineEdit". The
    // text goes in key by key, so the form sees edits as it would from a user.
    void digitar(const QString& nome, const QString& texto)
    {
        auto* edit = achar<QLineEdit>(nome + QStringLiteral("LineEdit"));
        ASSERT_NE(edit, nullptr) << nome.toStdString();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // A key click takes a plain ASCII character, so others are typed as "x": "edição" first
        // becomes "edixxo".
        for (const QChar ch : texto)
            QTest::keyClick(edit, ch.unicode() < 128 ? ch.toLatin1() : 'x');
        // Puts the exact text in place when the keys could not produce it, as with "edixxo" above.
        if (edit->text() != texto)
            edit->setText(texto);
    }

    // Waits for this exact message, so an earlier one still on screen does not end the wait. False
    // on a timeout.
    bool snack(const QString& texto)
    {
        return waitUntil([&] {
            auto* l = achar<QLabel>(QStringLiteral("snackBarLabel"));
            return l && l->text() == texto;
        });
    }

    // The form of the configuration screen, once it has loaded.
    std::shared_ptr<ConfiguracaoController> configuracao(std::optional<qint64> empresaId)
    {
        auto c = registry().findShared<ConfiguracaoController>();
        EXPECT_TRUE(waitUntil([&] {
            // The end of loading is not enough, since the form may still hold the previous
            // company. The ids are compared as optionals, so passing an empty one waits for a form
            // that holds no company.
            return !c->carregando.get() &&
                   (c->empresa.get() ? std::optional(c->empresa.get()->id) : std::nullopt) == empresaId;
        }));
        return c;
    }

    QWidget janela;
    // Owned by the window, as its layout.
    QVBoxLayout* coluna = nullptr;
    // The shell is a child of the window. The guarded pointer turns null when the shell is
    // deleted, so abrirEm and the destructor can both delete it without asking first.
    QPointer<AppShell> shell;
    // Valid only until the next abrirEm, which deletes the shell that owns it.
    Navigator* navigator = nullptr;
    // Stored as digits only; the selector shows this one as 11.222.333/0001-81.
    const QString cnpjA = QStringLiteral("11222333000181");
    const QString cnpjB = QStringLiteral("11444777000161");
};

TEST_F(SeletorEmpresaTest, SemEmpresaOfereceSoCadastrarEAbreUmaNova)
{
    abrirEm(AppRoutes::notas);
    SeletorEmpresa* s = seletor();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->texto(), QStringLiteral("Nenhuma empresa cadastrada"));
    EXPECT_EQ(achar(QStringLiteral("seletorEmpresaButton"))->accessibleName(),
              QStringLiteral("Nenhuma empresa cadastrada. Toque para cadastrar."));
    // With no company there is no environment to show.
    EXPECT_EQ(achar<AmbienteBadge>(QStringLiteral("ambienteBadge")), nullptr);

    ListaEmpresasSheet* sheet = abrirLista();
    ASSERT_NE(sheet, nullptr);
    QStringList botoes;
    for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>())
        botoes << b->objectName();
    // Comparing the whole list of names proves that nothing else is offered, not just that this
    // button is there.
    EXPECT_EQ(botoes, QStringList{QStringLiteral("cadastrarNovaEmpresaButton")});

    tocar(QStringLiteral("cadastrarNovaEmpresaButton"));
    ASSERT_TRUE(waitUntil([&] { return navigator->rotaAtual() == AppRoutes::configuracao; }));
    EXPECT_FALSE(achar<ListaEmpresasSheet>(QStringLiteral("listaEmpresasSheet")));
    // The configuration screen was put on top of the notes, so going back is possible.
    EXPECT_EQ(navigator->profundidade(), 2);
    // This argument is how the screen is asked for an empty form instead of the active company's.
    EXPECT_EQ(navigator->atual()->argumentos.toMap().value(QStringLiteral("novaEmpresa")), QVariant(true));
}

TEST_F(SeletorEmpresaTest, MostraAAtivaETrocaPelaLista)
{
    const qint64 a = criar(cnpjA, QStringLiteral("Alfa Serviços Ltda"));
    // Given the other environment, so the badge has something to change when the selection moves
    // to Beta.
    const qint64 b = criar(cnpjB, QStringLiteral("Beta Consultoria"), 1);
    abrirEm(AppRoutes::notas);
    ASSERT_TRUE(waitUntil([&] { return ativa() == a; }));
    EXPECT_EQ(seletor()->texto(), QStringLiteral("Alfa Serviços Ltda · CNPJ 11.222.333/0001-81"));
    EXPECT_EQ(
        achar(QStringLiteral("seletorEmpresaButton"))->accessibleName(),
        QStringLiteral("Empresa ativa: Alfa Serviços Ltda, CNPJ 11.222.333/0001-81, ambiente Homologação. "
                       "Toque para trocar de empresa."));

    ListaEmpresasSheet* sheet = abrirLista();
    ASSERT_NE(sheet, nullptr);
    const QString idB = QString::number(b);
    EXPECT_TRUE(marcada(a));
    EXPECT_FALSE(marcada(b));
    // Painted rows have no widgets to carry an accessible name, so the model has to supply it.
    EXPECT_EQ(linhaDaEmpresa(a).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Alfa Serviços Ltda, CNPJ 11.222.333/0001-81"));
    EXPECT_EQ(dica(QStringLiteral("editarEmpresa_") + idB), QStringLiteral("Editar Beta Consultoria"));
    EXPECT_EQ(dica(QStringLiteral("excluirEmpresa_") + idB), QStringLiteral("Excluir Beta Consultoria"));

    tocar(QStringLiteral("empresaRow_") + idB);
    // Checked without a wait: the sheet must close within the click itself. The new active
    // company, and then the selector's text, arrive later and are waited for one after the other.
    EXPECT_FALSE(achar<ListaEmpresasSheet>(QStringLiteral("listaEmpresasSheet")));
    ASSERT_TRUE(waitUntil([&] { return ativa() == b; }));
    ASSERT_TRUE(waitUntil(
        [&] { return seletor()->texto() == QStringLiteral("Beta Consultoria · CNPJ 11.444.777/0001-61"); }));
    EXPECT_EQ(achar<AmbienteBadge>(QStringLiteral("ambienteBadge"))->rotulo(), QStringLiteral("Produção"));

    // The sheet follows the list while it is open.
    sheet = abrirLista();
    // Created while the sheet is open. The row count must go from 2 to 3 without reopening it, and
    // the mark must stay on Beta.
    criar(QStringLiteral("22333444000112"), QStringLiteral("Gama"));
    EXPECT_TRUE(waitUntil([&] { return listaDoSheet() && listaDoSheet()->model()->rowCount() == 3; }));
    EXPECT_TRUE(marcada(b));
}

// The row's buttons are painted, so the keyboard reaches them through the
// row's menu: the Menu key on the current row (the active company at first).
TEST_F(SeletorEmpresaTest, MenuDaLinhaEditaPeloTeclado)
{
    const qint64 a = criar(cnpjA, QStringLiteral("Alfa"));
    criar(cnpjB, QStringLiteral("Beta"));
    abrirEm(AppRoutes::notas);
    ASSERT_TRUE(waitUntil([&] { return ativa() == a; }));
    abrirLista();
    CardListView* lista = listaDoSheet();
    ASSERT_NE(lista, nullptr);
    // The menu opened below acts on the current row, so this is what makes Alfa the company to be
    // edited.
    EXPECT_EQ(lista->currentIndex(), linhaDaEmpresa(a));

    lista->setFocus();
    // A keyboard request carries no useful position, so the list has to take the row from its
    // current index and not from a point.
    QContextMenuEvent tecla(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(lista, &tecla);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = achar<QMenu>(QStringLiteral("empresaMenu"))); }));
    QStringList acoes;
    for (QAction* acao : menu->actions())
        acoes << acao->text();
    ASSERT_EQ(acoes, (QStringList{QStringLiteral("Editar"), QStringLiteral("Excluir")}));
    // Triggering the action stands for choosing it; where the menu is drawn does not matter.
    menu->actions().first()->trigger();

    ASSERT_TRUE(waitUntil([&] { return navigator->rotaAtual() == AppRoutes::configuracao; }));
    EXPECT_FALSE(achar<ListaEmpresasSheet>(QStringLiteral("listaEmpresasSheet")));
    EXPECT_EQ(navigator->atual()->argumentos.toMap().value(QStringLiteral("empresaId")), QVariant(a));
}

TEST_F(SeletorEmpresaTest, ExcluirPerguntaAntesEAvisaDoResultado)
{
    const qint64 a = criar(cnpjA, QStringLiteral("Alfa"));
    const qint64 b = criar(cnpjB, QStringLiteral("Beta"));
    abrirEm(AppRoutes::notas);

    abrirLista();
    tocar(QStringLiteral("excluirEmpresa_") + QString::number(b));
    // The first answer is Cancelar. That it removed nothing is covered by the count of 2 further
    // down, after the failed attempt.
    const QString pergunta = responder(false);
    EXPECT_TRUE(pergunta.contains(QStringLiteral("Excluir empresa?")));
    EXPECT_TRUE(pergunta.contains(QStringLiteral("Excluir \"Beta\" (CNPJ 11.444.777/0001-61)?")));
    EXPECT_TRUE(pergunta.contains(QStringLiteral("Notas já autorizadas pela SEFIN não são canceladas.")));

    // A locked key store: the certificate cannot go, so nothing does.
    store()->setFalha(QStringLiteral("chaveiro bloqueado"));
    abrirLista();
    tocar(QStringLiteral("excluirEmpresa_") + QString::number(b));
    responder(true);
    EXPECT_TRUE(snack(QStringLiteral("Não foi possível excluir a empresa.")));
    // Counted in the repository and not in the controller, so a pending notification cannot hide a
    // removal.
    EXPECT_EQ(registry().find<EmpresaRepo>().listarTodas().size(), 2);

    store()->setFalha(std::nullopt);
    abrirLista();
    tocar(QStringLiteral("excluirEmpresa_") + QString::number(b));
    responder(true);
    EXPECT_TRUE(snack(QStringLiteral("Empresa excluída.")));
    ASSERT_TRUE(waitUntil([&] { return empresas().todasEmpresas().size() == 1; }));
    // Beta was not the active company, so removing it must leave Alfa active.
    EXPECT_EQ(ativa(), a);
    // Others remain: nothing is opened for a new company.
    EXPECT_EQ(navigator->rotaAtual(), AppRoutes::notas);
    EXPECT_EQ(navigator->profundidade(), 1);
}

TEST_F(SeletorEmpresaTest, ExcluirAUltimaComecaUmaNova)
{
    // The two starting points lead to different results: from the notes a configuration screen is
    // opened on top, while on the configuration screen the open form is reused.
    for (const QString& rota : {AppRoutes::notas, AppRoutes::configuracao}) {
        SCOPED_TRACE(rota.toStdString());
        const qint64 a = criar(cnpjA, QStringLiteral("Alfa"));
        abrirEm(rota);
        // The form has to hold Alfa before the removal, or there would be nothing for it to clear.
        if (rota == AppRoutes::configuracao)
            configuracao(a);

        abrirLista();
        tocar(QStringLiteral("excluirEmpresa_") + QString::number(a));
        responder(true);
        EXPECT_TRUE(snack(QStringLiteral("Empresa excluída.")));
        // Already true when the test starts on the configuration screen; there the wait for an
        // empty form, below, is the one that counts.
        ASSERT_TRUE(waitUntil([&] { return navigator->rotaAtual() == AppRoutes::configuracao; }));
        if (rota == AppRoutes::notas) {
            // Elsewhere the configuration screen opens for a new company.
            EXPECT_EQ(navigator->profundidade(), 2);
            EXPECT_EQ(navigator->atual()->argumentos.toMap().value(QStringLiteral("novaEmpresa")),
                      QVariant(true));
        } else {
            // On it, its form is cleared for a new company.
            EXPECT_EQ(navigator->profundidade(), 1);
            auto c = configuracao(std::nullopt);
            EXPECT_TRUE(c->razaoSocial.get().isEmpty());
            EXPECT_TRUE(c->cnpj.get().isEmpty());
        }
        // The next pass registers the same CNPJ and has to start with no companies again.
        EXPECT_TRUE(waitUntil([] { return empresas().todasEmpresas().isEmpty(); }));
    }
}

TEST_F(SeletorEmpresaTest, ExcluirOutraEmpresaNaoMexeNoFormulario)
{
    const qint64 a = criar(cnpjA, QStringLiteral("Alfa"));
    const qint64 b = criar(cnpjB, QStringLiteral("Beta"));
    criar(QStringLiteral("22333444000112"), QStringLiteral("Gama"));
    abrirEm(AppRoutes::configuracao);
    auto c = configuracao(a);
    // Set on the controller, without typing. This is the unsaved work that must survive while
    // another company is removed.
    c->razaoSocial.set(QStringLiteral("Alfa em edição"));

    abrirLista();
    tocar(QStringLiteral("excluirEmpresa_") + QString::number(b));
    responder(true);
    EXPECT_TRUE(snack(QStringLiteral("Empresa excluída.")));
    // A load in progress here would mean that the form is being replaced although its company
    // stayed.
    EXPECT_FALSE(c->carregando.get());
    ASSERT_TRUE(waitUntil([&] { return empresas().todasEmpresas().size() == 2; }));
    EXPECT_EQ(c->razaoSocial.get(), QStringLiteral("Alfa em edição"));
    EXPECT_TRUE(c->temAlteracoesNaoSalvas());

    // The company in the form goes: the form reloads the one now active.
    abrirLista();
    tocar(QStringLiteral("excluirEmpresa_") + QString::number(a));
    responder(true);
    // Alfa goes along with its unsaved text. The only question answered on the way is the
    // confirmation of the removal.
    ASSERT_TRUE(waitUntil([&] { return empresas().todasEmpresas().size() == 1; }));
    // Gama's id was not kept when it was created, so it is read from the list, where it is now the
    // only entry.
    const qint64 restante = empresas().todasEmpresas().first().id;
    configuracao(restante);
    // Read through the same controller as before: the form was reloaded in place, not rebuilt.
    EXPECT_EQ(c->razaoSocial.get(), QStringLiteral("Gama"));
}

// What the user typed on the configuration screen is asked about before any
// action of the selector or the navigation would lose it: Cancelar keeps it
// all, Descartar carries the action out without storing it, Salvar stores it
// first. The environment switch is stored at once and asks nothing.
TEST_F(SeletorEmpresaTest, AlteracoesDigitadasPerguntamAntesDeSePerderem)
{
    const qint64 a = criar(cnpjA, QStringLiteral("Alfa"));
    const qint64 b = criar(cnpjB, QStringLiteral("Beta"));
    const QString idB = QString::number(b);
    // One way to lose the typed text: the action, the question it must raise, and a test that
    // tells whether the action took effect. That test must be false after Cancelar and true after
    // Descartar.
    struct Caso
    {
        const char* nome;
        std::function<void()> agir;
        QString mensagem;
        std::function<bool()> feito;
    };
    // Declared before the cases because their lambdas hold a reference to it and must see the
    // controller of the current pass. Holding it also keeps the old controller alive, so in
    // "navegar" a different pointer does mean a new controller.
    std::shared_ptr<ConfiguracaoController> c;
    const QString trocar =
        QStringLiteral("A empresa tem alterações não salvas. Deseja salvá-las antes de trocar de empresa?");
    const QList<Caso> casos{
        {"trocar",
         [&] {
             abrirLista();
             tocar(QStringLiteral("empresaRow_") + idB);
         },
         trocar, [&] { return ativa() == b; }},
        {"editar",
         [&] {
             abrirLista();
             tocar(QStringLiteral("editarEmpresa_") + idB);
         },
         QStringLiteral(
             "A empresa tem alterações não salvas. Deseja salvá-las antes de editar outra empresa?"),
         [&] { return !c->carregando.get() && c->empresa.get() && c->empresa.get()->id == b; }},
        {"nova",
         [&] {
             abrirLista();
             tocar(QStringLiteral("cadastrarNovaEmpresaButton"));
         },
         QStringLiteral(
             "A empresa tem alterações não salvas. Deseja salvá-las antes de cadastrar uma nova empresa?"),
         [&] { return !c->empresa.get().has_value(); }},
        {"navegar", [&] { tocar(QStringLiteral("navConfigButton")); },
         QStringLiteral("Esta tela tem alterações não salvas. Deseja salvá-las antes de sair dela?"),
         [&] { return registry().findShared<ConfiguracaoController>() != c; }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // An earlier pass may have left Beta active, so each one begins by going back to Alfa.
        registry().find<EmpresaRepo>().definirAtiva(a);
        ASSERT_TRUE(waitUntil([&] { return ativa() == a; }));
        abrirEm(AppRoutes::configuracao);
        c = configuracao(a);
        digitar(QStringLiteral("razaoSocial"), QStringLiteral("Alfa em edição"));

        caso.agir();
        const QString pergunta = responderAlteracoes(QStringLiteral("cancelarButton"));
        EXPECT_EQ(pergunta, caso.mensagem);
        // Nothing signals that an action did not happen. The pause gives one that went ahead by
        // mistake time to show before the checks.
        QTest::qWait(100);
        EXPECT_FALSE(caso.feito());
        EXPECT_EQ(ativa(), a);
        EXPECT_EQ(achar<QLineEdit>(QStringLiteral("razaoSocialLineEdit"))->text(),
                  QStringLiteral("Alfa em edição"));

        // The same action again. The text is still unsaved after Cancelar, so the question has to
        // come back.
        caso.agir();
        responderAlteracoes(QStringLiteral("descartarButton"));
        EXPECT_TRUE(waitUntil(caso.feito));
        // Read from the repository: the typed name was discarded and the stored one is untouched.
        EXPECT_EQ(registry().find<EmpresaRepo>().obterPorId(a)->razaoSocial, QStringLiteral("Alfa"));
        // None of the actions may stack a second configuration screen on the first.
        EXPECT_EQ(navigator->profundidade(), 1);
    }

    // Salvar stores what was typed, then switches.
    registry().find<EmpresaRepo>().definirAtiva(a);
    ASSERT_TRUE(waitUntil([&] { return ativa() == a; }));
    abrirEm(AppRoutes::configuracao);
    c = configuracao(a);
    digitar(QStringLiteral("razaoSocial"), QStringLiteral("Alfa Salva"));
    abrirLista();
    tocar(QStringLiteral("empresaRow_") + idB);
    responderAlteracoes(QStringLiteral("salvarButton"));
    EXPECT_TRUE(waitUntil([&] { return ativa() == b; }));
    // Checked with no wait of its own, right after Beta became active, so the name has to be
    // stored before the switch.
    EXPECT_EQ(registry().find<EmpresaRepo>().obterPorId(a)->razaoSocial, QStringLiteral("Alfa Salva"));

    // The environment, switched and stored, leaves nothing to ask about.
    registry().find<EmpresaRepo>().definirAtiva(a);
    ASSERT_TRUE(waitUntil([&] { return ativa() == a; }));
    abrirEm(AppRoutes::configuracao);
    c = configuracao(a);
    tocar(QStringLiteral("homologacaoButton"));
    tocar(QStringLiteral("producaoButton"));
    responder(true); // "Notas emitidas em Produção têm validade jurídica."
    // Alfa was created with environment 2, so a stored 1 shows that the second tap and its
    // confirmation took effect.
    ASSERT_TRUE(waitUntil([&] { return registry().find<EmpresaRepo>().obterPorId(a)->ambienteAtivo == 1; }));
    abrirLista();
    tocar(QStringLiteral("empresaRow_") + idB);
    // Nobody answers a question here, so one that appeared would hold the switch back and the wait
    // would fail.
    EXPECT_TRUE(waitUntil([&] { return ativa() == b; }));
    EXPECT_EQ(achar<QDialog>(QStringLiteral("alteracoesNaoSalvasDialog")), nullptr);
}

TEST_F(SeletorEmpresaTest, BarraOfereceSoAsRotasDaTabelaERefazATelaAtual)
{
    abrirEm(AppRoutes::configuracao);
    EXPECT_TRUE(achar(QStringLiteral("navConfigButton"))->isChecked());
    EXPECT_FALSE(achar(QStringLiteral("navNotasButton"))->isChecked());
    // The route table has no entry for these destinations. Their buttons may exist but must not be
    // visible, which achar reports as null.
    for (const char* ausente : {"navEmitirButton", "navTomadoresButton", "navServicosButton"})
        EXPECT_EQ(achar(QString::fromLatin1(ausente)), nullptr) << ausente;

    // The frame follows the route on top: a route that marks no destination
    // shows its screen alone, and the marked destination is the top route's.
    navigator->push(AppRoutes::notaDetalheFor(7));
    // The detail route has no destination in the table, so the whole bar goes, not just the mark.
    EXPECT_FALSE(shell->navegacao()->isVisible());
    navigator->pop();
    EXPECT_TRUE(shell->navegacao()->isVisible());
    // The value given to the configuration route in rotas().
    EXPECT_EQ(shell->navegacao()->selectedIndex(), 4);
    navigator->push(AppRoutes::notas);
    EXPECT_TRUE(achar(QStringLiteral("navNotasButton"))->isChecked());
    EXPECT_FALSE(achar(QStringLiteral("navConfigButton"))->isChecked());
    navigator->pop();

    // The current destination again: a new screen with a new controller.
    QPointer<QWidget> antes = shell->findChild<QStackedWidget*>()->currentWidget();
    // A weak pointer, since a shared one held by the test would keep the old controller alive and
    // it could never expire.
    std::weak_ptr<ConfiguracaoController> controllerAntes = registry().findShared<ConfiguracaoController>();
    // Makes the stack two deep. The tap below must leave one screen, and popping back to the old
    // one would do that too, so the test also demands that the old screen and its controller are
    // gone.
    navigator->push(AppRoutes::notas);
    tocar(QStringLiteral("navConfigButton"));
    // Outside a running event loop, deferred deletions wait to be flushed.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return antes.isNull();
    }));
    EXPECT_TRUE(waitUntil([&] { return controllerAntes.expired(); }));
    EXPECT_EQ(navigator->profundidade(), 1);
    EXPECT_EQ(navigator->rotaAtual(), AppRoutes::configuracao);
    // Removing the old screen's registration must not take the new screen's with it.
    EXPECT_TRUE(registry().isRegistered<ConfiguracaoController>());
}

// The bar alone, with no registry, navigator or holder: it offers what it is
// told, marks what it is told and only reports the choice.
TEST(MainNavBarTest, SozinhaSoAvisaODestinoEscolhido)
{
    MainNavBar barra;
    // The same numbers as in rotas(): 0 for notes, 4 for configuration. The other buttons exist
    // but stay hidden.
    barra.setDisponiveis({0, 4});
    barra.setSelectedIndex(4);
    barra.show();
    QList<int> escolhidos;
    QObject::connect(&barra, &MainNavBar::destinoEscolhido, &barra, [&](int i) { escolhidos.append(i); });
    auto* notas = barra.findChild<QAbstractButton*>(QStringLiteral("navNotasButton"));
    auto* config = barra.findChild<QAbstractButton*>(QStringLiteral("navConfigButton"));
    EXPECT_FALSE(barra.findChild<QAbstractButton*>(QStringLiteral("navEmitirButton"))->isVisible());
    QTest::mouseClick(notas, Qt::LeftButton);
    QTest::mouseClick(config, Qt::LeftButton);
    // The click on the destination already marked is reported as well; the navigation relies on
    // that to rebuild a screen.
    EXPECT_EQ(escolhidos, (QList<int>{0, 4}));
    // The mark is the frame's to move, not the click's.
    EXPECT_TRUE(config->isChecked());
    EXPECT_FALSE(notas->isChecked());
}

// Codes 1 and 2 have names of their own. Others, tried here with 7 and 0, must show as unknown in
// the error colour and not pass for a known environment.
TEST(AmbienteBadgeTest, RotuloECoresPorCodigo)
{
    struct Caso
    {
        int codigo;
        QString rotulo;
        QColor fundo;
    };
    const QList<Caso> casos{
        {1, QStringLiteral("Produção"), AppTheme::warning}, // strong: notes there have legal effect
        {2, QStringLiteral("Homologação"), AppTheme::tertiaryContainer},
        {7, QStringLiteral("Desconhecido"), AppTheme::errorContainer},
        {0, QStringLiteral("Desconhecido"), AppTheme::errorContainer},
    };
    // One badge serves all the cases, so each new code has to replace the label, accessible name
    // and colour left by the one before.
    AmbienteBadge badge(2);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.codigo);
        badge.setAmbiente(caso.codigo);
        // The badge is in no layout, so it is fitted to its new label before being drawn into the
        // image.
        badge.adjustSize();
        EXPECT_EQ(badge.findChild<QLabel*>(QStringLiteral("ambienteBadgeLabel"))->text(), caso.rotulo);
        EXPECT_EQ(badge.accessibleName(), QStringLiteral("Ambiente: ") + caso.rotulo);
        // Left of the icon, halfway down: the badge's own background.
        const QImage imagem = badge.grab().toImage();
        EXPECT_EQ(QColor(imagem.pixel(4, imagem.height() / 2)), caso.fundo);
    }
}

} // namespace

TEST_F(SeletorEmpresaTest, FaixaDoSimuladorQuandoUmEnderecoESubstituido)
{
    // One replaced address is enough for the band to appear. The variable is set before the frame
    // is opened, and each change is followed by a new frame.
    qputenv("FISCORA_SEFIN_URL_HOMOLOGACAO", "https://127.0.0.1:9");
    abrirEm(AppRoutes::notas);
    QLabel* faixa = achar<QLabel>(QStringLiteral("simuladorAvisoLabel"));
    ASSERT_NE(faixa, nullptr);
    EXPECT_TRUE(faixa->isVisible());
    EXPECT_TRUE(faixa->text().startsWith(QStringLiteral("Simulador")));

    // All four are cleared, because one left over from the test setup could be enough to keep the
    // band.
    for (const char* v : {"FISCORA_SEFIN_URL_PRODUCAO", "FISCORA_SEFIN_URL_HOMOLOGACAO", "FISCORA_SEFIN_CA",
                          "FISCORA_CNPJ_URL"})
        qunsetenv(v);
    abrirEm(AppRoutes::notas);
    EXPECT_EQ(achar<QLabel>(QStringLiteral("simuladorAvisoLabel")), nullptr) << "the real API: no band";
    // The environment belongs to the whole process, so the changes made above would otherwise
    // reach the tests that follow.
    EnderecosDeTeste::restaurarTodos();
}
