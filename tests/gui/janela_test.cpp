/*
 * Drives the program's main window through its public surface: titles, menus, shortcuts, focus,
 * remembered geometry, the question before closing and the layout at two widths. SetUpTestSuite
 * fills the registry once, and each window test opens its window with abrir() and adds companies
 * with criar(). The fixture's destructor empties the company table again, so tests share the
 * services but not the rows. Many effects arrive through the event loop, so results are mostly
 * polled with waitUntil rather than read at once. A separate test at the end covers the Enter key
 * filter on a bare widget.
 */
#include "app/EmpresaAtivaController.h"
#include "app/Fiscora.h"
#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "app/routes/AppPages.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "app/shell/AppShell.h"
#include "app/shell/JanelaDoPrograma.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "platform/MemorySecureStore.h"
#include "platform/SecureStore.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/mixins/EnterAtivaBotao.h"
#include "ui/widgets/ListaEmpresasSheet.h"
#include "ui/widgets/MainNavBar.h"
#include "ui/widgets/SeletorEmpresa.h"
#include "ui/widgets/SnackBar.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Tests and fixture reach the services through this one instance, so what a test changes in a
// service is still there for the next one.
ServiceRegistry& registry()
{
    return ServiceRegistry::instance();
}

// The program's window as the launcher builds it: the root in a main window
// dressed by JanelaDoPrograma. One database and one configuration folder for
// the whole file.
class JanelaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A function-local static keeps the folder until the process ends, so the paths put in the
        // environment stay valid for the whole suite.
        static TempDir dados;
        // The environment and the key store are set before the dependencies are registered, so
        // that services built from here on find the temporary folder and the in-memory store.
        qputenv("FISCORA_DOCUMENTS_DIR", dados.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", dados.path().toUtf8());
        SecureStore::setPlatform(std::make_shared<MemorySecureStore>());
        InitialBinding::dependencies(registry());
    }

    // Holds one open window. The main window owns raiz as its central widget, so raiz is valid
    // only while janela lives; moving the struct leaves the window itself at the same address.
    struct Janela
    {
        std::unique_ptr<QMainWindow> janela = std::make_unique<QMainWindow>();
        Fiscora* raiz = nullptr;
        JanelaDoPrograma* programa = nullptr;
    };

    // Builds the window but does not show it; tests that need exposure, focus or real geometry
    // call show() themselves.
    static Janela abrir()
    {
        Janela j;
        j.raiz = new Fiscora();
        j.janela->setCentralWidget(j.raiz);
        // The default size is set before JanelaDoPrograma is built. The geometry test expects the
        // remembered 900x640 straight after abrir(), and a resize placed later would overwrite it.
        j.janela->resize(1040, 780);
        j.programa = new JanelaDoPrograma(j.janela.get(), &j.raiz->shell(),
                                          &registry().find<EmpresaAtivaController>());
        return j;
    }

    // Runs after the test body's locals, its Janela included, have been destroyed, so no window of
    // the test is still following the companies removed here.
    ~JanelaTest() override
    {
        EmpresaRepo& repo = registry().find<EmpresaRepo>();
        for (const Empresa& e : repo.listarTodas())
            repo.remover(e.id);
        // Background tasks are waited for first, then pending deleteLater() calls are carried out
        // by hand, because no event loop runs between tests to do it.
        esperarTarefas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Only the CNPJ and the name vary between companies. In an empty table the first one becomes
    // active by itself: the title test waits for its name right after this call.
    static Empresa criar(const QString& cnpj, const QString& razao)
    {
        EmpresasCompanion c = EmpresasCompanion::insert(cnpj, razao, QStringLiteral("3550308"),
                                                        QStringLiteral("contato@empresa.com.br"));
        c.opcaoSimplesNacional = 1;
        return registry().find<EmpresaRepo>().criar(c);
    }
};

