/*
 * Words the activity log's line for a finished zip export and hands it to LogService. The two
 * line-building functions differ only in the period text they pass to one shared template, and the
 * two registering functions log exactly what those return.
 */
#include "services/exportacao/RegistroExportacao.h"

#include "services/log/LogService.h"

namespace {

QString linha(const QString& periodo, qint64 quantidade)
{
    // A count of zero is still worded, as "0 nota(s).".
    return QStringLiteral("Exportação zip de ") + periodo + QStringLiteral(" \u2014 ") +
           QString::number(quantidade) + QStringLiteral(" nota(s).");
}

} // namespace

namespace RegistroExportacao {

QString linhaPorCompetencia(const QString& competencia, qint64 quantidade)
{
    return linha(competencia, quantidade);
}

QString linhaPorIntervalo(const QDateTime& inicio, const QDateTime& fim, qint64 quantidade)
{
    return linha(inicio.date().toString(Qt::ISODate) + QStringLiteral(" a ") +
                     fim.date().toString(Qt::ISODate),
                 quantidade);
}

void registrarPorCompetencia(LogService& log, const QString& competencia, qint64 quantidade)
{
    log.registrarExportacao(linhaPorCompetencia(competencia, quantidade));
}

void registrarPorIntervalo(LogService& log, const QDateTime& inicio, const QDateTime& fim, qint64 quantidade)
{
    log.registrarExportacao(linhaPorIntervalo(inicio, fim, quantidade));
}

} // namespace RegistroExportacao
