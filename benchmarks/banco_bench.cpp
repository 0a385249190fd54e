// The store under the sizes a busy company reaches: listing 100 000 notes,
// and opening + upgrading a version-9 file that holds them.
#include "data/db/AppDatabase.h"
#include "data/repositories/NotaRepo.h"
#include "support/OldSchemas.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

namespace {
// Both benchmarks fill with this count, and the listing one also checks its result against it.
constexpr int kNotas = 100000;

// Fills the notes of one company straight through SQLite: setup, not the thing measured.
void preencher(SQLite::Database& db, bool comEmpresaId)
{
    // One transaction holds every insert. Without it SQLite would commit each of the 100 000 rows
    // on its own and setup would take far longer. If a statement throws, the destructor rolls
    // everything back.
    SQLite::Transaction t(db);
    // The version-9 tables are filled without `empresa_id`, so the column name and its value are
    // added or left out together, in the same position of both lists.
    db.exec("INSERT INTO tomadores (id, " + std::string(comEmpresaId ? "empresa_id, " : "") +
            "documento, tipo_documento, nome_razao_social, logradouro, numero, bairro, codigo_municipio_ibge, cep, uf) "
            "VALUES (1, " + std::string(comEmpresaId ? "1, " : "") +
            "'12345678909', 1, 'Cliente de Teste', 'Rua', '1', 'Centro', '3550308', '01001000', 'SP')");
    const std::string cols = comEmpresaId ? "empresa_id, " : "";
    const std::string vals = comEmpresaId ? "1, " : "";
    SQLite::Statement st(db, "INSERT INTO notas (" + cols +
                                 "ambiente, status, chave_acesso, serie_dps, numero_dps, competencia, tomador_id, "
                                 "descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos, created_at) VALUES (" +
                                 vals + "2, 2, ?, '1', ?, '2026-11', 1, 'Consultoria em tecnologia', '115011000', "
                                        "'010601', ?, ?)");
    for (int i = 1; i <= kNotas; ++i) {
        // Pads the counter with zeros to 50 digits, so note 42 gets 48 zeros followed by 42 and no
        // two notes share a key.
        st.bind(1, QStringLiteral("%1").arg(i, 50, 10, QLatin1Char('0')).toStdString());
        st.bind(2, i);
        st.bind(3, 10000 + i);
        // Notes are one minute apart: the first gets 1700000060 and the last 1706000000, which
        // still fits the int sum made before the cast.
        st.bind(4, static_cast<int64_t>(1700000000 + i * 60));
        st.exec();
        // A stepped statement must be reset before it is bound and run again. Old bindings survive
        // the reset, but the next pass overwrites all four.
        st.reset();
    }
    t.commit();
}

void BM_ListarNotas100k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("fiscora.sqlite"));
    AppDatabase db(path);
    db.customStatement(QStringLiteral("INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email, "
                                      "ativa) VALUES (1, '11222333000181', 'A', '3550308', 'a@b.c', 1)"));
    {
        // OPEN_READWRITE does not create a file, so the statement above must already have made the
        // database and its tables. The block closes this second connection before measuring
        // starts.
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        preencher(raw, true);
    }
    NotaRepo notas(db);
    for (auto _ : state) {
        // Environment 2 and company 1 are the values `preencher` wrote, so every note matches.
        auto lista = notas.listarPorAmbienteComTomador(2, 1);
        benchmark::DoNotOptimize(lista);
        if (lista.size() != kNotas)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ListarNotas100k)->Unit(benchmark::kMillisecond);

void BM_AbrirEAtualizarVersao9Com100k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString modelo = QDir(dir.path()).filePath(QStringLiteral("v9.sqlite"));
    // Built and filled once, then only copied, so each run starts from the same old file.
    OldSchemas::create(modelo, 9);
    {
        SQLite::Database raw(modelo.toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email) "
                 "VALUES (1, '11222333000181', 'A', '3550308', 'a@b.c')");
        preencher(raw, false);
    }
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Opening upgrades the file, so a second open of the same one would have no upgrade left
        // to measure. Each pass gets its own copy, run0, run1 and so on, made while the clock is
        // stopped.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("run%1.sqlite").arg(run++));
        QFile::copy(modelo, path);
        state.ResumeTiming();
        AppDatabase db(path);
        db.open();
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AbrirEAtualizarVersao9Com100k)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