// The title names the active company and its environment, and follows a
// switch of either.
TEST_F(JanelaTest, TituloSegueAEmpresaAtivaEOAmbiente)
{
    Janela j = abrir();
    EXPECT_FALSE(j.janela->windowIcon().isNull());
    // With no company stored the title is the bare program name, without separator or environment.
    EXPECT_EQ(j.janela->windowTitle(), QStringLiteral("Vantora"));
    criar(QStringLiteral("11222333000181"), QStringLiteral("Empresa Teste Ltda"));
    // The title is polled because it changes some time after the insert; on a timeout the message
    // prints the title actually found.
    EXPECT_TRUE(waitUntil([&] {
        return j.janela->windowTitle() == QStringLiteral("Vantora — Empresa Teste Ltda · Homologação");
    })) << j.janela->windowTitle().toStdString();
    const Empresa outra = criar(QStringLiteral("11444777000161"), QStringLiteral("Outra SA"));
    // Both callbacks are empty on purpose: the title is the judge, and a failed switch would show
    // as a timeout below.
    registry().find<EmpresaAtivaController>().trocar(
        outra.id, [] {}, [](std::exception_ptr) {});
    EXPECT_TRUE(waitUntil([&] {
        return j.janela->windowTitle() == QStringLiteral("Vantora — Outra SA · Homologação");
    })) << j.janela->windowTitle().toStdString();
    // No company id is passed; the value 1 is expected to turn Homologação into Produção in the
    // active company's title.
    registry().find<EmpresaRepo>().atualizarAmbiente(1);
    EXPECT_TRUE(waitUntil([&] {
        return j.janela->windowTitle() == QStringLiteral("Vantora — Outra SA · Produção");
    })) << j.janela->windowTitle().toStdString();
}

