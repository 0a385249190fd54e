/*
 * Drives the export page's controller with real repositories, database and export service, a fixed
 * clock and a recording share sheet. A test seeds companies and notes, starts the controller with
 * iniciar(), sets its observable fields and runs exportar(). The outcome is then read from several
 * sides: the controller's error, last file and history, the log rows, the ZIP on disk and the
 * share calls. Work runs in background tasks and comes back through the event loop, so the helpers
 * alternate between draining tasks and processing events.
 */
#include "core/utils/Clock.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/ExportacaoRepo.h"
#include "data/repositories/NotaRepo.h"
#include "platform/RecordingShareSheet.h"
#include "services/exportacao/ExportacaoService.h"
#include "services/log/LogService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/exportacao/ExportacaoController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

namespace {

QCoreApplication& aplicacao()
{
    static int argc = 1;
    static char nome[] = "exportacao_controller_test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QDateTime local(int ano, int mes, int dia, int h = 0, int m = 0, int s = 0)
{
    return QDateTime(QDate(ano, mes, dia), QTime(h, m, s));
}

class ExportacaoControllerTest : public ::testing::Test
{
protected:
    ExportacaoControllerTest()
    {
        aplicacao();
        ShareSheet::setPlatform(folha);
    }
    ~ExportacaoControllerTest() override
    {
        // This body runs before the members are destroyed, so the controller is released and the
        // tasks drained while the database is still open.
        controller.reset();
        // No worker may outlive the database it uses.
        esperarTarefas();
        // The sheet is set globally, so it is cleared once the tasks that might still use it have
        // ended.
        ShareSheet::setPlatform(nullptr);
    }

    Empresa criarEmpresa(const QString& cnpj)
    {
        return empresas->criar(EmpresasCompanion::insert(cnpj, QStringLiteral("Empresa ") + cnpj,
                                                         QStringLiteral("3550308"),
                                                         QStringLiteral("e@empresa.com.br")));
    }

    // A draft of the company in its environment, created at that instant.
    qint64 nota(const Empresa& e, const QDateTime& criadaEm, qint64 ambiente = 2)
    {
        // The client is inserted on the company's first note and reused after that, so tests need
        // not create one.
        if (!m_tomadores.contains(e.id))
            m_tomadores[e.id] =
                db.insert(db.tomadores(),
                          TomadoresCompanion::insert(
                              e.id, QStringLiteral("12345678909"), 1, QStringLiteral("Cliente"),
                              QStringLiteral("R"), QStringLiteral("1"), QStringLiteral("B"),
                              QStringLiteral("3550308"), QStringLiteral("01001000"), QStringLiteral("SP"))
                              .columns());
        const qint64 tomador = m_tomadores[e.id];
        // The competencia comes from the local creation time: 2024-12-31 23:00 gives 2024-12.
        NotasCompanion c = NotasCompanion::insert(
            e.id, ambiente, criadaEm.toString(QStringLiteral("yyyy-MM")), tomador,
            QStringLiteral("Consultoria"), QStringLiteral("115011000"), QStringLiteral("010601"), 1000);
        // The counter gives a new DPS number to each note in the test, across companies too.
        c.numeroDps = ++m_numero;
        c.createdAt = criadaEm;
        return notas->inserir(c);
    }

    // The controller, started as its route starts it, once its first history has arrived.
    ExportacaoController& iniciar()
    {
        controller = std::make_shared<ExportacaoController>(empresas, exportacoes, servico, log, relogio);
        esperarHistorico();
        return *controller;
    }

    // Lets the work started so far finish and deliver, and what that started
    // in turn (the watch delivers, then the history loads).
    void esperarHistorico()
    {
        // One round is not enough: a delivery on the event loop can start another task. Each of
        // the four rounds lets running tasks end and then delivers their results.
        for (int i = 0; i < 4; ++i) {
            esperarTarefas();
            QCoreApplication::processEvents();
        }
    }

    // Runs an export through the controller and waits for its end.
    void exportar()
    {
        // A failed ASSERT_TRUE returns from this helper, not from the test that called it, so the
        // test goes on to its own checks.
        controller->exportar();
        ASSERT_TRUE(waitUntil([&] { return !controller->exportando.get(); }));
        esperarHistorico();
    }

    QStringList linhasDoLog()
    {
        // Keeps the export entries in the order listarRecentes() gives, newest first; the tests
        // take the latest with first().
        QStringList r;
        for (const LogEntry& e : log->listarRecentes())
            if (e.acao == LogAcao::Exportacao)
                r << e.detalhe;
        return r;
    }

    QStringList periodos() const
    {
        QStringList r;
        for (const ExportacaoResumo& e : controller->historico.get())
            r << e.periodoLabel();
        return r;
    }

    // QDir::Files leaves out folders, and the pattern leaves out the database, which lives in the
    // same directory.
    QStringList zips() const { return QDir(docs.path()).entryList({QStringLiteral("*.zip")}, QDir::Files); }

    TempDir docs;
    AppDatabase db{docs.file(QStringLiteral("fiscora.sqlite"))};
    std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
    std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(db);
    std::shared_ptr<ExportacaoRepo> exportacoes = std::make_shared<ExportacaoRepo>(db);
    std::shared_ptr<ExportacaoService> servico =
        std::make_shared<ExportacaoService>(*notas, *exportacoes, docs.path());
    std::shared_ptr<LogService> log = std::make_shared<LogService>(db);
    // 22:00 on 31 January at UTC-3 is already 01:00 on 1 February in UTC, so a month taken from
    // UTC would be 2025-02 instead of the expected 2025-01.
    std::shared_ptr<FixedClock> relogio = std::make_shared<FixedClock>(local(2025, 1, 31, 22, 0));
    std::shared_ptr<RecordingShareSheet> folha = std::make_shared<RecordingShareSheet>();
    std::shared_ptr<ExportacaoController> controller;
    qint64 m_numero = 0;
    QMap<qint64, qint64> m_tomadores; // company -> its one client
};

} // namespace

TEST_F(ExportacaoControllerTest, ExportingWithoutTypingTakesTheCurrentMonthLogsItSharesItOnceAndListsIt)
{
    const Empresa empresa = criarEmpresa(QStringLiteral("11222333000181"));
    nota(empresa, local(2025, 1, 5));
    // Inside January by local time. At UTC-3 this is midnight on 1 February in UTC, so the one-day
    // interval further down must compare local dates to find it.
    nota(empresa, local(2025, 1, 31, 21, 0));
    nota(empresa, local(2024, 12, 31, 23, 0)); // last month: not in
    ExportacaoController& c = iniciar();
    EXPECT_EQ(c.competencia.get(), QStringLiteral("2025-01"));
    EXPECT_TRUE(c.historico.get().isEmpty());

    QList<ProgressoExportacao> progresso;
    Subscription s = c.progresso.listen([&](const ProgressoExportacao& p) { progresso << p; });
    exportar();

    const QString arquivo = QDir(docs.path()).filePath(QStringLiteral("nfse_export_competencia_2025-01.zip"));
    EXPECT_EQ(c.erro.get(), QString());
    EXPECT_EQ(c.ultimoArquivo.get(), arquivo);
    EXPECT_TRUE(QFile::exists(arquivo));
    EXPECT_EQ(linhasDoLog(), QStringList{S("Exportação zip de 2025-01 — 2 nota(s).")});
    EXPECT_EQ(periodos(), QStringList{S("Competência 2025-01")});
    // Sharing may finish after exportando turns false, so it needs its own wait. The tasks are
    // then drained once more, so that a second, unwanted call would be recorded before the exact
    // comparison.
    ASSERT_TRUE(waitUntil([&] { return !folha->chamadas().isEmpty(); }));
    esperarTarefas();
    QCoreApplication::processEvents();
    EXPECT_EQ(folha->chamadas(), (QList<RecordingShareSheet::Chamada>{
                                     {{arquivo}, QStringLiteral("nfse_export_competencia_2025-01.zip")}}));
    // The last notice arrives before the end: the page shows the total written.
    ASSERT_FALSE(progresso.isEmpty());
    EXPECT_EQ(progresso.last(), (ProgressoExportacao{2, 2}));

    // "Compartilhar" hands the same file again; a second export adds a row at the top.
    c.compartilhar();
    ASSERT_TRUE(waitUntil([&] { return folha->chamadas().size() == 2; }));
    EXPECT_EQ(folha->chamadas().last().caminhos, QStringList{arquivo});

    // The end date counts in full: from 31 to 31 January the 21:00 note is in and the one of 5
    // January is out, which gives 1 note.
    c.modo.set(ModoFiltroExportacao::intervalo);
    c.dataInicio.set(QDate(2025, 1, 31));
    c.dataFim.set(QDate(2025, 1, 31));
    exportar();
    EXPECT_EQ(c.ultimoArquivo.get(),
              QDir(docs.path()).filePath(QStringLiteral("nfse_export_2025-01-31_a_2025-01-31.zip")));
    EXPECT_EQ(periodos(), (QStringList{QStringLiteral("2025-01-31 a 2025-01-31"), S("Competência 2025-01")}));
    EXPECT_EQ(linhasDoLog().first(), S("Exportação zip de 2025-01-31 a 2025-01-31 — 1 nota(s)."));
    ASSERT_TRUE(waitUntil([&] { return folha->chamadas().size() == 3; }));
}

TEST_F(ExportacaoControllerTest, MissingInputStopsBeforeAnythingRuns)
{
    struct Caso
    {
        const char* nome;
        ModoFiltroExportacao modo;
        QString competencia;
        std::optional<QDate> inicio;
        std::optional<QDate> fim;
        QString mensagem;
    };
    // The row with no dates carries a valid competencia, which must not be used in interval mode;
    // the blank one shows that spaces count as missing.
    const Caso casos[] = {
        {"empty competencia",
         ModoFiltroExportacao::competencia,
         QString(),
         {},
         {},
         S("Informe a competência.")},
        {"blank competencia",
         ModoFiltroExportacao::competencia,
         QStringLiteral("  "),
         {},
         {},
         S("Informe a competência.")},
        {"no dates",
         ModoFiltroExportacao::intervalo,
         QStringLiteral("2025-01"),
         {},
         {},
         S("Selecione as datas inicial e final.")},
        {"only the start",
         ModoFiltroExportacao::intervalo,
         {},
         QDate(2025, 1, 1),
         {},
         S("Selecione as datas inicial e final.")},
        {"only the end",
         ModoFiltroExportacao::intervalo,
         {},
         {},
         QDate(2025, 1, 31),
         S("Selecione as datas inicial e final.")},
    };
    const Empresa empresa = criarEmpresa(QStringLiteral("11222333000181"));
    // A note for January exists, so an export that went ahead for that month would leave a ZIP,
    // and the empty checks at the end mean something.
    nota(empresa, local(2025, 1, 5));
    ExportacaoController& c = iniciar();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        c.modo.set(caso.modo);
        c.competencia.set(caso.competencia);
        c.dataInicio.set(caso.inicio);
        c.dataFim.set(caso.fim);
        // Calls the controller directly, without the fixture's wait: the refusal is set before
        // exportar() returns, and exportando must not be on.
        c.exportar();
        EXPECT_FALSE(c.exportando.get());
        EXPECT_EQ(c.erro.get(), caso.mensagem);
        esperarTarefas();
    }
    EXPECT_TRUE(zips().isEmpty());
    EXPECT_TRUE(linhasDoLog().isEmpty());
    EXPECT_TRUE(folha->chamadas().isEmpty());
}

