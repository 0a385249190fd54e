/*
 * Drives the notes list, its search box and the detail of a draft with simulated scrolling, keys
 * and clicks, and compares the rows shown with notes written directly to the database. The
 * registry and its database last for the whole suite, while the company, the notes and the window
 * are made anew for each test. Notes are inserted before abrirNotas, so that the first load finds
 * them. Screens fill in after a call has returned, so the tests poll with waitUntil before they
 * read rows or widgets.
 */
#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "app/routes/AppPages.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "app/shell/AppShell.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "platform/MemorySecureStore.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/notas/NotaDetalhePage.h"
#include "ui/pages/notas/NotasListController.h"
#include "ui/pages/notas/NotasListModel.h"
#include "ui/pages/notas/NotasListPage.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/ListStateView.h"
#include "ui/widgets/MainNavBar.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

ServiceRegistry& registry()
{
    return ServiceRegistry::instance();
}

// The program's frame with its real route table, over the start-up
// registry's database in a temporary documents folder; one company with a
// client and notes put straight into the store.
class NotasTelaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static TempDir documentos;
        // The folder and the secure store are chosen before the bindings run, as the services
        // created there are the ones used by the tests.
        qputenv("FISCORA_DOCUMENTS_DIR", documentos.path().toUtf8());
        SecureStore::setPlatform(std::make_shared<MemorySecureStore>());
        InitialBinding::dependencies(registry());
    }

    NotasTelaTest()
    {
        auto& empresas = registry().find<EmpresaRepo>();
        // The database still holds what the previous test left. Removing the old companies leaves
        // the new one as the sole candidate for the active company.
        for (const Empresa& e : empresas.listarTodas())
            empresas.remover(e.id);
        EmpresasCompanion e =
            EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("Empresa"),
                                      QStringLiteral("3550308"), QStringLiteral("a@a.com"));
        empresaId = empresas.criar(e).id;
        tomadorId = db().insert(
            db().tomadores(), TomadoresCompanion::insert(
                                  empresaId, QStringLiteral("12345678909"), 1, QStringLiteral("Bruno Alves"),
                                  QStringLiteral("R"), QStringLiteral("1"), QStringLiteral("B"),
                                  QStringLiteral("3550308"), QStringLiteral("01001000"), QStringLiteral("SP"))
                                  .columns());
        // Compares the id and not just presence, because the company of the previous test may
        // still be the active one for a moment. EXPECT is used since ASSERT macros do not compile
        // in a constructor.
        EXPECT_TRUE(waitUntil([&] {
            const auto& ativa = registry().find<EmpresaAtivaController>().empresaAtiva();
            return ativa && ativa->id == empresaId;
        }));
    }

    ~NotasTelaTest() override
    {
        // Deletes the window before waiting for pending work, then carries out the queued
        // deletions, so nothing of this test reaches the next.
        delete janela;
        esperarTarefas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static AppDatabase& db() { return registry().find<AppDatabase>(); }

    // Stores a note and returns its id. criadaEm is in seconds since the epoch and decides the
    // place in the list, where the later note comes first, so tests choose it explicitly.
    qint64 nota(const QString& competencia, qint64 criadaEm, qint64 status = NotaStatus::Rascunho)
    {
        NotasCompanion c =
            NotasCompanion::insert(empresaId, 2, competencia, tomadorId, QStringLiteral("Consultoria"),
                                   QStringLiteral("115021000"), QStringLiteral("010101"), 10000);
        // Counts from 1 within a test, which gives its notes distinct numbers for the same
        // company.
        c.numeroDps = ++numero;
        c.status = status;
        c.createdAt = QDateTime::fromSecsSinceEpoch(criadaEm);
        return NotaRepo(db()).inserir(c);
    }

    void abrirNotas(QSize tamanho = {800, 600})
    {
        janela = new QWidget;
        janela->resize(tamanho);
        auto* layout = new QVBoxLayout(janela);
        layout->setContentsMargins(0, 0, 0, 0);
        shell = new AppShell(registry(), AppPages::routes(), nullptr, janela);
        layout->addWidget(shell);
        janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela));
        shell->navigator().replaceAll(AppRoutes::notas);
        pagina = janela->findChild<NotasListPage*>();
        ASSERT_NE(pagina, nullptr);
        // Leaving the loading state means that the first load has ended, with rows or without, so
        // callers can read the list at once.
        ASSERT_TRUE(
            waitUntil([&] { return pagina->estados()->estado() != ListStateView::Estado::carregando; }));
    }

    // Looks just once and does not ask whether the widget is visible; null means it does not exist
    // now. Callers expecting something later wrap it in waitUntil.
    template <class W = QWidget> W* achar(const QString& nome) const { return janela->findChild<W*>(nome); }

    // Gives the rows loaded so far in display order, so comparing it with a list checks content
    // and order together.
    QList<qint64> idsNaLista() const
    {
        QList<qint64> ids;
        for (const CardLinha& l : pagina->modelo()->linhas())
            ids << l.id;
        return ids;
    }

    qint64 empresaId = 0;
    qint64 tomadorId = 0;
    qint64 numero = 0;
    QWidget* janela = nullptr;
    AppShell* shell = nullptr;
    NotasListPage* pagina = nullptr;
};

} // namespace

