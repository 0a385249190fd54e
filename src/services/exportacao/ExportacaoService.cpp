#include "services/exportacao/ExportacaoService.h"

#include "core/errors/AppException.h"
#include "data/db/CodeSets.h"
#include "data/repositories/ExportacaoRepo.h"
#include "platform/Paths.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/exportacao/ResumoCsv.h"
#include "services/exportacao/ZipWriter.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString dataIso(const QDateTime& instante)
{
    return instante.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

ExportacaoResult falha(const QString& erro)
{
    return {false, std::nullopt, erro, 0};
}

bool presente(const std::optional<QDateTime>& instante)
{
    return instante && instante->isValid();
}
} // namespace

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
    const QString base = nota.chaveAcesso && !nota.chaveAcesso->isEmpty()
                             ? *nota.chaveAcesso
                             : QStringLiteral("nota_") + QString::number(nota.id);
    return QStringLiteral("xmls/") + base + QStringLiteral(".xml");
}

std::optional<QString> ExportacaoService::origemXml(const Nota& nota)
{
    if (nota.xmlNfsePath && !nota.xmlNfsePath->isEmpty())
        return nota.xmlNfsePath;
    if (nota.xmlDpsPath && !nota.xmlDpsPath->isEmpty())
        return nota.xmlDpsPath;
    return std::nullopt;
}

ExportacaoResult ExportacaoService::gerarZip(const QString& sufixo, const QList<NotaComTomador>& notas)
{
    if (notas.isEmpty())
        return falha(mensagemPeriodoVazio());
    try {
        const QString caminho =
            QDir(QDir(m_documentos).absolutePath())
                .filePath(QStringLiteral("nfse_export_") + sufixo + QStringLiteral(".zip"));
        ZipWriter zip(caminho);
        for (const NotaComTomador& n : notas) {
            const std::optional<QString> origem = origemXml(n.nota);
            if (!origem)
                continue;
            // A note whose file is gone stays in the summary but has no entry.
            const QFileInfo info(*origem);
            if (info.isFile())
                zip.addFile(nomeEntradaXml(n.nota), *origem, info.size());
            // A cancelled note's event, kept beside its NFS-e, goes with it:
            // without it the accountant would take the NFS-e for valid.
            const QFileInfo evento(info.dir().filePath(NotaArquivoService::nomeCancelamento()));
            if (n.nota.status == NotaStatus::Cancelada && evento.isFile()) {
                QString nome = nomeEntradaXml(n.nota);
                nome.insert(nome.size() - 4, QStringLiteral("_cancelamento"));
                zip.addFile(nome, evento.filePath(), evento.size());
            }
        }
        zip.addBytes(QStringLiteral("resumo.csv"), ResumoCsv::gerar(notas));
        zip.close();
        return {true, caminho, std::nullopt, notas.size()};
    } catch (const std::exception& e) {
        return falha(QString::fromUtf8(e.what()));
    }
}

ExportacaoResult ExportacaoService::exportar(qint64 ambiente, qint64 empresaId, qint64 tipoFiltro,
                                             const QString& sufixo, const std::optional<QString>& competencia,
                                             const std::optional<QDateTime>& dataInicio,
                                             const std::optional<QDateTime>& dataFim)
{
    try {
        const QList<NotaComTomador> notas = filtrar(ambiente, empresaId, competencia, dataInicio, dataFim);
        ExportacaoResult resultado = gerarZip(sufixo, notas);
        if (!resultado.sucesso)
            return resultado;
        QList<qint64> ids;
        ids.reserve(notas.size());
        for (const NotaComTomador& n : notas)
            ids << n.nota.id;
        m_exportacaoRepo.registrar(empresaId, ambiente, *resultado.caminho, ids, resultado.quantidade,
                                   tipoFiltro, competencia, dataInicio, dataFim);
        return resultado;
    } catch (const BusinessException&) {
        throw;
    } catch (const std::exception& e) {
        return falha(QString::fromUtf8(e.what()));
    }
}

ExportacaoResult ExportacaoService::exportarPorCompetencia(qint64 ambiente, const QString& competencia,
                                                           qint64 empresaId)
{
    return exportar(ambiente, empresaId, TipoFiltroExportacao::PorCompetencia,
                    QStringLiteral("competencia_") + competencia, competencia, std::nullopt, std::nullopt);
}

ExportacaoResult ExportacaoService::exportarPorIntervalo(qint64 ambiente, qint64 empresaId,
                                                         const QDateTime& dataInicio,
                                                         const QDateTime& dataFim)
{
    // Before the name is built, so that a missing date gives the filter's refusal.
    if (!dataInicio.isValid() || !dataFim.isValid())
        throw BusinessException(mensagemFiltroInvalido(), QStringLiteral("FILTRO_INVALIDO"));
    return exportar(ambiente, empresaId, TipoFiltroExportacao::PorIntervalo,
                    dataIso(dataInicio) + QStringLiteral("_a_") + dataIso(dataFim), std::nullopt, dataInicio,
                    dataFim);
}