TEST_F(ExportacaoControllerTest, FailuresReplaceTheLastSuccessWithTheirText)
{
    // Without any company.
    ExportacaoController& c = iniciar();
    exportar();
    EXPECT_EQ(c.erro.get(), S("Nenhuma empresa cadastrada."));
    EXPECT_TRUE(c.historico.get().isEmpty());

    const Empresa empresa = criarEmpresa(QStringLiteral("11222333000181"));
    nota(empresa, local(2025, 1, 5));
    exportar();
    ASSERT_EQ(c.erro.get(), QString());
    ASSERT_FALSE(c.ultimoArquivo.get().isEmpty());

    // A month without notes: the refusal's text, and no stale success.
    c.competencia.set(QStringLiteral("2024-11"));
    exportar();
    EXPECT_EQ(c.erro.get(), S("Nenhuma nota encontrada para os filtros informados."));
    EXPECT_EQ(c.ultimoArquivo.get(), QString());

    // A ZIP that cannot be written: the result's own text.
    QFile::remove(QDir(docs.path()).filePath(QStringLiteral("nfse_export_competencia_2025-01.zip")));
    // A folder with the ZIP's name takes its place, so the write fails whatever the user's
    // permissions are.
    ASSERT_TRUE(QDir(docs.path()).mkdir(QStringLiteral("nfse_export_competencia_2025-01.zip")));
    c.competencia.set(QStringLiteral("2025-01"));
    exportar();
    // The rest of the text can hold the path and the system's error, which vary, so just the start
    // is compared.
    EXPECT_TRUE(c.erro.get().startsWith(S("FileSystemException: Não foi possível")))
        << c.erro.get().toStdString();
    EXPECT_EQ(c.ultimoArquivo.get(), QString());
    // Of the four exports in this test one succeeded, so the log, the history and the share sheet
    // have one entry each.
    EXPECT_EQ(linhasDoLog().size(), 1);
    EXPECT_EQ(c.historico.get().size(), 1);
    esperarTarefas();
    EXPECT_EQ(folha->chamadas().size(), 1);
}

