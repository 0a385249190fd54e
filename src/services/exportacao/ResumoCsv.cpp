/*
 * Renders exported notes as a CSV text built in memory, passing every value of a note's row
 * through the same quoting function.
 */
#include "services/exportacao/ResumoCsv.h"

#include "core/formatters/MoedaFormatter.h"
#include "data/db/CodeSets.h"

#include <QStringList>

namespace ResumoCsv {
QString campo(const QString& texto)
{
    const bool especial = texto.contains(QLatin1Char(',')) || texto.contains(QLatin1Char('"')) ||
                          texto.contains(QLatin1Char('\r')) || texto.contains(QLatin1Char('\n'));
    if (!especial)
        return texto;
    QString dobrado = texto;
    // Quotes are doubled before the outer pair goes on, or that pair would be doubled too.
    dobrado.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + dobrado + QLatin1Char('"');
}

QByteArray gerar(const QList<NotaComTomador>& notas)
{
    const QString fim = QStringLiteral("\r\n");
    QString csv = QStringLiteral("Data,Tomador,Valor,Status") + fim;
    csv.reserve(64 * (notas.size() + 1));
    for (const NotaComTomador& n : notas) {
        // A note without an emission time is dated by its creation. Local time picks the day:
        // 01:00 UTC on the 1st falls on the previous day at UTC-3.
        const QDateTime quando = n.nota.emitidaEm ? *n.nota.emitidaEm : n.nota.createdAt;
        csv += campo(quando.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))) + QLatin1Char(',') +
               campo(n.nomeTomador.value_or(QString())) + QLatin1Char(',') +
               campo(MoedaFormatter::formatDecimal(n.nota.valorCentavos)) + QLatin1Char(',') +
               campo(NotaStatus::nome(n.nota.status)) + fim;
    }
    return csv.toUtf8();
}
} // namespace ResumoCsv
