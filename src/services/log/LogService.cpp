/*
 * Writes activity entries to log_entries and reads back the latest ones through AppDatabase. The
 * public registrar… methods each fix one LogAcao code and pass the text to registrar, which does
 * the insert.
 */
#include "services/log/LogService.h"

#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/db/RecordReaders.h"

void LogService::registrar(qint64 acao, const QString& detalhe, std::optional<qint64> notaId)
{
    LogEntriesCompanion c = LogEntriesCompanion::insert(acao, detalhe);
    // Without a note the column is left out of the companion instead of being given a made-up id.
    if (notaId)
        c.notaId = notaId;
    m_db.insert(m_db.logEntries(), c.columns());
}

void LogService::registrarEmissao(const QString& detalhe)
{
    registrar(LogAcao::Emissao, detalhe);
}
void LogService::registrarCancelamento(const QString& detalhe)
{
    registrar(LogAcao::Cancelamento, detalhe);
}
void LogService::registrarSubstituicao(const QString& detalhe, qint64 notaId)
{
    registrar(LogAcao::Substituicao, detalhe, notaId);
}
void LogService::registrarExportacao(const QString& detalhe)
{
    registrar(LogAcao::Exportacao, detalhe);
}
void LogService::registrarConfigAmbiente(const QString& detalhe)
{
    registrar(LogAcao::ConfigAmbiente, detalhe);
}
void LogService::registrarCertificadoImport(const QString& detalhe)
{
    registrar(LogAcao::CertificadoImport, detalhe);
}
void LogService::registrarImportXmlConfig(const QString& detalhe)
{
    registrar(LogAcao::ImportXmlConfig, detalhe);
}
void LogService::registrarSeguranca(const QString& detalhe)
{
    registrar(LogAcao::Seguranca, detalhe);
}

QList<LogEntry> LogService::listarRecentes()
{
    // Rows with the same ocorrida_em are ordered by id, so entries written at the same moment
    // still come newest first. The column list and the row reader both come from RecordReaders and
    // have to agree.
    QList<LogEntry> list;
    m_db.select(QStringLiteral("SELECT %1 FROM log_entries ORDER BY ocorrida_em DESC, id DESC LIMIT 200")
                    .arg(RecordReaders::selectList(m_db.logEntries())),
                {}, [&](SQLite::Statement& st) { list.append(RecordReaders::logEntry(st)); });
    return list;
}