TEST_F(NotasTelaTest, RowsArriveInPagesAsTheUserScrollsToTheEnd)
{
    QList<qint64> esperadas;
    // Prepending mirrors the order on screen: the note created at 1199 ends up first and the one
    // at 1000 last.
    for (int i = 0; i < 200; ++i)
        esperadas.prepend(nota(QStringLiteral("2026-10"), 1000 + i));
    abrirNotas();
    // Attached before the scrolling, so the rows added by later pages are checked too. In Fatal
    // mode a model that breaks the rules of its signals aborts the run.
    QAbstractItemModelTester tester(pagina->modelo(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(pagina->estados()->estado(), ListStateView::Estado::lista);
    EXPECT_EQ(pagina->modelo()->rowCount(), NotasListController::tamanhoPagina)
        << "one page, not the whole company";

    CardListView* lista = pagina->estados()->lista();
    // Scrolling to the end is what asks for the next page. The limit of 20 turns and the 2000 ms
    // wait keep the loop finite if a page never arrives; the comparison after it then fails.
    for (int volta = 0; volta < 20 && pagina->modelo()->rowCount() < esperadas.size(); ++volta) {
        lista->verticalScrollBar()->setValue(lista->verticalScrollBar()->maximum());
        const int antes = pagina->modelo()->rowCount();
        waitUntil([&] { return pagina->modelo()->rowCount() > antes; }, 2000);
    }
    EXPECT_EQ(idsNaLista(), esperadas);
    // With all 200 rows in, the model must report the end, or a view would go on asking for more.
    EXPECT_FALSE(pagina->modelo()->canFetchMore({}));
}

TEST_F(NotasTelaTest, SearchingFromTheBoxAndClearingFromTheEmptyView)
{
    const qint64 novembro = nota(QStringLiteral("2026-11"), 2000);
    const qint64 outubro = nota(QStringLiteral("2026-10"), 1000);
    abrirNotas();
    auto* busca = achar<QLineEdit>(QStringLiteral("buscaNotasLineEdit"));
    ASSERT_NE(busca, nullptr);
    // A property that was never set reads as false, so this fails if the box lacks the mark.
    EXPECT_TRUE(busca->property("fiscoraBusca").toBool());
    auto* limpar = achar<QAction>(QStringLiteral("limparBuscaAction"));
    ASSERT_NE(limpar, nullptr);
    EXPECT_FALSE(limpar->isVisible());

    busca->setFocus();
    // No Return is sent here: typing alone has to start the search.
    QTest::keyClicks(busca, QStringLiteral("2026-11"));
    EXPECT_TRUE(limpar->isVisible());
    ASSERT_TRUE(waitUntil([&] { return idsNaLista() == QList<qint64>{novembro}; }));

    busca->clear();
    QTest::keyClicks(busca, QStringLiteral("Nada assim"));
    // Here the search is submitted with Return, the other way to start it.
    QTest::keyClick(busca, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pagina->estados()->estado() == ListStateView::Estado::vazio; }));
    // The label is looked up at each poll because it may not exist until the empty view has been
    // built.
    ASSERT_TRUE(waitUntil([&] {
        auto* titulo = achar<QLabel>(QStringLiteral("emptyStateTituloLabel"));
        return titulo && titulo->text() == QStringLiteral("Nenhuma nota para \"Nada assim\"");
    }));
    // Searched inside the view on show, so a button of the same name in another state's view
    // cannot be picked up.
    auto* botao = pagina->estados()->atual()->findChild<QAbstractButton*>(QStringLiteral("emptyStateButton"));
    ASSERT_NE(botao, nullptr);
    EXPECT_EQ(botao->text(), QStringLiteral("Limpar busca"));
    botao->click();
    // Both notes return, the one created at 2000 ahead of the one at 1000.
    ASSERT_TRUE(waitUntil([&] { return idsNaLista() == (QList<qint64>{novembro, outubro}); }));
    EXPECT_EQ(busca->text(), QString()) << "the box follows the cleared search";
    EXPECT_FALSE(limpar->isVisible());
}

