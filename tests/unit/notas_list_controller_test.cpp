/*
 * Drives the notes list controller through its public calls over a real database, then checks the
 * texts and colours of the list model on their own. A search, a switch of company or environment,
 * or a reload starts a load in the background, and the result comes back through the event loop
 * into the controller's notas value. The tests therefore wait for the controller to be idle before
 * reading rows, and count started loads with a signal spy. Pages beyond the first are handed to a
 * callback together with a flag that tells whether more remain.
 */
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/notas/NotasListController.h"
#include "ui/pages/notas/NotasListModel.h"
#include "ui/theme/AppTheme.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A process may hold only one application object, so the first call builds it and later calls
// return the same one. QGuiApplication keeps a reference to argc and uses argv for its whole life,
// which is why these are static too.
QGuiApplication& aplicacao()
{
    static int argc = 1;
    static char nome[] = "notas_list_controller_test";
    static char* argv[] = {nome, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// Two companies; the first (active) has three clients and notes in both
// environments, the second one note of its own.
class NotasListControllerTest : public ::testing::Test
{
protected:
    NotasListControllerTest()
    {
        aplicacao();
        // The first company created is the active one.
        empresaA = empresas->criar(EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("A"),
                                                             QStringLiteral("3550308"), QStringLiteral("a@a.com")))
                       .id;
        empresaB = empresas->criar(EmpresasCompanion::insert(QStringLiteral("11444777000161"), QStringLiteral("B"),
                                                             QStringLiteral("3550308"), QStringLiteral("b@b.com")))
                       .id;
        bruno = cliente(empresaA, QStringLiteral("12345678909"), QStringLiteral("Bruno Alves"));
        loja = cliente(empresaA, QStringLiteral("98765432100"), QStringLiteral("Loja 2024-003 20240"));
        abc = cliente(empresaA, QStringLiteral("11144477735"), QStringLiteral("abc Serviços"));
        // Creation seconds rise from n1 to n3, so newest first reads n3, n2, n1. The production
        // note and company B's note are newer still and would come first if a filter let them in.
        n1 = nota(empresaA, 2, bruno, QStringLiteral("2024-03"), 1000);
        n2 = nota(empresaA, 2, loja, QStringLiteral("2023-10"), 2000);
        n3 = nota(empresaA, 2, abc, QStringLiteral("2024-11"), 3000);
        producao = nota(empresaA, 1, bruno, QStringLiteral("2024-03"), 4000);
        deB = nota(empresaB, 2, cliente(empresaB, QStringLiteral("12345678909"), QStringLiteral("Carla")),
                   QStringLiteral("2024-03"), 5000);
    }

    ~NotasListControllerTest() override
    {
        // The controller goes first, then the background tasks are waited for. Members are
        // destroyed after this body, so the tasks end while the database and repositories still
        // exist.
        controller.reset();
        esperarTarefas();
    }

    qint64 cliente(qint64 empresa, const QString& doc, const QString& nome)
    {
        return db.insert(db.tomadores(), TomadoresCompanion::insert(
                                             empresa, doc, 1, nome, QStringLiteral("R"), QStringLiteral("1"),
                                             QStringLiteral("B"), QStringLiteral("3550308"),
                                             QStringLiteral("01001000"), QStringLiteral("SP"))
                                             .columns());
    }

    // A numero of 0 takes the next value of a counter shared by both companies and environments,
    // so the notes made this way never collide in the numbering index.
    qint64 nota(qint64 empresa, qint64 ambiente, qint64 tomador, const QString& competencia, qint64 criadaEm,
                qint64 numero = 0)
    {
        NotasCompanion c =
            NotasCompanion::insert(empresa, ambiente, competencia, tomador, QStringLiteral("Consultoria"),
                                   QStringLiteral("115011000"), QStringLiteral("010601"), 150000);
        c.numeroDps = numero ? numero : ++m_numero;
        c.createdAt = QDateTime::fromSecsSinceEpoch(criadaEm);
        return notas->inserir(c);
    }

    NotasListController& iniciar()
    {
        // The spy is attached once the constructor has returned and sees only loads announced
        // after that. A test that counts from zero clears it first.
        controller = std::make_shared<NotasListController>(notas, empresas);
        cargas = std::make_unique<QSignalSpy>(controller.get(), &NotasListController::cargaIniciada);
        // EXPECT and not ASSERT, because gtest's fatal assertions work only in functions that
        // return void.
        EXPECT_TRUE(ocioso());
        return *controller;
    }

    // The last load delivered, nothing pending on the database pool.
    bool ocioso()
    {
        // Three steps: wait for the flag to drop, let the pool finish, then deliver queued events.
        // The flag is read again at the end because a delivered event may have started another
        // load.
        const bool ok = waitUntil([&] { return !controller->carregando.get(); });
        esperarTarefas();
        QCoreApplication::processEvents();
        return ok && !controller->carregando.get();
    }

    QList<qint64> mostradas() const
    {
        QList<qint64> ids;
        for (const NotaComTomador& n : controller->notas.get())
            ids << n.nota.id;
        return ids;
    }

    // Declared in order of use: the database needs the directory, and both repositories need the
    // database.
    TempDir dir;
    AppDatabase db{dir.file(QStringLiteral("fiscora.sqlite"))};
    std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(db);
    std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
    std::shared_ptr<NotasListController> controller;
    std::unique_ptr<QSignalSpy> cargas;
    qint64 empresaA = 0, empresaB = 0, bruno = 0, loja = 0, abc = 0;
    qint64 n1 = 0, n2 = 0, n3 = 0, producao = 0, deB = 0;

private:
    qint64 m_numero = 0;
};

} // namespace

