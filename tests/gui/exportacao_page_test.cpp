/*
 * Drives the export screen through its route, with real widgets over a new database file for each
 * test, from the choice of a month or interval to the zip file, the history row and the share
 * request. The fixture builds its own registry and Navigator, and a recording share sheet stands
 * for the system's. Tests push the route first, then press buttons by object name and wait for the
 * widgets or the controller to change, since results arrive after the press. The first test
 * follows a successful export, the second the date picker and the refusals.
 */
#include "app/ServiceRegistry.h"
#include "app/routes/AppPages.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "platform/RecordingShareSheet.h"
#include "services/log/LogService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/exportacao/ExportacaoController.h"
#include "ui/pages/exportacao/ExportacaoPage.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/CaixaData.h"
#include "ui/widgets/CardListModel.h"
#include "ui/widgets/CardListView.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Reads the literal as UTF-8, for expected texts with accents or the bullet character.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The screen opened through its route, over a real database file, as the
// notes list's action or the menu opens it.
class ExportacaoPageTest : public ::testing::Test
{
protected:
    ExportacaoPageTest()
    {
        // Set before the database and the services exist. The first test expects the exported zip
        // directly in this directory.
        qputenv("FISCORA_DOCUMENTS_DIR", docs.path().toUtf8());
        ShareSheet::setPlatform(folha);
        auto& db =
            registry.putPermanent(std::make_shared<AppDatabase>(docs.file(QStringLiteral("fiscora.sqlite"))));
        // The factories run at the first find(), after this constructor has returned. Capturing db
        // is valid because it refers to the AppDatabase object that the registry holds, not to a
        // local copy.
        registry.lazyPut<EmpresaRepo>([&db] { return std::make_shared<EmpresaRepo>(db); });
        registry.lazyPut<LogService>([&db] { return std::make_shared<LogService>(db); });
        navigator = std::make_unique<Navigator>(registry, AppPages::routes(), &host);
        host.resize(800, 600);
        host.show();
    }

    ~ExportacaoPageTest() override
    {
        // The Navigator was built on the registry, so it goes first. Background tasks are then
        // waited for and pending deleteLater() calls delivered, all before the members, and with
        // them the temporary directory, are destroyed.
        navigator.reset();
        registry.clear();
        esperarTarefas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShareSheet::setPlatform(nullptr);
        // The directory is removed right after this body, so the variable must not keep pointing
        // to it for later tests in the process.
        qunsetenv("FISCORA_DOCUMENTS_DIR");
    }

    // Finds hidden widgets too. Dialogs are found as long as their chain of parents leads to host,
    // as with the date picker.
    template <class W = QWidget> W* achar(const QString& nome) const { return host.findChild<W*>(nome); }

    // Waits until the widget exists and is visible, as it may be created late or exist hidden.
    // After a timeout the failure is recorded but the test goes on, and the result can be null, so
    // callers that use the pointer check it first.
    template <class W = QWidget> W* esperar(const QString& nome) const
    {
        W* w = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (w = achar<W>(nome)) && w->isVisible(); })) << nome.toStdString();
        return w;
    }

    void tocar(const QString& nome)
    {
        auto* botao = achar<QAbstractButton>(nome);
        ASSERT_NE(botao, nullptr) << nome.toStdString();
        QTest::mouseClick(botao, Qt::LeftButton);
    }

    // The constructor does not register this controller, so call this only after the route has
    // been pushed.
    ExportacaoController& controller() { return registry.find<ExportacaoController>(); }

    // Presses "Exportar" and waits for the export to end.
    void exportar()
    {
        tocar(QStringLiteral("exportarButton"));
        // The click is delivered synchronously, so its handler has run before the flag is first
        // read. A finished export and a refused one both end with false; the caller tells them
        // apart by what the screen shows.
        ASSERT_TRUE(waitUntil([&] { return !controller().exportando.get(); }));
    }

    // Joins the visible, non-empty labels below the named widget, one per line. A missing widget
    // gives an empty string, so the caller's contains() fails instead of crashing.
    QString textoDe(const QString& nome) const
    {
        QStringList textos;
        if (QWidget* w = achar(nome))
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->isVisible() && !l->text().isEmpty())
                    textos << l->text();
        return textos.join(QLatin1Char('\n'));
    }

    // Members are destroyed in reverse order, so the directory, declared first, goes last, after
    // the registry that holds the database. The Navigator uses registry and host and is declared
    // after both.
    TempDir docs;
    std::shared_ptr<RecordingShareSheet> folha = std::make_shared<RecordingShareSheet>();
    ServiceRegistry registry;
    QStackedWidget host;
    std::unique_ptr<Navigator> navigator;
};

} // namespace

