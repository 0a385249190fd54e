#pragma once

#include <QDateTime>
#include <QString>

class LogService;

// The activity log's line for a finished export, the same whichever front
// end ran it (the export screen, fiscora-cli):
// "Exportação zip de 2025-01 — 3 nota(s)." or
// "Exportação zip de 2025-01-01 a 2025-01-31 — 3 nota(s).".
namespace RegistroExportacao {

QString linhaPorCompetencia(const QString& competencia, qint64 quantidade);
// The dates as year-month-day, each the date part of the instant as given.
QString linhaPorIntervalo(const QDateTime& inicio, const QDateTime& fim, qint64 quantidade);

void registrarPorCompetencia(LogService& log, const QString& competencia, qint64 quantidade);
void registrarPorIntervalo(LogService& log, const QDateTime& inicio, const QDateTime& fim, qint64 quantidade);

} // namespace RegistroExportacao