// The menus offer only what the route table has; About names the version,
// in a dialog without minimise or maximise buttons and with a default button.
TEST_F(JanelaTest, MenusSoComOQueATabelaTem)
{
    Janela j = abrir();
    // The expected shortcuts are derived from the route table, so a route added with a destination
    // must get its menu entry too. Destinations count from zero: destination 0 gives Ctrl+1.
    // Routes without one are left out.
    QStringList esperados;
    bool temEmissao = false;
    bool temExportacao = false;
    for (const AppPage& rota : AppPages::routes()) {
        if (rota.destino)
            esperados << QStringLiteral("Ctrl+") + QString::number(*rota.destino + 1);
        // Whether these two routes exist is read from the table and compared below with the
        // presence of their actions, so the test holds both with and without them.
        temEmissao = temEmissao || rota.nome == AppRoutes::emissao;
        temExportacao = temExportacao || rota.nome == AppRoutes::exportacao;
    }
    auto* ir = j.janela->menuBar()->findChild<QMenu*>(QStringLiteral("menuIr"));
    ASSERT_NE(ir, nullptr);
    QStringList atalhos;
    // Every action of the menu counts here: one without a shortcut, even a separator, would add an
    // empty text and break the comparison.
    for (QAction* acao : ir->actions())
        atalhos << acao->shortcut().toString();
    // Both lists are sorted because the menu's order need not be the table's; a missing or
    // repeated shortcut still shows as a difference.
    esperados.sort();
    atalhos.sort();
    EXPECT_EQ(atalhos, esperados);
    EXPECT_EQ(j.janela->findChild<QAction*>(QStringLiteral("actionNovaNota")) != nullptr, temEmissao);
    EXPECT_EQ(j.janela->findChild<QAction*>(QStringLiteral("actionExportar")) != nullptr, temExportacao);
    EXPECT_EQ(j.janela->findChild<QAction*>(QStringLiteral("actionSair"))->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Q")));

    // trigger() calls directly connected slots before it returns, so the dialog has to open
    // without a nested event loop for the lines below to be reached while it is open.
    j.janela->findChild<QAction*>(QStringLiteral("actionSobre"))->trigger();
    QDialog* sobre = nullptr;
    // The lambda stores the dialog as it finds it, so sobre is set once the wait succeeds; the
    // ASSERT guards the uses that follow.
    ASSERT_TRUE(
        waitUntil([&] { return (sobre = j.janela->findChild<QDialog*>(QStringLiteral("sobreDialog"))); }));
    EXPECT_EQ(sobre->findChild<QLabel*>(QStringLiteral("sobreVersaoLabel"))->text(),
              QStringLiteral("Vantora " FISCORA_VERSION));
    EXPECT_FALSE(sobre->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(sobre->findChild<QPushButton*>(QStringLiteral("fecharButton"))->isDefault());
    sobre->reject();
}

// Going to a destination from the keyboard leaves the focus on that screen,
// never on the company selector above it (where Space opens the list).
TEST_F(JanelaTest, IrParaUmDestinoPoeOFocoNaTela)
{
    criar(QStringLiteral("11222333000181"), QStringLiteral("Empresa"));
    Janela j = abrir();
    j.janela->show();
    // QApplication::focusWidget() reports a widget only while one of the program's windows has the
    // focus, so the window must be active.
    j.janela->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    // The opening navigation has to be over first; otherwise it could change the screen between a
    // shortcut and its check.
    ASSERT_TRUE(waitUntil([&] { return j.raiz->navigator().rotaAtual() == AppRoutes::notas; }));
    auto* paginas = j.raiz->shell().findChild<QStackedWidget*>(QStringLiteral("paginasStackedWidget"));
    // Ctrl+1 comes last so that each shortcut differs from the one before and the screen has to
    // change at each step.
    for (const char* tecla : {"Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+1"}) {
        SCOPED_TRACE(tecla);
        QTest::keySequence(j.janela.get(), QKeySequence(QString::fromLatin1(tecla)));
        // The current page is read again at each poll, since the stack may still hold the previous
        // one right after the key.
        EXPECT_TRUE(waitUntil([&] {
            QWidget* foco = QApplication::focusWidget();
            return foco && paginas->currentWidget() && paginas->currentWidget()->isAncestorOf(foco);
        })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("no focus"));
    }
}

// Closed at one place, the next window opens there.
TEST_F(JanelaTest, LugarETamanhoLembradosEntreExecucoes)
{
    // Differs from the 1040x780 of abrir() in both width and height, so a default window cannot
    // pass for a remembered one.
    const QRect lugar(150, 120, 900, 640);
    {
        Janela j = abrir();
        j.janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
        j.janela->setGeometry(lugar);
        // The window system may apply a geometry late. Closing earlier could store the old place,
        // so the test waits for the exact rectangle.
        ASSERT_TRUE(waitUntil([&] { return j.janela->geometry() == lugar; }));
        EXPECT_TRUE(j.janela->close());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This window is not shown: the remembered geometry must already be applied when abrir()
    // returns. The place also stays in the shared configuration folder, so later tests should not
    // count on the default size.
    Janela j = abrir();
    EXPECT_EQ(j.janela->geometry().size(), lugar.size());
    EXPECT_EQ(j.janela->geometry().topLeft(), lugar.topLeft());
}

// Typed work on the configuration screen is asked about before the window
// closes: Cancelar keeps the window, Descartar closes it.
TEST_F(JanelaTest, FecharComAlteracoesPerguntaAntes)
{
    criar(QStringLiteral("11222333000181"), QStringLiteral("Empresa"));
    Janela j = abrir();
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    // With a company the program opens on its notes; the form is one step away.
    ASSERT_TRUE(waitUntil([&] { return j.raiz->navigator().profundidade() > 0; }));
    // Comes after the wait for the first screen, because an opening navigation arriving later
    // would replace the form again.
    j.raiz->navigator().replaceAll(AppRoutes::configuracao);
    QLineEdit* razao = nullptr;
    // The field exists before its text is loaded. Typing has to wait for the stored name, or the
    // load could overwrite what was typed.
    ASSERT_TRUE(waitUntil([&] {
        razao = j.janela->findChild<QLineEdit*>(QStringLiteral("razaoSocialLineEdit"));
        return razao && razao->text() == QStringLiteral("Empresa");
    }));
    EXPECT_TRUE(j.janela->close()); // nothing typed: it just closes
    // Closing only hid the window, as it has no delete-on-close attribute, so the same form and
    // the razao pointer are still usable.
    j.janela->show();
    // Selecting the text makes the typing replace it: the field ends as Empresa Nova, not as both
    // names joined.
    razao->selectAll();
    QTest::keyClicks(razao, QStringLiteral("Empresa Nova"));
    // Cancelar must come first: it leaves window and typed text in place, so the second close()
    // asks again. Descartar ends the window and so ends the loop.
    for (const char* botao : {"cancelarButton", "descartarButton"}) {
        SCOPED_TRACE(botao);
        // Without this, findChild could return the dialog already answered in the previous round
        // instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last question's dialog
        // Refused for both answers: the close event is turned down while the question is open, and
        // Descartar closes the window afterwards.
        EXPECT_FALSE(j.janela->close());
        QDialog* d = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return (d = j.janela->findChild<QDialog*>(QStringLiteral("alteracoesNaoSalvasDialog")));
        }));
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("mensagemLabel"))->text(),
                  QStringLiteral("Há alterações não salvas. Deseja salvá-las antes de fechar o Vantora?"));
        d->findChild<QPushButton*>(QString::fromLatin1(botao))->click();
        const bool fecha = QLatin1String(botao) == QLatin1String("descartarButton");
        if (fecha) {
            EXPECT_TRUE(waitUntil([&] { return !j.janela->isVisible(); }));
        } else {
            EXPECT_TRUE(j.janela->isVisible());
        }
    }
    // Neither answer saves, so the database still holds the name from before the typing.
    EXPECT_EQ(registry().find<EmpresaRepo>().obterAtiva()->razaoSocial, QStringLiteral("Empresa"));
}