TEST_F(ExportacaoControllerTest, TheHistoryFollowsTheActiveCompanyAndItsEnvironment)
{
    const Empresa a = criarEmpresa(QStringLiteral("11222333000181"));
    const Empresa b = criarEmpresa(QStringLiteral("11444777000161"));
    // The three rows differ in label, so the label shown tells which company and environment the
    // history was loaded for.
    exportacoes->registrar(a.id, 2, QStringLiteral("/a2.zip"), {}, 3, TipoFiltroExportacao::PorCompetencia,
                           QStringLiteral("2025-01"));
    exportacoes->registrar(a.id, 1, QStringLiteral("/a1.zip"), {}, 4, TipoFiltroExportacao::PorCompetencia,
                           QStringLiteral("2025-02"));
    exportacoes->registrar(b.id, 2, QStringLiteral("/b2.zip"), {}, 5, TipoFiltroExportacao::PorIntervalo,
                           std::nullopt, local(2025, 3, 1), local(2025, 3, 31, 23, 59, 59));
    iniciar();
    EXPECT_EQ(periodos(), QStringList{S("Competência 2025-01")});

    empresas->definirAtiva(b.id);
    ASSERT_TRUE(waitUntil([&] {
        return periodos() == QStringList{QStringLiteral("2025-03-01 a 2025-03-31")};
    })) << periodos().join(QLatin1Char('|')).toStdString();

    // The order matters: atualizarAmbiente() names no company and acts on the active one, so a
    // must be active again first.
    empresas->definirAtiva(a.id);
    empresas->atualizarAmbiente(1);
    ASSERT_TRUE(waitUntil([&] { return periodos() == QStringList{S("Competência 2025-02")}; }))
        << periodos().join(QLatin1Char('|')).toStdString();
}