TEST_F(ExportacaoPageTest, ExportingTheMonthShowsTheFileSharesItAndAddsAHistoryRow)
{
    // The screen is in the route table and marks no destination.
    bool listada = false;
    // A route missing from the table leaves listada false, so one check covers both its presence
    // and its lack of a destination.
    for (const AppPage& rota : AppPages::routes())
        if (rota.nome == AppRoutes::exportacao)
            listada = !rota.destino.has_value();
    EXPECT_TRUE(listada);

    auto& db = registry.find<AppDatabase>();
    const Empresa empresa = registry.find<EmpresaRepo>().criar(
        EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("Prestadora"),
                                  QStringLiteral("3550308"), QStringLiteral("e@empresa.com.br")));

    navigator->push(AppRoutes::exportacao);
    ASSERT_NE(esperar(QStringLiteral("exportacaoPage")), nullptr);
    esperar(QStringLiteral("historicoEmptyState"));
    EXPECT_TRUE(
        textoDe(QStringLiteral("historicoEmptyState")).contains(S("Nenhuma exportação realizada ainda.")));

    // A note in the month the screen starts on; the field shows nothing typed.
    const QString mes = controller().competencia.get();
    NotaRepo notas(db);
    // Inserted straight into the table; the returned row id links the note below to this client.
    const qint64 tomador =
        db.insert(db.tomadores(), TomadoresCompanion::insert(empresa.id, QStringLiteral("12345678909"), 1,
                                                             QStringLiteral("Cliente"), QStringLiteral("R"),
                                                             QStringLiteral("1"), QStringLiteral("B"),
                                                             QStringLiteral("3550308"),
                                                             QStringLiteral("01001000"), QStringLiteral("SP"))
                                      .columns());
    // The month comes from the controller and not from today's date, so the note is inside the
    // exported period even if the month turns while the test runs.
    NotasCompanion c = NotasCompanion::insert(empresa.id, 2, mes, tomador, QStringLiteral("Consultoria"),
                                              QStringLiteral("115011000"), QStringLiteral("010601"), 1000);
    c.numeroDps = 1;
    notas.inserir(c);
    EXPECT_EQ(achar<QLineEdit>(QStringLiteral("competenciaLineEdit"))->text(), QString());

    exportar();
    // The file name carries the period: competência 2020-01 would give
    // nfse_export_competencia_2020-01.zip.
    const QString arquivo =
        QDir(docs.path()).filePath(QStringLiteral("nfse_export_competencia_") + mes + QStringLiteral(".zip"));
    esperar(QStringLiteral("resultadoCard"));
    EXPECT_TRUE(textoDe(QStringLiteral("resultadoCard")).contains(S("Exportação concluída!")));
    EXPECT_EQ(achar<QLabel>(QStringLiteral("arquivoLabel"))->text(), QStringLiteral("Arquivo: ") + arquivo);
    auto* lista = esperar<CardListView>(QStringLiteral("historicoListView"));
    ASSERT_NE(lista, nullptr);
    // The list can be visible before its model has the new row, so the row count is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return lista->model()->rowCount() == 1; }));
    const QModelIndex linha = lista->model()->index(0, 0);
    EXPECT_EQ(linha.data(Qt::DisplayRole).toString(), S("Competência ") + mes);
    // value(0) gives an empty string when the row has no lines, and the next check then fails with
    // a clear message.
    const QString subtitulo = linha.data(CardListModel::LinhasRole).toStringList().value(0);
    EXPECT_TRUE(subtitulo.endsWith(S(" • 1 nota(s)"))) << subtitulo.toStdString();
    // The subtitle reads as date, bullet, count. section() keeps the part before the bullet, and
    // parsing it checks the format, not the time itself.
    EXPECT_TRUE(QDateTime::fromString(subtitulo.section(S(" • "), 0, 0), QStringLiteral("dd/MM/yyyy HH:mm"))
                    .isValid())
        << subtitulo.toStdString();
    EXPECT_GE(lista->height(), lista->sizeHintForRow(0)); // all of it, no inner scrolling
    // The export opens the share sheet by itself once, so the button below must bring the count to
    // two.
    ASSERT_TRUE(waitUntil([&] { return folha->chamadas().size() == 1; }));

    // "Compartilhar" hands the same file again.
    tocar(QStringLiteral("compartilharButton"));
    ASSERT_TRUE(waitUntil([&] { return folha->chamadas().size() == 2; }));
    EXPECT_EQ(folha->chamadas().last().caminhos, QStringList{arquivo});
}

