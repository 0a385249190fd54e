#pragma once

#include "data/repositories/NotaRepo.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class ExportacaoRepo;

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

// Hands the notes of a period to the accountant as one ZIP file in the
// documents directory: every note's NFS-e XML (or its DPS XML when it has no
// NFS-e) under "xmls/", then "resumo.csv". Every note of the company and
// environment counts, whatever its status. Blocking: run it off the UI thread.
class ExportacaoService
{
public:
    // `diretorioDocumentos` defaults to the program's documents directory.
    ExportacaoService(NotaRepo& notaRepo, ExportacaoRepo& exportacaoRepo, QString diretorioDocumentos = {});

    // Select, write "nfse_export_competencia_<AAAA-MM>.zip" or
    // "nfse_export_<inicio>_a_<fim>.zip" and record the run. A refusal of the
    // selection raises BusinessException; any other failure is a result with
    // its text in `erro`.
    ExportacaoResult exportarPorCompetencia(qint64 ambiente, const QString& competencia, qint64 empresaId);
    ExportacaoResult exportarPorIntervalo(qint64 ambiente, qint64 empresaId, const QDateTime& dataInicio,
                                          const QDateTime& dataFim);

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
    ExportacaoResult gerarZip(const QString& sufixo, const QList<NotaComTomador>& notas);

    // The entry name of a note's XML, and the stored file that fills it
    // (nothing when the note has no XML path).
    static QString nomeEntradaXml(const Nota& nota);
    static std::optional<QString> origemXml(const Nota& nota);

    static QString mensagemFiltroInvalido();
    static QString mensagemPeriodoVazio();
    static QString sugestaoPeriodoVazio();

private:
    ExportacaoResult exportar(qint64 ambiente, qint64 empresaId, qint64 tipoFiltro, const QString& sufixo,
                              const std::optional<QString>& competencia,
                              const std::optional<QDateTime>& dataInicio,
                              const std::optional<QDateTime>& dataFim);

    NotaRepo& m_notaRepo;
    ExportacaoRepo& m_exportacaoRepo;
    QString m_documentos;
};
