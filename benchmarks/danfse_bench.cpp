// One DANFSe from a real signed NFS-e: budget 30 ms.
#include "services/danfse/DanfsePdfBuilder.h"

#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {
void BM_DanfseDeUmaNfse(benchmark::State& state)
{
    // The directory macro is joined to the literal at compile time, so the build must define it as
    // a quoted string.
    QFile f(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/nfsephp_nfse-signed-homolog_v1.00.xml"));
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("reference sample missing");
        return;
    }
    const QString xml = QString::fromUtf8(f.readAll());
    // The key is passed beside the XML and is not read from it.
    const QString chave(50, QLatin1Char('3'));
    DanfsePdfBuilder builder;
    for (auto _ : state) {
        QByteArray pdf = builder.gerar(chave, xml);
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_DanfseDeUmaNfse)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