TEST_F(NotasListControllerTest, ASearchIsACompetenciaOnlyWhenItHasTheFormOfOne)
{
    NotasListController& c = iniciar();
    EXPECT_EQ(mostradas(), (QList<qint64>{n3, n2, n1})) << "the active company's environment, newest first";
    EXPECT_EQ(c.ambiente.get(), 2);

    // The second client's name holds "2024-003" and "20240": a search read
    // as a name finds it, one read as a competência does not.
    const struct
    {
        const char* busca;
        QList<qint64> esperadas;
    } casos[] = {
        {"2024", {n3, n1}}, {"2024-0", {n1}}, {"2024-03", {n1}}, {" 2024-03 ", {n1}},   {"2024-003", {n2}},
        {"20240", {n2}},    {"abc", {n3}},    {"ALVES", {n1}},   {"   ", {n3, n2, n1}}, {"zzz", {}},
    };
    // "2024" and "2024-0" are read as the beginning of a competência, so n2 stays out although its
    // client's name contains both. "2024-003" and "20240" do not have that form and are looked up
    // as names, which finds only n2. Spaces around a search are ignored, and a blank search
    // filters nothing.
    for (const auto& caso : casos) {
        c.buscar(QString::fromUtf8(caso.busca));
        ASSERT_TRUE(ocioso()) << caso.busca;
        EXPECT_EQ(mostradas(), caso.esperadas) << "busca \"" << caso.busca << "\"";
        EXPECT_EQ(c.busca.get(), QString::fromUtf8(caso.busca)) << "the search keeps what was typed";
        EXPECT_EQ(c.erro.get(), QString());
    }
    // The argument is 2024 in Arabic-Indic digits, which a Unicode-aware digit test would accept.
    EXPECT_FALSE(NotasListController::pareceCompetencia(QStringLiteral("٢٠٢٤")))
        << "only ASCII digits make a year";
}

