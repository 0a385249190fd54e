// Start to the first painted window, as the launcher does it: budget 1 s.
// The first iteration is the cold one (fonts, style, theme, database file
// created and upgraded); later ones show what a second window would cost.
#include "app/AppMain.h"
#include "app/ServiceRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

class PrimeiraPintura final : public QObject
{
public:
    bool pintou = false;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override
    {
        if (evento->type() == QEvent::Paint)
            pintou = true;
        return QObject::eventFilter(alvo, evento);
    }
};

void BM_InicioAtePrimeiraPintura(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dados;
        qputenv("FISCORA_DOCUMENTS_DIR", dados.path().toUtf8());
        QElapsedTimer relogio;
        relogio.start();

        QMainWindow janela;
        janela.resize(1040, 780);
        janela.setCentralWidget(appMain());
        PrimeiraPintura filtro;
        janela.centralWidget()->installEventFilter(&filtro);
        janela.show();
        while (!filtro.pintou)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(static_cast<double>(relogio.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_InicioAtePrimeiraPintura)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
