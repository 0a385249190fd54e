#pragma once

#include "data/db/Records.h"

#include <QList>

class AppDatabase;

// The activity log: one row of log_entries per user-visible action, written
// after the action's main effect is stored. A failed insert reaches the caller.
class LogService
{
public:
    explicit LogService(AppDatabase& db) : m_db(db) {}

    void registrarEmissao(const QString& detalhe);
    void registrarCancelamento(const QString& detalhe);
    // The only action that names a note: the new, replacing one.
    void registrarSubstituicao(const QString& detalhe, qint64 notaId);
    void registrarExportacao(const QString& detalhe);
    void registrarConfigAmbiente(const QString& detalhe);
    void registrarCertificadoImport(const QString& detalhe);
    void registrarImportXmlConfig(const QString& detalhe);
    void registrarSeguranca(const QString& detalhe);

    // The 200 newest rows, newest first.
    QList<LogEntry> listarRecentes();

private:
    void registrar(qint64 acao, const QString& detalhe, std::optional<qint64> notaId = std::nullopt);
    AppDatabase& m_db;
};