TEST_F(NotasListControllerTest, TypingLoadsOnceAfterThePauseAndEnterLoadsAtOnce)
{
    NotasListController& c = iniciar();
    cargas->clear();

    // The three calls run without returning to the event loop, so no timer can fire between them
    // and the count below is sure to be taken within the pause.
    for (const char* parcial : {"a", "ab", "abc"})
        c.buscarDinamico(QString::fromLatin1(parcial));
    EXPECT_EQ(cargas->count(), 0) << "nothing before the pause";
    EXPECT_EQ(c.busca.get(), QString()) << "the search changes when the pause ends";
    ASSERT_TRUE(waitUntil([&] { return cargas->count() > 0; }));
    ASSERT_TRUE(ocioso());
    // Waits out one more full pause, so that a second load left over from "a" or "ab" would have
    // started and been counted.
    QTest::qWait(NotasListController::esperaBuscaMs + 150);
    EXPECT_EQ(cargas->count(), 1);
    EXPECT_EQ(c.busca.get(), QStringLiteral("abc"));
    EXPECT_EQ(mostradas(), QList<qint64>{n3});

    // Enter: at once, and the typing still pending is dropped.
    cargas->clear();
    c.buscarDinamico(QStringLiteral("Bru"));
    c.buscar(QStringLiteral("Loja"));
    // Read before any event is processed: buscar announces its load before it returns.
    EXPECT_EQ(cargas->count(), 1);
    ASSERT_TRUE(ocioso());
    // Had "Bru" stayed pending, it would fire during this wait, raise the count to 2 and replace
    // the row with n1.
    QTest::qWait(NotasListController::esperaBuscaMs + 150);
    EXPECT_EQ(cargas->count(), 1);
    EXPECT_EQ(mostradas(), QList<qint64>{n2});

    // Two loads in flight: only the later one's rows show.
    c.buscar(QStringLiteral("Bruno"));
    c.buscar(QStringLiteral("abc"));
    ASSERT_TRUE(ocioso());
    EXPECT_EQ(mostradas(), QList<qint64>{n3});

    // Clearing: pending typing dropped, all rows back.
    c.buscarDinamico(QStringLiteral("Carl"));
    c.limparFiltro();
    ASSERT_TRUE(ocioso());
    // "Carl" matches no client of the active company, so a pending search that survived would
    // leave the list empty.
    QTest::qWait(NotasListController::esperaBuscaMs + 150);
    EXPECT_EQ(c.busca.get(), QString());
    EXPECT_EQ(mostradas(), (QList<qint64>{n3, n2, n1}));
}

TEST_F(NotasListControllerTest, SwitchingCompanyOrEnvironmentReloadsWithTheirNotes)
{
    NotasListController& c = iniciar();
    ASSERT_EQ(mostradas(), (QList<qint64>{n3, n2, n1}));

    // The change is made in the repository and not through the controller, which has to notice it
    // and reload without being told.
    empresas->atualizarAmbiente(1);
    // Waits for the new value before waiting for idleness. The controller may still be idle when
    // the change has not reached it, and ocioso() alone could then return with the old rows.
    ASSERT_TRUE(waitUntil([&] { return c.ambiente.get() == 1; }));
    ASSERT_TRUE(ocioso());
    EXPECT_EQ(mostradas(), QList<qint64>{producao});

    empresas->definirAtiva(empresaB);
    ASSERT_TRUE(waitUntil([&] { return c.empresaId() == empresaB; }));
    ASSERT_TRUE(ocioso());
    // The environment belongs to the company: A was moved to 1, while B is still at 2.
    EXPECT_EQ(c.ambiente.get(), 2);
    EXPECT_EQ(mostradas(), QList<qint64>{deB});

    // No company at all is no failure: an empty list.
    empresas->remover(empresaA);
    empresas->remover(empresaB);
    ASSERT_TRUE(waitUntil([&] { return !c.empresaId().has_value(); }));
    ASSERT_TRUE(ocioso());
    EXPECT_TRUE(mostradas().isEmpty());
    EXPECT_EQ(c.erro.get(), QString());
}