TEST_F(NotasTelaTest, ADraftOpenedFromTheListAndDeletedIsGoneWhenTheListShowsAgain)
{
    const qint64 fica = nota(QStringLiteral("2026-10"), 1000);
    const qint64 sai = nota(QStringLiteral("2026-11"), 2000);
    abrirNotas();
    // The extra parentheses are needed: without them the macro would take the comma inside the
    // braces as one between its arguments.
    ASSERT_EQ(idsNaLista(), (QList<qint64>{sai, fica}));

    CardListView* lista = pagina->estados()->lista();
    lista->setFocus();
    // Return acts on the current row, so row 0, the note to be deleted, is made current first.
    lista->setCurrentIndex(pagina->modelo()->index(0));
    QTest::keyClick(lista, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shell->navigator().rotaAtual() == AppRoutes::notaDetalhe; }));
    EXPECT_FALSE(shell->navegacao()->isVisible()) << "the detail has no navigation";
    // Waiting for this button also shows that the note has loaded, which gives the check for an
    // absent pdfButton below its meaning.
    ASSERT_TRUE(waitUntil([&] {
        auto* excluir = achar<QAbstractButton>(QStringLiteral("excluirNotaButton"));
        return excluir && excluir->isVisible();
    }));
    auto* detalhe = janela->findChild<NotaDetalhePage*>();
    ASSERT_NE(detalhe, nullptr);
    EXPECT_EQ(detalhe->findChild<QLabel*>(QStringLiteral("tituloLabel"))->text(),
              QString(QStringLiteral("NFS-e #") + QString::number(sai)));
    EXPECT_NE(achar<QAbstractButton>(QStringLiteral("editarNotaButton")), nullptr);
    EXPECT_EQ(achar<QAbstractButton>(QStringLiteral("pdfButton")), nullptr);

    achar<QAbstractButton>(QStringLiteral("excluirNotaButton"))->click();
    // Declared outside the lambda so the button found by the last poll can be clicked afterwards.
    QAbstractButton* confirmar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirmar = achar<QAbstractButton>(QStringLiteral("confirmarExclusaoButton"));
        return confirmar && confirmar->isVisible();
    }));
    confirmar->click();
    // Nobody calls pop here: the detail has to leave by itself once the draft is deleted.
    ASSERT_TRUE(waitUntil([&] { return shell->navigator().rotaAtual() == AppRoutes::notas; }));
    ASSERT_TRUE(waitUntil([&] { return idsNaLista() == QList<qint64>{fica}; }))
        << "coming back reloads the list";
    // An empty result shows that the record has left the store and not just the list.
    EXPECT_FALSE(NotaRepo(db()).obterPorId(sai));
}
