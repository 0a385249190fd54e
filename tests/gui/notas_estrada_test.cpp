// The daily road on the real widgets, offscreen, against sefin-sim (started
// as a child process on 127.0.0.1): a note issued through the emission
// workflow shows in the list, opens, is cancelled from its screen and
// replaced, and the emission screen opens with the new draft loaded.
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
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/MemorySecureStore.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/EmissaoService.h"
#include "services/workflows/NumeroDpsService.h"
#include "services/workflows/SefinApiNacional.h"
#include "support/CertificateFactory.h"
#include "support/SimuladorSefin.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/pages/notas/NotaDetalhePage.h"
#include "ui/pages/notas/NotasListModel.h"
#include "ui/pages/notas/NotasListPage.h"
#include "ui/widgets/CardListModel.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/ListStateView.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The process-wide registry: what the bindings put there serves both the fixture and the screens,
// so they work on the same database.
ServiceRegistry& registry()
{
    return ServiceRegistry::instance();
}

const QString kCnpj = QStringLiteral("12345678000195"); // the test A1's
const QString kMotivo = QStringLiteral("Valor do servico informado com erro");

// A test calls cadastrar, then emitir, then abrirPrograma: issuing needs the company, client and
// certificate, and the list is opened on a store that already holds the note.
class NotasEstradaTest : public ::testing::Test
{
protected:
    // Static, so one simulator process serves the whole suite instead of one per test.
    static inline SimuladorSefin* simulador = nullptr;

    static void SetUpTestSuite()
    {
        simulador = new SimuladorSefin;
        // A function-local static lives until the process ends, so the folder outlasts the tests
        // and the services that write into it.
        static TempDir documentos;
        qputenv("FISCORA_DOCUMENTS_DIR", documentos.path().toUtf8());
        // Set, like the folder above, before the bindings run, so that whatever they create
        // already meets the in-memory store and the temporary path.
        SecureStore::setPlatform(std::make_shared<MemorySecureStore>());
        InitialBinding::dependencies(registry());
    }

    static void TearDownTestSuite()
    {
        delete simulador;
        simulador = nullptr;
    }

