// The notes list of a company with 100 000 notes in its environment: from the
// screen's construction to its first rows painted, and a scroll from the top
// to the last note. Run offscreen (QT_QPA_PLATFORM=offscreen).
#include "core/async/ControllerTask.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "ui/pages/notas/NotasListController.h"
#include "ui/pages/notas/NotasListModel.h"
#include "ui/pages/notas/NotasListPage.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/ListStateView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

namespace {
constexpr int kNotas = 100000;

// One company, a few clients, 100 000 notes of every status, straight
// through SQLite: setup, not the thing measured.
struct Banco
{
    QTemporaryDir dir;
    QString caminho = QDir(dir.path()).filePath(QStringLiteral("fiscora.sqlite"));
    AppDatabase db{caminho};

    Banco()
    {
        db.customStatement(
            QStringLiteral("INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, "
                           "email, ativa) VALUES (1, '11222333000181', 'A', '3550308', 'a@b.c', 1)"));
        SQLite::Database raw(caminho.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction t(raw);
        for (int c = 1; c <= 20; ++c)
            raw.exec("INSERT INTO tomadores (id, empresa_id, documento, tipo_documento, nome_razao_social, "
                     "logradouro, "
                     "numero, bairro, codigo_municipio_ibge, cep, uf) VALUES (" +
                     std::to_string(c) + ", 1, '" + std::to_string(10000000000LL + c) + "', 1, 'Cliente " +
                     std::to_string(c) + "', 'Rua', '1', 'Centro', '3550308', '01001000', 'SP')");
        SQLite::Statement st(
            raw, "INSERT INTO notas (empresa_id, ambiente, status, serie_dps, numero_dps, competencia, "
                 "tomador_id, descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos, "
                 "emitida_em, created_at) VALUES (1, 2, ?, '1', ?, ?, ?, 'Consultoria', '115011000', "
                 "'010601', ?, ?, ?)");
        for (int i = 1; i <= kNotas; ++i) {
            const int64_t criada = 1600000000LL + int64_t(i) * 900;
            st.bind(1, i % 6);
            st.bind(2, i);
            st.bind(3,
                    QDateTime::fromSecsSinceEpoch(criada).toString(QStringLiteral("yyyy-MM")).toStdString());
            st.bind(4, 1 + i % 20);
            st.bind(5, 10000 + i);
            if (i % 6 == 2)
                st.bind(6, criada);
            else
                st.bind(6);
            st.bind(7, criada);
            st.exec();
            st.reset();
        }
        t.commit();
    }
};

std::unique_ptr<Banco> g_banco;

Banco& banco()
{
    if (!g_banco)
        g_banco = std::make_unique<Banco>();
    return *g_banco;
}

struct Tela
{
    std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(banco().db);
    std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(banco().db);
    std::shared_ptr<NotasListController> controller = std::make_shared<NotasListController>(notas, empresas);
    NotasListPage pagina{controller, RouteInfo{}};

    Tela()
    {
        pagina.resize(800, 600);
        pagina.show();
    }
    ~Tela() { ControllerTask::pool(ControllerTask::Pool::banco)->waitForDone(); }

    void esperar(const std::function<bool()>& feito)
    {
        while (!feito())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
};

// From building the screen (the active company's watch included) to its
// first rows painted.
void BM_NotasPrimeiraPaginaPintada100k(benchmark::State& state)
{
    banco();
    for (auto _ : state) {
        QElapsedTimer relogio;
        relogio.start();
        Tela tela;
        tela.esperar([&] { return tela.pagina.modelo()->rowCount() > 0; });
        tela.pagina.estados()->lista()->viewport()->repaint();
        state.SetIterationTime(double(relogio.nsecsElapsed()) / 1e9);
        if (tela.pagina.modelo()->rowCount() != NotasListController::tamanhoPagina)
            state.SkipWithError("first page of the wrong size");
    }
}
BENCHMARK(BM_NotasPrimeiraPaginaPintada100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// From the first page on screen to the last note reached by scrolling, a
// page at a time as the view asks for it, painting as it goes.
void BM_NotasRolarAteOFim100k(benchmark::State& state)
{
    banco();
    for (auto _ : state) {
        Tela tela;
        tela.esperar([&] { return tela.pagina.modelo()->rowCount() > 0; });
        CardListView* lista = tela.pagina.estados()->lista();
        QElapsedTimer relogio;
        relogio.start();
        while (tela.pagina.modelo()->rowCount() < kNotas) {
            lista->verticalScrollBar()->setValue(lista->verticalScrollBar()->maximum());
            lista->viewport()->repaint();
            const int antes = tela.pagina.modelo()->rowCount();
            // The view asks for the next page when the scroll value changes;
            // a bar already at its end asks nothing, so ask as it would. A
            // page on its way makes canFetchMore false until it lands.
            auto* modelo = tela.pagina.modelo();
            if (modelo->canFetchMore({}))
                modelo->fetchMore({});
            tela.esperar([&] {
                return modelo->rowCount() > antes ||
                       (!modelo->carregandoPagina() && !modelo->canFetchMore({}));
            });
            if (modelo->rowCount() == antes) {
                state.SkipWithError("stopped before the end");
                break;
            }
        }
        lista->viewport()->repaint();
        state.SetIterationTime(double(relogio.nsecsElapsed()) / 1e9);
        state.counters["linhas"] = tela.pagina.modelo()->rowCount();
    }
}
BENCHMARK(BM_NotasRolarAteOFim100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppTheme::aplicar(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_banco.reset(); // before the application object goes
    return 0;
}