TEST_F(ExportacaoPageTest, TheIntervalNeedsBothDaysAndAFailureReplacesTheResult)
{
    // This company has no notes, so even a complete interval ends in a refusal.
    registry.find<EmpresaRepo>().criar(
        EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("Prestadora"),
                                  QStringLiteral("3550308"), QStringLiteral("e@x.com")));
    navigator->push(AppRoutes::exportacao);
    ASSERT_NE(esperar(QStringLiteral("exportacaoPage")), nullptr);

    tocar(QStringLiteral("intervaloButton"));
    auto* inicial = esperar<CaixaData>(QStringLiteral("dataInicialCaixaData"));
    ASSERT_NE(inicial, nullptr);
    // Until a day is chosen, the box shows its caption in place of a date.
    EXPECT_EQ(inicial->text(), QStringLiteral("Data inicial"));

    // The picker opens on today within its range; a chosen day fills the box.
    tocar(QStringLiteral("dataInicialCaixaData"));
    auto* calendario = esperar<QCalendarWidget>(QStringLiteral("caixaDataCalendario"));
    ASSERT_NE(calendario, nullptr);
    EXPECT_EQ(calendario->selectedDate(), QDate::currentDate());
    EXPECT_EQ(calendario->minimumDate(), QDate(2000, 1, 1));
    // The last day offered is 1 January of next year: during 2024 that is 01/01/2025.
    EXPECT_EQ(calendario->maximumDate(), QDate(QDate::currentDate().year() + 1, 1, 1));
    calendario->setSelectedDate(QDate(2024, 3, 5));
    tocar(QStringLiteral("caixaDataOkButton"));
    // Both boxes open a picker with the same object names. The old dialog must be gone before the
    // next one opens, or a lookup could return the wrong calendar.
    ASSERT_TRUE(waitUntil([&] { return !achar(QStringLiteral("caixaDataDialog")); }));
    EXPECT_EQ(inicial->text(), QStringLiteral("05/03/2024"));
    EXPECT_EQ(controller().dataInicio.get(), QDate(2024, 3, 5));

    // Dismissing the picker of the other box changes nothing.
    tocar(QStringLiteral("dataFinalCaixaData"));
    esperar(QStringLiteral("caixaDataDialog"));
    QTest::keyClick(achar<QCalendarWidget>(QStringLiteral("caixaDataCalendario")), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !achar(QStringLiteral("caixaDataDialog")); }));
    // The picker had a day selected when it opened, so an empty optional shows that Escape did not
    // take it.
    EXPECT_EQ(controller().dataFim.get(), std::nullopt);

    // Only the start is set at this point, 05/03/2024, so the export is refused for the missing
    // end.
    exportar();
    esperar(QStringLiteral("erroExportacaoState"));
    EXPECT_TRUE(
        textoDe(QStringLiteral("erroExportacaoState")).contains(S("Selecione as datas inicial e final.")));

    // By keyboard: Space opens the picker, Enter takes the day it shows.
    auto* final = achar<CaixaData>(QStringLiteral("dataFinalCaixaData"));
    // The variable name final is legal: C++ gives the word a special meaning only in class and
    // virtual function declarations.
    final->setFocus();
    QTest::keyClick(final, Qt::Key_Space);
    auto* outro = esperar<QCalendarWidget>(QStringLiteral("caixaDataCalendario"));
    ASSERT_NE(outro, nullptr);
    outro->setSelectedDate(QDate(2024, 3, 31));
    // Return on the calendar accepts the selected day without the OK button. The wait then checks
    // the controller, which must receive 31/03/2024.
    QTest::keyClick(outro, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return controller().dataFim.get() == QDate(2024, 3, 31); }));
    EXPECT_EQ(final->text(), QStringLiteral("31/03/2024"));

    // A period without notes: the refusal in place of the result.
    exportar();
    // Both refusals use the same widget name, so only the text shows that the dates now passed and
    // the search found nothing.
    esperar(QStringLiteral("erroExportacaoState"));
    EXPECT_TRUE(textoDe(QStringLiteral("erroExportacaoState"))
                    .contains(S("Nenhuma nota encontrada para os filtros informados.")));
    // achar() also finds hidden widgets, so null means that the card does not exist at all.
    EXPECT_EQ(achar(QStringLiteral("resultadoCard")), nullptr);

    // Back to the competência: the field shows empty again, the dates stay.
    tocar(QStringLiteral("competenciaButton"));
    auto* campo = esperar<QLineEdit>(QStringLiteral("competenciaLineEdit"));
    ASSERT_NE(campo, nullptr);
    EXPECT_EQ(campo->text(), QString());
    QTest::keyClicks(campo, QStringLiteral("2020-01"));
    // The typed month reaches the controller without a further key or button.
    EXPECT_EQ(controller().competencia.get(), QStringLiteral("2020-01"));
    tocar(QStringLiteral("intervaloButton"));
    // The box is looked up again instead of reusing the earlier pointer. Its date came through the
    // change of mode and back.
    EXPECT_EQ(achar<CaixaData>(QStringLiteral("dataInicialCaixaData"))->text(), QStringLiteral("05/03/2024"));
    tocar(QStringLiteral("competenciaButton"));
    // The same field pointer is still in use after two changes of mode. The typed text is cleared,
    // but the controller keeps 2020-01: an empty field does not mean an empty filter.
    EXPECT_EQ(campo->text(), QString());
    EXPECT_EQ(controller().competencia.get(), QStringLiteral("2020-01"));
    // Neither of the two refused exports may reach the share sheet.
    EXPECT_TRUE(folha->chamadas().isEmpty());
}