// A wide window shows the navigation as a rail on the left and opens the
// company list as a popup under the selector; a narrow one keeps the bottom
// bar and the sheet. A short message never covers the navigation.
TEST_F(JanelaTest, TrilhoNaJanelaLargaBarraNaEstreita)
{
    criar(QStringLiteral("11222333000181"), QStringLiteral("Empresa"));
    Janela j = abrir();
    AppShell& shell = j.raiz->shell();
    j.janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(j.janela.get()));
    // One size well on each side of the switch between layouts, with the orientation and the kind
    // of list each must give.
    const struct
    {
        QSize tamanho;
        Qt::Orientation forma;
        const char* lista;
    } casos[] = {{{1400, 900}, Qt::Vertical, "popup"}, {{800, 600}, Qt::Horizontal, "sheet"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.lista);
        j.janela->resize(caso.tamanho);
        ASSERT_TRUE(waitUntil([&] { return shell.navegacao()->orientacao() == caso.forma; }));
        // The orientation can change before the layout has placed the widgets, so pending events
        // are handled before anything is measured.
        QApplication::processEvents();
        QWidget* nav = shell.navegacao();
        QWidget* paginas = shell.findChild<QStackedWidget*>(QStringLiteral("paginasStackedWidget"));
        // All rectangles are mapped to the window's coordinates; the widgets have different
        // parents and could not be compared otherwise.
        const QRect navRect(nav->mapTo(j.janela.get(), QPoint()), nav->size());
        const QRect paginasRect(paginas->mapTo(j.janela.get(), QPoint()), paginas->size());
        const QRect seletorRect(shell.seletor()->mapTo(j.janela.get(), QPoint()), shell.seletor()->size());
        EXPECT_TRUE(nav->isVisible());
        // QRect::bottom() is top + height - 1, so a selector 50 high at 0 ends at 49 and pages
        // starting at 50 pass.
        EXPECT_LE(seletorRect.bottom(), paginasRect.top()); // the selector on top
        if (caso.forma == Qt::Vertical) {
            EXPECT_LE(navRect.right(), paginasRect.left());
        } else {
            EXPECT_GE(navRect.top(), paginasRect.bottom());
            // Finds the right edge of the last visible button. In a bar 800 wide it must reach at
            // least 784; with no visible button it stays 0 and fails.
            int direita = 0;
            for (QAbstractButton* b : nav->findChildren<QAbstractButton*>())
                if (b->isVisible())
                    direita = std::max(direita, b->geometry().right());
            EXPECT_GE(direita, nav->width() - 16) << "the destinations share the whole bar";
        }

        // A replaced message may still exist hidden until it is deleted, so the bars are filtered
        // by visibility. Gives null when none is shown.
        auto mensagemVisivel = [&] {
            QWidget* visivel = nullptr;
            for (QWidget* b : j.janela->findChildren<QWidget*>(QStringLiteral("snackBar")))
                if (b->isVisible())
                    visivel = b;
            return visivel;
        };
        SnackBar::show(j.raiz, QStringLiteral("Mensagem"));
        QWidget* barra = mensagemVisivel();
        ASSERT_NE(barra, nullptr);
        const QRect barraRect(barra->mapTo(j.janela.get(), QPoint()), barra->size());
        EXPECT_FALSE(barraRect.intersects(navRect));
        EXPECT_TRUE(paginasRect.contains(barraRect));

        QTest::mouseClick(shell.seletor()->findChild<QPushButton*>(QStringLiteral("seletorEmpresaButton")),
                          Qt::LeftButton);
        ListaEmpresasSheet* lista = nullptr;
        // The list must be found and also visible before it is measured; the short-circuit keeps
        // isVisible() off a null pointer.
        ASSERT_TRUE(waitUntil([&] {
            return (lista = j.janela->findChild<ListaEmpresasSheet*>(QStringLiteral("listaEmpresasSheet"))) &&
                   lista->isVisible();
        }));
        EXPECT_EQ(lista->property("forma").toString(), QString::fromLatin1(caso.lista));
        auto* painel = lista->findChild<QWidget*>(QStringLiteral("listaEmpresasPainel"));
        const QRect painelRect(painel->mapTo(j.janela.get(), QPoint()), painel->size());
        if (caso.forma == Qt::Vertical) {
            // Up to 8 pixels of gap or overlap are accepted between the selector and the popup.
            EXPECT_LE(std::abs(painelRect.top() - seletorRect.bottom()), 8); // anchored to the selector
        }
        // A message shown meanwhile keeps clear of the open list.
        SnackBar::show(j.raiz, QStringLiteral("Outra mensagem"));
        barra = mensagemVisivel();
        ASSERT_NE(barra, nullptr);
        EXPECT_FALSE(QRect(barra->mapTo(j.janela.get(), QPoint()), barra->size()).intersects(painelRect));
        QTest::keyClick(lista, Qt::Key_Escape);
        // Deletes the closed list now, so that the next size finds its own list by name and not
        // this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Enter on a focused button presses it, as on any GNOME or KDE program.
TEST(EnterAtivaBotaoTest, EnterPressionaOBotaoEmFoco)
{
    // A plain QWidget, not a QDialog, so the dialog's default-button handling of Enter plays no
    // part and the filter is what is tested.
    QWidget janela;
    auto* botao = new QPushButton(QStringLiteral("Salvar"), &janela);
    auto* campo = new QLineEdit(&janela);
    // Moved down so that the field does not lie on top of the button; there is no layout to
    // separate them.
    campo->move(0, 40);
    EnterAtivaBotao filtro;
    qApp->installEventFilter(&filtro);
    int cliques = 0;
    QObject::connect(botao, &QPushButton::clicked, &janela, [&] { ++cliques; });
    janela.show();
    janela.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    botao->setFocus();
    QTest::keyClick(botao, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return cliques == 1; }));
    campo->setFocus();
    QTest::keyClick(campo, Qt::Key_Return); // a field is not a button
    // An absent click cannot be polled for, so the test leaves 150 ms for a late one to arrive
    // before it counts.
    QTest::qWait(150);
    EXPECT_EQ(cliques, 1);
    qApp->removeEventFilter(&filtro);
}

} // namespace
