/*
 * Records export runs with the notes they carried and reads them back as summaries for the
 * history. A run and its note links are written in one transaction, and the summary is then built
 * from the stored row, so it carries the values the store filled in. The summary also words its
 * own period label, by month or by date interval depending on the filter type.
 */
#include "data/repositories/ExportacaoRepo.h"

#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/db/RecordReaders.h"

namespace {
QString dataIso(const QDateTime& instante)
{
    // Shown as the local calendar day: 02:00 UTC on 2025-01-01 reads 2024-12-31 at UTC-3.
    return instante.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}
} // namespace

QString ExportacaoResumo::periodoLabel() const
{
    if (tipoFiltro == TipoFiltroExportacao::PorCompetencia)
        return QStringLiteral("Competência ") + competencia.value_or(QStringLiteral("-"));
    if (dataInicio && dataFim)
        return dataIso(*dataInicio) + QStringLiteral(" a ") + dataIso(*dataFim);
    return QStringLiteral("Intervalo");
}

ExportacaoResumo ExportacaoResumo::de(const Exportacoe& row)
{
    // Filled by position, so the order here must follow the field order of the struct.
    return {row.tipoFiltro, row.competencia,     row.dataInicio,
            row.dataFim,    row.quantidadeNotas, row.exportadaEm};
}

ExportacaoResumo ExportacaoRepo::registrar(qint64 empresaId, qint64 ambiente, const QString& arquivoZipPath,
                                           const QList<qint64>& notaIds, qint64 quantidadeNotas,
                                           qint64 tipoFiltro, const std::optional<QString>& competencia,
                                           const std::optional<QDateTime>& dataInicio,
                                           const std::optional<QDateTime>& dataFim)
{
    // The link rows need the id that the insert of the run returns, so the run goes first; the id
    // leaves the lambda for the read below.
    const qint64 id = m_db.transaction([&] {
        // quantidadeNotas is stored as passed and is not checked against the length of notaIds.
        ExportacoesCompanion run =
            ExportacoesCompanion::insert(empresaId, ambiente, tipoFiltro, quantidadeNotas, arquivoZipPath);
        run.competencia = competencia;
        run.dataInicio = dataInicio;
        run.dataFim = dataFim;
        const qint64 novo = m_db.insert(m_db.exportacoes(), run.columns());
        for (const qint64 notaId : notaIds)
            m_db.insert(m_db.exportacaoNotas(), ExportacaoNotasCompanion::insert(novo, notaId).columns());
        return novo;
    });
    std::optional<ExportacaoResumo> resumo;
    m_db.select(QStringLiteral("SELECT %1 FROM exportacoes WHERE id = ?")
                    .arg(RecordReaders::selectList(m_db.exportacoes())),
                {id},
                [&](SQLite::Statement& st) { resumo = ExportacaoResumo::de(RecordReaders::exportacoe(st)); });
    if (!resumo) // only if someone removed the row between the commit and this read
        throw InvalidStateException(QStringLiteral("Exportação registrada não encontrada."));
    return *resumo;
}

QList<ExportacaoResumo> ExportacaoRepo::listarPorAmbiente(qint64 ambiente, qint64 empresaId)
{
    QList<ExportacaoResumo> lista;
    // The id settles the order of runs that share the same exportada_em.
    m_db.select(QStringLiteral("SELECT %1 FROM exportacoes WHERE ambiente = ? AND empresa_id = ? "
                               "ORDER BY exportada_em DESC, id DESC")
                    .arg(RecordReaders::selectList(m_db.exportacoes())),
                {ambiente, empresaId}, [&](SQLite::Statement& st) {
                    lista.append(ExportacaoResumo::de(RecordReaders::exportacoe(st)));
                });
    return lista;
}