TEST_F(NotasListControllerTest, AFailedLoadShowsItsTextAndKeepsTheRows)
{
    NotasListController& c = iniciar();
    // Renaming the table makes the next query fail inside SQLite while the connection stays
    // usable, and it can be undone without losing rows.
    db.customStatement(QStringLiteral("ALTER TABLE notas RENAME TO notas_fora"));
    c.carregar();
    ASSERT_TRUE(ocioso());
    EXPECT_TRUE(c.erro.get().contains(QStringLiteral("notas"))) << c.erro.get().toStdString();
    EXPECT_EQ(mostradas(), (QList<qint64>{n3, n2, n1}));

    db.customStatement(QStringLiteral("ALTER TABLE notas_fora RENAME TO notas"));
    // A load that succeeds has to clear the earlier error text.
    c.carregar();
    ASSERT_TRUE(ocioso());
    EXPECT_EQ(c.erro.get(), QString());
}

TEST_F(NotasListControllerTest, RowsComeInPagesInTheListsOrderAndAReloadKeepsWhatWasShown)
{
    QList<qint64> esperadas{n3, n2, n1};
    // Seconds 10000 to 10069, two notes in each, all newer than n3. With the three from the
    // fixture the list holds 143 notes, and prepending keeps the higher id first within a pair.
    for (int i = 0; i < 140; ++i) // pairs of notes created in the same second
        esperadas.prepend(nota(empresaA, 2, bruno, QStringLiteral("2025-01"), 10000 + i / 2));
    // Created after the inserts, so its first load already finds all of them.
    NotasListController& c = iniciar();
    ASSERT_EQ(c.notas.get().size(), NotasListController::tamanhoPagina);
    EXPECT_TRUE(c.haMais());

    QList<qint64> vistas = mostradas();
    bool terminou = false;
    // Each turn asks for one page and waits for it before asking for the next. A failed page never
    // sets chegou, so the assertion ends the test and the loop cannot run forever.
    while (!terminou) {
        bool chegou = false;
        c.carregarPagina(
            [&](QList<NotaComTomador> linhas, bool haMais) {
                for (const auto& n : linhas)
                    vistas << n.nota.id;
                terminou = !haMais;
                chegou = true;
            },
            [] { ADD_FAILURE() << "page failed"; });
        ASSERT_TRUE(waitUntil([&] { return chegou; }));
    }
    EXPECT_EQ(vistas, esperadas);

    // Back from the detail: the same rows, all of them, in place.
    c.recarregar();
    EXPECT_FALSE(c.carregando.get()) << "a reload keeps the rows on screen";
    // A reload leaves carregando false, so ocioso() could return before it has run. The count of
    // started loads shows that it has begun.
    ASSERT_TRUE(waitUntil([&] { return cargas->count() >= 2; }));
    ASSERT_TRUE(ocioso());
    // All 143 rows are back, not just a first page, so the reader's place in the list is kept.
    EXPECT_EQ(mostradas(), esperadas);
    EXPECT_FALSE(c.haMais());

    // A page asked for before a new search is dropped: the search's own
    // first page replaces the list.
    c.buscar(QStringLiteral("2025"));
    ASSERT_TRUE(ocioso());
    // The search finds the 140 notes of 2025-01, more than one page, so there is a next page to
    // ask for.
    ASSERT_TRUE(c.haMais());
    bool entregue = false;
    c.carregarPagina([&](QList<NotaComTomador>, bool) { entregue = true; }, [] {});
    // Comes before any event is processed, so the page's answer has not been delivered yet and
    // must be discarded when it arrives.
    c.buscar(QStringLiteral("abc"));
    ASSERT_TRUE(ocioso());
    EXPECT_FALSE(entregue);
    EXPECT_EQ(mostradas(), QList<qint64>{n3});
}