    ~NotasEstradaTest() override
    {
        // The window goes first and takes the shell and pages with it, so no screen is left to
        // react while the rest winds down. Deletions still queued are then carried out before the
        // next test. If a test stopped before abrirPrograma, the pointer is null and delete does
        // nothing.
        delete janela;
        esperarTarefas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static AppDatabase& db() { return registry().find<AppDatabase>(); }

    // A company with the test A1 imported and one client, as the
    // configuration and client screens leave them.
    void cadastrar()
    {
        EmpresasCompanion e =
            EmpresasCompanion::insert(kCnpj, QStringLiteral("Empresa Teste Ltda"), QStringLiteral("3550308"),
                                      QStringLiteral("a@empresa.com.br"));
        e.opcaoSimplesNacional = qint64{3};
        e.pTotTribSnEscalada = std::optional<qint64>(600);
        e.ambienteAtivo = qint64{2};
        e.serieDps = QStringLiteral("1");
        // The id is kept because the client and the certificate below are both stored under this
        // company.
        empresaId = registry().find<EmpresaRepo>().criar(e).id;
        TomadoresCompanion t = TomadoresCompanion::insert(
            empresaId, QStringLiteral("11222333000181"), 2, QStringLiteral("Cliente & Filhos Ltda"),
            QStringLiteral("Avenida Rio Branco"), QStringLiteral("156"), QStringLiteral("Centro"),
            QStringLiteral("3304557"), QStringLiteral("20040002"), QStringLiteral("RJ"));
        tomadorId = TomadorRepo(db()).inserir(t);
        const CertificateFactory::A1 a1 = CertificateFactory::a1();
        // Imported with the same CNPJ the company was created with, since that is the number of
        // the test certificate.
        registry().find<CertificadoService>().importar(a1.pfx, kCnpj, empresaId, a1.senha);
        // The active company is published some time after the insert, so it has to be waited for.
        // ASSERT_TRUE compiles only in a function returning void, which is why the ids leave
        // through the fixture's members.
        ASSERT_TRUE(
            waitUntil([&] { return registry().find<EmpresaAtivaController>().empresaAtiva().has_value(); }));
    }

    // What the emission screen calls, over the program's own services.
    EmissaoOutput emitir()
    {
        // These objects live for this one call and are declared in the order they depend on each
        // other: numeros needs notas, and emissao needs them all. The rest comes from the registry
        // the screens use too.
        NotaRepo notas(db());
        TomadorRepo tomadores(db());
        CertificadoMetaRepo meta(db());
        NumeroDpsService numeros(notas);
        DpsBuilder dps;
        auto api = std::make_shared<SefinApiNacional>(registry().find<SefinClient>(),
                                                      registry().find<SefinService>());
        EmissaoService emissao(registry().find<EmpresaRepo>(), meta, registry().find<CertificadoService>(),
                               tomadores, notas, numeros, dps, registry().find<XmlSigner>(), api,
                               registry().find<NotaArquivoService>(), registry().find<LogService>());
        EmissaoInput in;
        in.tomadorId = tomadorId;
        // Taken from today's date, in a form such as "2026-10", so the month does not go stale as
        // a fixed one would.
        in.competencia = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        in.codigoNbs = QStringLiteral("115021000");
        in.codigoTribIss = QStringLiteral("010101");
        // In centavos: 150000 is 1,500.00 reais.
        in.valorCentavos = 150000;
        // The replacement draft must carry this same text, and the end of the test looks for it on
        // the emission screen.
        in.descricaoServico = QStringLiteral("Desenvolvimento de sistemas");
        return emissao.emitir(in);
    }

    // The program's frame and its own route table.
    void abrirPrograma()
    {
        const QList<AppPage> rotas = AppPages::routes();
        // A bare window that owns everything shown, so the destructor has a single pointer to
        // delete.
        janela = new QWidget;
        janela->resize(1000, 760);
        auto* layout = new QVBoxLayout(janela);
        layout->setContentsMargins(0, 0, 0, 0);
        shell = new AppShell(registry(), rotas, nullptr, janela);
        layout->addWidget(shell);
        janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela));
        // Opened once the window is exposed, because the checks that follow rely on isVisible,
        // which is false for widgets in a hidden window.
        shell->navigator().replaceAll(AppRoutes::notas);
    }

    // Searches by object name inside dentro, or the whole window when that is null, and polls for
    // up to 30000 ms. The search is repeated at each poll because pages create widgets as their
    // data arrives. On timeout the result is nullptr, also when the widget exists but is hidden.
    // findChild yields one match, so a name borne by several live widgets needs a loop, as with
    // statusLabel below.
    template <class W = QWidget> W* visivel(const QString& nome, QWidget* dentro = nullptr) const
    {
        W* achado = nullptr;
        waitUntil(
            [&] {
                achado = (dentro ? dentro : janela)->findChild<W*>(nome);
                return achado && achado->isVisible();
            },
            30000);
        return achado && achado->isVisible() ? achado : nullptr;
    }

    qint64 empresaId = 0;
    qint64 tomadorId = 0;
    QWidget* janela = nullptr;
    AppShell* shell = nullptr;
};

} // namespace

