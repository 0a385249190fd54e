/*
 * Converts instants to local time and assembles their text from zero-padded numbers. The two
 * display forms answer "-" for an absent or invalid instant, while the ISO form takes an instant
 * the caller knows to be valid.
 */
#include "core/formatters/DataFormatter.h"

#include <cstdlib>

namespace {

QString doisDigitos(int n)
{
    // The width is a minimum: 7 becomes "07", and a longer number is not cut.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString quatroDigitos(int n)
{
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

// Built by hand rather than through QDateTime::toString so that no locale
// (digits, calendar) can ever creep into the text.
QString dia(const QDate& d)
{
    return doisDigitos(d.day()) + QLatin1Char('/') + doisDigitos(d.month()) + QLatin1Char('/') +
           quatroDigitos(d.year());
}

QString hora(const QTime& t)
{
    return doisDigitos(t.hour()) + QLatin1Char(':') + doisDigitos(t.minute()) + QLatin1Char(':') +
           doisDigitos(t.second());
}

} // namespace

QString DataFormatter::formatDate(const std::optional<QDateTime>& instante)
{
    if (!instante || !instante->isValid())
        return QStringLiteral("-");
    // The conversion comes before the date is taken, since the day may differ: 01:00 UTC at offset
    // -03:00 belongs to the previous day.
    return dia(instante->toLocalTime().date());
}

QString DataFormatter::formatDateTimeWithSeconds(const std::optional<QDateTime>& instante)
{
    if (!instante || !instante->isValid())
        return QStringLiteral("-");
    const QDateTime local = instante->toLocalTime();
    return dia(local.date()) + QLatin1Char(' ') + hora(local.time());
}

QString DataFormatter::formatIso8601WithOffset(const QDateTime& instante)
{
    const QDateTime local = instante.toLocalTime();
    const QDate d = local.date();
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the split works on the magnitude: -12600 seconds is 210
    // minutes, written "-03:30".
    const int minutos = std::abs(offset) / 60;
    return quatroDigitos(d.year()) + QLatin1Char('-') + doisDigitos(d.month()) + QLatin1Char('-') +
           doisDigitos(d.day()) + QLatin1Char('T') + hora(local.time()) +
           QLatin1Char(offset < 0 ? '-' : '+') + doisDigitos(minutos / 60) + QLatin1Char(':') +
           doisDigitos(minutos % 60);
}
