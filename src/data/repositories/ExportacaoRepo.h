#pragma once

#include "data/db/Records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class AppDatabase;

// One past export run, as the history shows it.
struct ExportacaoResumo
{
    qint64 tipoFiltro = 0;
    std::optional<QString> competencia;
    std::optional<QDateTime> dataInicio;
    std::optional<QDateTime> dataFim;
    qint64 quantidadeNotas = 0;
    QDateTime exportadaEm;

    // "Competência 2025-01" (or "Competência -"), "2025-01-01 a 2025-01-31",
    // or "Intervalo" when an interval run lacks a date.
    QString periodoLabel() const;

    static ExportacaoResumo de(const Exportacoe& row);
    bool operator==(const ExportacaoResumo&) const = default;
};

// The only writer of `exportacoes` and `exportacao_notas`.
class ExportacaoRepo
{
public:
    explicit ExportacaoRepo(AppDatabase& db) : m_db(db) {}

    // Records a run and the notes it carried, all or nothing; the store stamps
    // `exportada_em`. Returns the run as read back.
    ExportacaoResumo registrar(qint64 empresaId, qint64 ambiente, const QString& arquivoZipPath,
                               const QList<qint64>& notaIds, qint64 quantidadeNotas, qint64 tipoFiltro,
                               const std::optional<QString>& competencia = std::nullopt,
                               const std::optional<QDateTime>& dataInicio = std::nullopt,
                               const std::optional<QDateTime>& dataFim = std::nullopt);

    // The runs of the company in the environment, newest first (exportada_em,
    // then id, descending).
    QList<ExportacaoResumo> listarPorAmbiente(qint64 ambiente, qint64 empresaId);

private:
    AppDatabase& m_db;
};
