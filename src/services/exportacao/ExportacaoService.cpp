/*
 * Turns a period into a ZIP file through one chain: filtrar selects the notes, gerarZip writes
 * them, and executar records the run in the export repository. The two public exports differ only
 * in the filter and the name suffix they pass to executar; exportarERegistrar picks between them
 * and adds a log line on success. Refused selections travel as BusinessException, while other
 * failures inside executar come back as a result with sucesso false. The same note list feeds the
 * ZIP, the summary and the recorded ids, so the three agree on what was selected.
 */
#include "services/exportacao/ExportacaoService.h"

#include "core/errors/AppException.h"
#include "data/db/CodeSets.h"
#include "data/repositories/ExportacaoRepo.h"
#include "platform/Paths.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/exportacao/ResumoCsv.h"
#include "services/exportacao/ZipWriter.h"
#include "services/log/LogService.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace {
// The day is taken in local time, so the file name matches the user's calendar. At UTC-3, for
// example, 2025-01-01 02:00 UTC yields "2024-12-31".
QString dataIso(const QDateTime& instante)
{
    return instante.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// A failed result carries no path and a count of zero, so callers must check sucesso before
// dereferencing caminho.
ExportacaoResult falha(const QString& erro)
{
    return {false, std::nullopt, erro, 0};
}

// An optional can hold an invalid QDateTime, so both layers are tested; has_value() alone would
// accept a date that was never filled in.
bool presente(const std::optional<QDateTime>& instante)
{
    return instante && instante->isValid();
}
} // namespace

// The repositories are held by reference and must outlive the service.
ExportacaoService::ExportacaoService(NotaRepo& notaRepo, ExportacaoRepo& exportacaoRepo,
                                     QString diretorioDocumentos)
    : m_notaRepo(notaRepo), m_exportacaoRepo(exportacaoRepo),
      m_documentos(diretorioDocumentos.isEmpty() ? Paths::documentsDir() : std::move(diretorioDocumentos))
{
}

QString ExportacaoService::mensagemFiltroInvalido()
{
    return QStringLiteral("Informe competência ou intervalo de datas para exportar.");
}

QString ExportacaoService::mensagemPeriodoVazio()
{
    return QStringLiteral("Nenhuma nota encontrada para os filtros informados.");
}

QString ExportacaoService::sugestaoPeriodoVazio()
{
    return QStringLiteral("Ajuste o período ou verifique o ambiente selecionado.");
}

QList<NotaComTomador> ExportacaoService::filtrar(qint64 ambiente, qint64 empresaId,
                                                 const std::optional<QString>& competencia,
                                                 const std::optional<QDateTime>& dataInicio,
                                                 const std::optional<QDateTime>& dataFim)
{
    QList<NotaComTomador> notas;
    // A competência wins over dates when both are given. An empty one counts as absent and falls
    // through to the interval check, so an export by competência with empty text ends in
    // FILTRO_INVALIDO.
    if (competencia && !competencia->isEmpty()) {
        notas = m_notaRepo.listarPorAmbienteComTomador(ambiente, empresaId, competencia);
    } else {
        // An interval needs both ends: an open one would select by accident.
        if (!presente(dataInicio) || !presente(dataFim))
            throw BusinessException(mensagemFiltroInvalido(), QStringLiteral("FILTRO_INVALIDO"));
        notas = m_notaRepo.listarPorIntervaloComTomador(ambiente, *dataInicio, *dataFim, empresaId);
    }
    if (notas.isEmpty())
        throw BusinessException(mensagemPeriodoVazio(), QStringLiteral("PERIODO_VAZIO"), std::nullopt,
                                sugestaoPeriodoVazio());
    return notas;
}

QString ExportacaoService::nomeEntradaXml(const Nota& nota)
{
    // The id stands in when the note has no access key, which keeps such entries distinct: a note
    // with id 42 becomes "xmls/nota_42.xml".
    const QString base = nota.chaveAcesso && !nota.chaveAcesso->isEmpty()
                             ? *nota.chaveAcesso
                             : QStringLiteral("nota_") + QString::number(nota.id);
    return QStringLiteral("xmls/") + base + QStringLiteral(".xml");
}