TEST(NotasListModelTest, RowTextsChipsAndTheSentenceAScreenReaderSays)
{
    aplicacao();
    Nota base;
    base.id = 42;
    base.competencia = QStringLiteral("2026-11");
    // In centavos: 150050 is shown as 1.500,50.
    base.valorCentavos = 150050;
    const QDateTime emitida(QDate(2026, 12, 3), QTime(9, 51, 58));

    struct Caso
    {
        qint64 status;
        QString rotulo;
        QColor fundo;
        QColor cor;
    };
    const QList<Caso> casos{
        {0, QStringLiteral("Rascunho"), AppTheme::campo, AppTheme::onSurface},
        {1, QStringLiteral("Enviando"), AppTheme::campo, AppTheme::onSurface},
        {2, QStringLiteral("Autorizada"), AppTheme::secondaryContainer, AppTheme::onSecondaryContainer},
        {3, QStringLiteral("Rejeitada"), AppTheme::errorContainer, AppTheme::onErrorContainer},
        {4, QStringLiteral("Cancelada"), AppTheme::surfaceContainerHighest, AppTheme::onSurface},
        {5, QStringLiteral("Substituída"), AppTheme::campo, AppTheme::onSurface},
        {9, QStringLiteral("Desconhecido"), AppTheme::campo, AppTheme::onSurface},
    };
    // Code 9 stands for a value outside the known set: it gets a label of its own and the same
    // neutral colours as a draft, instead of failing.
    for (const Caso& caso : casos) {
        const CardChip chip = NotasListModel::chipDe(caso.status);
        EXPECT_EQ(chip.texto, caso.rotulo);
        EXPECT_EQ(chip.fundo, caso.fundo) << caso.rotulo.toStdString();
        EXPECT_EQ(chip.cor, caso.cor) << caso.rotulo.toStdString();
    }

    Nota emitidaNota = base;
    emitidaNota.status = NotaStatus::Autorizada;
    emitidaNota.emitidaEm = emitida;
    Nota rascunho = base;
    // Keeps the default status and has no issue date or client name, which gives the second row
    // its missing parts.
    rascunho.id = 7;

    NotasListModel modelo;
    // Attached before the rows are set, so it also watches the signals sent while they are
    // replaced. In fatal mode a breach of the model contract aborts the run.
    QAbstractItemModelTester tester(&modelo, QAbstractItemModelTester::FailureReportingMode::Fatal);
    modelo.substituir(
        NotasListModel::linhasDe({{emitidaNota, QStringLiteral("Bruno Alves")}, {rascunho, std::nullopt}}));
    ASSERT_EQ(modelo.rowCount(), 2);

    const QModelIndex com = modelo.index(0);
    EXPECT_EQ(com.data(Qt::DisplayRole).toString(), QStringLiteral("NFS-e #42"));
    // The amount has a no-break space after "R$", which keeps the symbol and number on one line.
    // An ordinary space in the expected text would not compare equal.
    EXPECT_EQ(com.data(CardListModel::LinhasRole).toStringList(),
              (QStringList{QStringLiteral("Tomador: Bruno Alves"), QStringLiteral("Competência: 2026-11"),
                           QStringLiteral("Valor: R$\u00A01.500,50")}));
    // Only the day is shown, written day first; the time 09:51:58 is dropped.
    EXPECT_EQ(com.data(CardListModel::DetalheRole).toString(), QStringLiteral("Emitida em: 03/12/2026"));
    EXPECT_EQ(com.data(CardListModel::ChipTextoRole).toString(), QStringLiteral("Autorizada"));
    EXPECT_EQ(com.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral(
                  "NFS-e número 42. Tomador: Bruno Alves. Competência: 2026-11. Valor: R$\u00A01.500,50. "
                  "Status: Autorizada. Emitida em 03/12/2026"));

    const QModelIndex sem = modelo.index(1);
    // A missing name is a dash on screen but "não informado" in the spoken text below, since a
    // dash tells a listener nothing.
    EXPECT_EQ(sem.data(CardListModel::LinhasRole).toStringList().first(), QStringLiteral("Tomador: —"));
    EXPECT_EQ(sem.data(CardListModel::DetalheRole).toString(), QString()) << "no date: a blank line";
    // Without an issue date the sentence ends after the status, with no empty "Emitida em" part.
    EXPECT_EQ(sem.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral(
                  "NFS-e número 7. Tomador: não informado. Competência: 2026-11. Valor: R$\u00A01.500,50. "
                  "Status: Rascunho"));
}