TEST_F(NotasEstradaTest, IssueSeeOpenCancelAndReplaceUntilTheNewDraftOpensForEmission)
{
    cadastrar();
    const EmissaoOutput emitida = emitir();
    ASSERT_TRUE(emitida.sucesso) << emitida.erros.join(QLatin1Char('\n')).toStdString();
    // Read after sucesso has been asserted, since a failed issue may have no note id to give.
    const qint64 id = *emitida.notaId;

    abrirPrograma();
    auto* lista = janela->findChild<NotasListPage*>();
    ASSERT_NE(lista, nullptr);
    // The rows are loaded after the page opens, and index(0) is valid only once one is there.
    ASSERT_TRUE(waitUntil([&] { return lista->modelo()->rowCount() == 1; }));
    const QModelIndex linha = lista->modelo()->index(0);
    // The title carries the id of the local record, not the number given by the national system,
    // which the detail shows separately.
    EXPECT_EQ(linha.data(Qt::DisplayRole).toString(),
              QString(QStringLiteral("NFS-e #") + QString::number(id)));
    EXPECT_EQ(linha.data(CardListModel::ChipTextoRole).toString(), QStringLiteral("Autorizada"));

    CardListView* view = lista->estados()->lista();
    // visualRect is in viewport coordinates, so the click has to be sent to the viewport and not
    // to the view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(linha).center());
    ASSERT_TRUE(waitUntil([&] { return shell->navigator().rotaAtual() == AppRoutes::notaDetalhe; }));
    auto* detalhe = janela->findChild<NotaDetalhePage*>();
    ASSERT_NE(detalhe, nullptr);
    ASSERT_NE(visivel<QAbstractButton>(QStringLiteral("pdfButton"), detalhe), nullptr);
    ASSERT_NE(visivel<QAbstractButton>(QStringLiteral("xmlButton"), detalhe), nullptr);
    // The number the national system gave, read from the stored NFS-e.
    ASSERT_TRUE(waitUntil([&] {
        // Looks for the caption alone. It is searched by text among all the labels and again at
        // each poll, as the card appears after the load.
        for (QLabel* l : detalhe->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("Número da NFS-e"))
                return true;
        return false;
    }));

    visivel<QAbstractButton>(QStringLiteral("cancelarNotaButton"), detalhe)->click();
    // Searched from the window and not from detalhe, as this field belongs to the dialog.
    auto* motivo = visivel<QPlainTextEdit>(QStringLiteral("motivoCancelamentoTextEdit"));
    ASSERT_NE(motivo, nullptr);
    QTest::keyClicks(motivo, kMotivo);
    visivel<QAbstractButton>(QStringLiteral("confirmarCancelamentoButton"))->click();
    // This button serves as the sign that the cancellation went through and the detail has loaded
    // the note's new state.
    ASSERT_NE(visivel<QAbstractButton>(QStringLiteral("substituirNotaButton"), detalhe), nullptr);
    // The status card is built anew on each load; the old one may still
    // await its deletion, so read the label on show.
    EXPECT_TRUE(waitUntil([&] {
        for (QLabel* l : detalhe->findChildren<QLabel*>(QStringLiteral("statusLabel")))
            if (l->isVisible() && l->text() == QStringLiteral("Cancelada"))
                return true;
        return false;
    }));
    EXPECT_TRUE(waitUntil([&] { return !janela->findChild<QDialog*>(QStringLiteral("cancelamentoDialog")); }))
        << "the dialog closes once the note is cancelled";
    // Reads the store itself, so a screen that merely shows the new status is not enough to pass.
    EXPECT_EQ(NotaRepo(db()).obterPorId(id)->status, NotaStatus::Cancelada);

    detalhe->findChild<QAbstractButton*>(QStringLiteral("substituirNotaButton"))->click();
    // From here on detalhe must not be used: its route has been replaced, and a closed page is
    // deleted.
    ASSERT_TRUE(waitUntil([&] { return shell->navigator().rotaAtual() == AppRoutes::emissao; }, 30000));
    EXPECT_EQ(shell->navigator().profundidade(), 2) << "the detail gave its place to the emission screen";
    // The route's argument is the id of the new draft, the one link between the screen opened and
    // the stored record.
    const qint64 rascunho = shell->navigator().atual()->argumentos.toLongLong();
    const auto nova = NotaRepo(db()).obterPorId(rascunho);
    ASSERT_TRUE(nova);
    EXPECT_EQ(nova->status, NotaStatus::Rascunho);
    EXPECT_EQ(nova->notaOriginalId, id);
    // The emission screen has the draft loaded for sending.
    auto* descricao = visivel<QPlainTextEdit>(QStringLiteral("descricaoTextEdit"));
    ASSERT_NE(descricao, nullptr);
    // The field is visible before the draft has been loaded into it, so the text is waited for
    // separately.
    EXPECT_TRUE(waitUntil(
        [&] { return descricao->toPlainText() == QStringLiteral("Desenvolvimento de sistemas"); }));

    // Back on the list: the cancelled note and its replacement, without a refresh.
    shell->navigator().pop();
    ASSERT_TRUE(waitUntil([&] { return lista->modelo()->rowCount() == 2; }));
    // The newest note comes first: the draft at row 0, the cancelled note it replaces at row 1.
    EXPECT_EQ(lista->modelo()->index(0).data(CardListModel::IdRole).toLongLong(), rascunho);
    EXPECT_EQ(lista->modelo()->index(1).data(CardListModel::ChipTextoRole).toString(),
              QStringLiteral("Cancelada"));
}