std::optional<QString> ExportacaoService::origemXml(const Nota& nota)
{
    // The choice rests on the stored paths alone, without looking at the disk. A recorded NFS-e
    // path therefore wins even if its file is gone; gerarZip does the existence check.
    if (nota.xmlNfsePath && !nota.xmlNfsePath->isEmpty())
        return nota.xmlNfsePath;
    if (nota.xmlDpsPath && !nota.xmlDpsPath->isEmpty())
        return nota.xmlDpsPath;
    return std::nullopt;
}

ExportacaoResult ExportacaoService::gerarZip(const QString& sufixo, const QList<NotaComTomador>& notas,
                                             const Progresso& progresso)
{
    // Tested before the ZipWriter is created, so an empty list never touches a file of the same
    // name.
    if (notas.isEmpty())
        return falha(mensagemPeriodoVazio());
    const qint64 total = notas.size();
    // Notes without an entry are done as soon as a later entry is written.
    auto ultimaAvisada = std::make_shared<qint64>(0);
    auto avisar = [progresso, ultimaAvisada, total](qint64 gravadas) {
        // Only a higher count is passed on. With five notes of which the second has no file, the
        // reports are 1, 3, 4, 5: the step to 3 also accounts for the second note.
        if (progresso && gravadas > *ultimaAvisada) {
            *ultimaAvisada = gravadas;
            progresso(gravadas, total);
        }
    };
    try {
        const QString caminho =
            QDir(QDir(m_documentos).absolutePath())
                .filePath(QStringLiteral("nfse_export_") + sufixo + QStringLiteral(".zip"));
        ZipWriter zip(caminho);
        for (qint64 i = 0; i < total; ++i) {
            const Nota& nota = notas[i].nota;
            // A note without a path is skipped entirely, cancellation event included, since the
            // event is looked up in the directory of that path.
            const std::optional<QString> origem = origemXml(nota);
            if (!origem)
                continue;
            // A note whose file is gone stays in the summary but has no entry.
            const QFileInfo info(*origem);
            if (info.isFile())
                zip.addFile(nomeEntradaXml(nota), *origem, info.size(), [avisar, i] { avisar(i + 1); });
            // A cancelled note's event, kept beside its NFS-e, goes with it:
            // without it the accountant would take the NFS-e for valid.
            const QFileInfo evento(info.dir().filePath(NotaArquivoService::nomeCancelamento()));
            // Both conditions are needed: an event file beside a note with another status is left
            // out. The note's own XML need not exist, as only its directory is used. No progress
            // callback is passed, because the event is not a note of its own.
            if (nota.status == NotaStatus::Cancelada && evento.isFile()) {
                QString nome = nomeEntradaXml(nota);
                // The position steps back over the four characters of ".xml": "xmls/nota_42.xml"
                // has 16, so the text goes in at 12 and gives "xmls/nota_42_cancelamento.xml".
                nome.insert(nome.size() - 4, QStringLiteral("_cancelamento"));
                zip.addFile(nome, evento.filePath(), evento.size());
            }
        }
        // Built from the full list, so notes skipped above still appear in the summary.
        zip.addBytes(QStringLiteral("resumo.csv"), ResumoCsv::gerar(notas));
        zip.close();
        // Covers trailing notes that had no entry, bringing the count up to the total; if the
        // total was already reported, this does nothing.
        avisar(total);
        return {true, caminho, std::nullopt, notas.size()};
    } catch (const std::exception& e) {
        return falha(QString::fromUtf8(e.what()));
    }
}

