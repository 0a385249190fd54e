#pragma once

#include "data/repositories/NotaRepo.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ExportacaoRepo;
class LogService;

enum class ModoFiltroExportacao
{
    competencia,
    intervalo
};

struct ExportacaoResult
{
    bool sucesso = false;
    std::optional<QString> caminho; // absolute path of the ZIP file
    std::optional<QString> erro;
    qint64 quantidade = 0; // notes selected
    bool operator==(const ExportacaoResult&) const = default;
};

// The period a user asked to export: a competência ("AAAA-MM") or the days
// of an interval, both ends included.
struct ExportacaoPedido
{
    ModoFiltroExportacao modo = ModoFiltroExportacao::competencia;
    QString competencia;
    std::optional<QDate> dataInicio;
    std::optional<QDate> dataFim;

    // "2025-01", or "2025-01-01 a 2025-01-31".
    QString periodo() const;
    bool operator==(const ExportacaoPedido&) const = default;
};

// Hands the notes of a period to the accountant as one ZIP file in the
// documents directory: every note's NFS-e XML (or its DPS XML when it has no
// NFS-e) under "xmls/", then "resumo.csv". Every note of the company and
// environment counts, whatever its status. Blocking: run it off the UI thread.
class ExportacaoService
{
public:
    // Called on the exporting thread as the notes reach the ZIP file: how
    // many of the `total` selected notes are written so far. Rises to
    // `total`, never repeats a count.
    using Progresso = std::function<void(qint64 gravadas, qint64 total)>;

    // `diretorioDocumentos` defaults to the program's documents directory.
    ExportacaoService(NotaRepo& notaRepo, ExportacaoRepo& exportacaoRepo, QString diretorioDocumentos = {});

    // Select, write "nfse_export_competencia_<AAAA-MM>.zip" or
    // "nfse_export_<inicio>_a_<fim>.zip" and record the run. A refusal of the
    // selection raises BusinessException; any other failure is a result with
    // its text in `erro`.
    ExportacaoResult exportarPorCompetencia(qint64 ambiente, const QString& competencia, qint64 empresaId,
                                            const Progresso& progresso = {});
    ExportacaoResult exportarPorIntervalo(qint64 ambiente, qint64 empresaId, const QDateTime& dataInicio,
                                          const QDateTime& dataFim, const Progresso& progresso = {});

    // Exports what the user asked for and, when the file is written, adds the
    // run's line to the activity log: everything a run leaves behind, the
    // same from the export screen and from the command line. An interval
    // runs from the first instant of its first day to the last second of its
    // last day, so the notes of the last day are exported too. Raises as the
    // two operations above, and what the log raises.
    ExportacaoResult exportarERegistrar(LogService& log, qint64 ambiente, qint64 empresaId,
                                        const ExportacaoPedido& pedido, const Progresso& progresso = {});
    // "Exportação zip de 2025-01 — 3 nota(s)."
    static QString linhaDoLog(const ExportacaoPedido& pedido, qint64 quantidade);

    // A non-empty competência selects by it (newest first); otherwise both
    // instants select the notes created between them (oldest first). Raises
    // BusinessException "FILTRO_INVALIDO" with neither, "PERIODO_VAZIO" when
    // nothing matches.
    QList<NotaComTomador> filtrar(qint64 ambiente, qint64 empresaId,
                                  const std::optional<QString>& competencia,
                                  const std::optional<QDateTime>& dataInicio = std::nullopt,
                                  const std::optional<QDateTime>& dataFim = std::nullopt);

    // Writes "nfse_export_" + sufixo + ".zip" (replacing one of that name).
    // Never raises: a failure is a result with the error's text.
    ExportacaoResult gerarZip(const QString& sufixo, const QList<NotaComTomador>& notas,
                              const Progresso& progresso = {});

    // The entry name of a note's XML, and the stored file that fills it
    // (nothing when the note has no XML path).
    static QString nomeEntradaXml(const Nota& nota);
    static std::optional<QString> origemXml(const Nota& nota);

    static QString mensagemFiltroInvalido();
    static QString mensagemPeriodoVazio();
    static QString sugestaoPeriodoVazio();

private:
    ExportacaoResult executar(qint64 ambiente, qint64 empresaId, qint64 tipoFiltro, const QString& sufixo,
                              const std::optional<QString>& competencia,
                              const std::optional<QDateTime>& dataInicio,
                              const std::optional<QDateTime>& dataFim, const Progresso& progresso);

    NotaRepo& m_notaRepo;
    ExportacaoRepo& m_exportacaoRepo;
    QString m_documentos;
};