TEST_F(ExportacaoControllerTest, AShareSheetThatFailsIsReportedAndKeepsTheFile)
{
    const Empresa empresa = criarEmpresa(QStringLiteral("11222333000181"));
    nota(empresa, local(2025, 1, 5));
    ExportacaoController& c = iniciar();
    QStringList falhas;
    QObject::connect(&c, &ExportacaoController::compartilhamentoFalhou, &c,
                     [&](const QString& m) { falhas << m; });
    folha->setNextError(S("Não foi possível mostrar o arquivo no gerenciador de arquivos."));
    exportar();
    ASSERT_TRUE(waitUntil([&] { return !falhas.isEmpty(); }));
    EXPECT_EQ(falhas, QStringList{S("Não foi possível mostrar o arquivo no gerenciador de arquivos.")});
    // A failed share goes out through the signal; the export itself succeeded, so erro stays empty
    // and the file remains available to share.
    EXPECT_EQ(c.erro.get(), QString());
    EXPECT_FALSE(c.ultimoArquivo.get().isEmpty());

    // Nothing to share before an export.
    controller.reset();
    esperarTarefas();
    // The new controller has not exported, so it has no last file and compartilhar() makes no
    // call; the count of 1 is the failed share from before.
    ExportacaoController& nova = iniciar();
    nova.compartilhar();
    esperarTarefas();
    EXPECT_EQ(folha->chamadas().size(), 1);
}