ExportacaoResult ExportacaoService::executar(qint64 ambiente, qint64 empresaId, qint64 tipoFiltro,
                                             const QString& sufixo, const std::optional<QString>& competencia,
                                             const std::optional<QDateTime>& dataInicio,
                                             const std::optional<QDateTime>& dataFim,
                                             const Progresso& progresso)
{
    try {
        const QList<NotaComTomador> notas = filtrar(ambiente, empresaId, competencia, dataInicio, dataFim);
        ExportacaoResult resultado = gerarZip(sufixo, notas, progresso);
        // A failed ZIP is returned as it is and leaves no record of a run.
        if (!resultado.sucesso)
            return resultado;
        QList<qint64> ids;
        ids.reserve(notas.size());
        for (const NotaComTomador& n : notas)
            ids << n.nota.id;
        // Runs only once the ZIP is closed, so the recorded path refers to a finished file. The
        // ids include notes without an entry, matching quantidade. If recording throws, the caller
        // gets a failed result although the ZIP is already on disk.
        m_exportacaoRepo.registrar(empresaId, ambiente, *resultado.caminho, ids, resultado.quantidade,
                                   tipoFiltro, competencia, dataInicio, dataFim);
        return resultado;
    } catch (const BusinessException&) {
        // This handler stands before the general one so that a refused selection reaches the
        // caller as an exception, with its code and suggestion, instead of being reduced to text.
        throw;
    } catch (const std::exception& e) {
        return falha(QString::fromUtf8(e.what()));
    }
}

ExportacaoResult ExportacaoService::exportarPorCompetencia(qint64 ambiente, const QString& competencia,
                                                           qint64 empresaId, const Progresso& progresso)
{
    return executar(ambiente, empresaId, TipoFiltroExportacao::PorCompetencia,
                    QStringLiteral("competencia_") + competencia, competencia, std::nullopt, std::nullopt,
                    progresso);
}

ExportacaoResult ExportacaoService::exportarPorIntervalo(qint64 ambiente, qint64 empresaId,
                                                         const QDateTime& dataInicio,
                                                         const QDateTime& dataFim, const Progresso& progresso)
{
    // Before the name is built, so that a missing date gives the filter's refusal.
    if (!dataInicio.isValid() || !dataFim.isValid())
        throw BusinessException(mensagemFiltroInvalido(), QStringLiteral("FILTRO_INVALIDO"));
    return executar(ambiente, empresaId, TipoFiltroExportacao::PorIntervalo,
                    dataIso(dataInicio) + QStringLiteral("_a_") + dataIso(dataFim), std::nullopt, dataInicio,
                    dataFim, progresso);
}

QString ExportacaoPedido::periodo() const
{
    if (modo == ModoFiltroExportacao::competencia)
        return competencia;
    // A missing day becomes empty text, so the period can still be printed when only one end is
    // set.
    auto dia = [](const std::optional<QDate>& d) { return d ? d->toString(Qt::ISODate) : QString(); };
    return dia(dataInicio) + QStringLiteral(" a ") + dia(dataFim);
}

QString ExportacaoService::linhaDoLog(const ExportacaoPedido& pedido, qint64 quantidade)
{
    return QStringLiteral("Exportação zip de ") + pedido.periodo() + QStringLiteral(" — ") +
           QString::number(quantidade) + QStringLiteral(" nota(s).");
}

ExportacaoResult ExportacaoService::exportarERegistrar(LogService& log, qint64 ambiente, qint64 empresaId,
                                                       const ExportacaoPedido& pedido,
                                                       const Progresso& progresso)
{
    ExportacaoResult resultado;
    if (pedido.modo == ModoFiltroExportacao::competencia) {
        resultado = exportarPorCompetencia(ambiente, pedido.competencia, empresaId, progresso);
    } else {
        // A missing day becomes an invalid instant, which the export refuses.
        const QDateTime inicio = pedido.dataInicio ? pedido.dataInicio->startOfDay() : QDateTime();
        // The end is the last second of the day rather than its midnight: 2025-01-31 becomes
        // 23:59:59 local time. The start uses startOfDay because a clock change can make midnight
        // nonexistent on some days.
        const QDateTime fim = pedido.dataFim ? QDateTime(*pedido.dataFim, QTime(23, 59, 59)) : QDateTime();
        resultado = exportarPorIntervalo(ambiente, empresaId, inicio, fim, progresso);
    }
    // Logged last, when the file and its record exist. An exception from the log is not caught
    // here, so it can reach the caller after a completed export.
    if (resultado.sucesso)
        log.registrarExportacao(linhaDoLog(pedido, resultado.quantidade));
    return resultado;
}
