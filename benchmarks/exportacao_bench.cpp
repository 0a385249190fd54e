// Export of a busy month: 10 000 authorised notes, each with its NFS-e XML
// on disk, selected, zipped with the summary and recorded as one run.
#include "data/db/AppDatabase.h"
#include "data/repositories/ExportacaoRepo.h"
#include "data/repositories/NotaRepo.h"
#include "services/exportacao/ExportacaoService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
constexpr int kNotas = 10000;

// Aborts when the sample is missing, because the setup has no benchmark state through which to
// report an error.
QByteArray amostra()
{
    QFile f(QStringLiteral(FISCORA_REFERENCE_DIR "/samples/nfsephp_nfse-signed-homolog_v1.00.xml"));
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    return f.readAll();
}

// The notes and their files, written straight through SQLite and QFile: setup, not the thing measured.
void preencher(const QString& banco, const QString& docs)
{
    const QByteArray xml = amostra();
    // This must be the key as it stands in the sample: `replace` changes nothing, and reports
    // nothing, when the text is not found.
    const QByteArray chaveAmostra("15054862231305199000190000000000000225121645026250");
    // Does not create the database, so callers open AppDatabase first to get the file and its
    // tables.
    SQLite::Database db(banco.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    db.exec("INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email, ativa) "
            "VALUES (1, '11222333000181', 'A', '3550308', 'a@b.c', 1)");
    db.exec("INSERT INTO tomadores (id, empresa_id, documento, tipo_documento, nome_razao_social, "
            "logradouro, numero, "
            "bairro, codigo_municipio_ibge, cep, uf) VALUES (1, 1, '12345678909', 1, 'Cliente, de "
            "\"Teste\"', 'Rua', "
            "'1', 'Centro', '3550308', '01001000', 'SP')");
    // Ids are bound explicitly as 1 to kNotas, so they match the folder names below and the ids
    // that the recording benchmark passes.
    SQLite::Statement st(
        db, "INSERT INTO notas (id, empresa_id, ambiente, status, chave_acesso, serie_dps, numero_dps, "
            "competencia, tomador_id, descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos, "
            "xml_nfse_path, emitida_em, created_at) VALUES (?, 1, 2, 2, ?, '1', ?, '2026-11', 1, "
            "'Consultoria', '115011000', '010601', ?, ?, ?, ?)");
    for (int i = 1; i <= kNotas; ++i) {
        // Note 7 gets 49 zeros and a 7: 50 characters, different for each note.
        const QByteArray chave = QByteArray::number(i).rightJustified(50, '0');
        const QString pasta = QDir(docs).filePath(QStringLiteral("notas/%1").arg(i));
        // QFile creates a missing file but not a missing folder.
        QDir().mkpath(pasta);
        const QString caminho = QDir(pasta).filePath(QStringLiteral("nfse.xml"));
        QFile f(caminho);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        // `replace` works in place, so it runs on a copy and the sample keeps its own key for the
        // next note. The file is flushed and closed when `f` leaves scope at the end of the pass.
        f.write(QByteArray(xml).replace(chaveAmostra, chave));
        st.bind(1, i);
        st.bind(2, chave.toStdString());
        st.bind(3, i);
        st.bind(4, static_cast<int64_t>(10000 + i));
        st.bind(5, caminho.toStdString());
        st.bind(6, static_cast<int64_t>(1790000000 + i * 60));
        // Creation is five seconds before issue: note 1 is created at 1790000055 and issued at
        // 1790000060.
        st.bind(7, static_cast<int64_t>(1790000000 + i * 60 - 5));
        st.exec();
        st.reset();
    }
    // Other connections, such as the one the repositories use, see the rows only after this
    // commit.
    t.commit();
}

void BM_ExportarCompetencia10k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString banco = QDir(dir.path()).filePath(QStringLiteral("fiscora.sqlite"));
    AppDatabase db(banco);
    db.open();
    preencher(banco, dir.path());
    NotaRepo notas(db);
    ExportacaoRepo exportacoes(db);
    ExportacaoService servico(notas, exportacoes, dir.path());

    qint64 bytes = 0;
    for (auto _ : state) {
        const ExportacaoResult r = servico.exportarPorCompetencia(2, QStringLiteral("2026-11"), 1);
        // Every pass must export all the notes, so those already exported by an earlier pass have
        // to be selected again.
        if (!r.sucesso || r.quantidade != kNotas)
            state.SkipWithError("export failed");
        // Without a path the size is 0. Only the last pass's size is kept.
        bytes = QFileInfo(r.caminho.value_or(QString())).size();
    }
    // Bytes over 1 048 576, so a file of 5 242 880 bytes shows as 5.
    state.counters["zip_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ExportarCompetencia10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The parts of one export, to see where its time goes: the selection, the ZIP file, the recorded run.
void BM_PartesDaExportacao10k(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString banco = QDir(dir.path()).filePath(QStringLiteral("fiscora.sqlite"));
    AppDatabase db(banco);
    db.open();
    preencher(banco, dir.path());
    NotaRepo notas(db);
    ExportacaoRepo exportacoes(db);
    ExportacaoService servico(notas, exportacoes, dir.path());

    QList<NotaComTomador> selecao;
    QList<qint64> ids;
    for (auto _ : state) {
        // The registered argument chooses the part: 0 selects, 1 writes the ZIP, anything else
        // records the run.
        switch (state.range(0)) {
        case 0:
            selecao = servico.filtrar(2, 1, QStringLiteral("2026-11"));
            break;
        case 1:
            // The ZIP needs a selection, but its cost belongs to case 0, so it is taken with the
            // clock stopped.
            state.PauseTiming();
            selecao = servico.filtrar(2, 1, QStringLiteral("2026-11"));
            state.ResumeTiming();
            if (!servico.gerarZip(QStringLiteral("competencia_2026-11"), selecao).sucesso)
                state.SkipWithError("zip failed");
            break;
        default:
            state.PauseTiming();
            // The list outlives the iteration; without clearing it, the second pass would record
            // 20 000 ids.
            ids.clear();
            for (int i = 1; i <= kNotas; ++i)
                ids << i;
            state.ResumeTiming();
            // The path is only a value to record: this case writes no ZIP.
            exportacoes.registrar(1, 2, QStringLiteral("/x.zip"), ids, kNotas, 1, QStringLiteral("2026-11"));
            break;
        }
    }
}
BENCHMARK(BM_PartesDaExportacao10k)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("filtrar0_zip1_registrar2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
} // namespace

BENCHMARK_MAIN();
