#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Dates as the screens, documents and XML show them, always in local time.
class DataFormatter
{
public:
    DataFormatter() = delete;

    // "dd/MM/yyyy"; "-" when absent (or not a valid instant).
    static QString formatDate(const std::optional<QDateTime>& instante);
    // "dd/MM/yyyy HH:mm:ss", 24-hour clock; "-" when absent (or not valid).
    static QString formatDateTimeWithSeconds(const std::optional<QDateTime>& instante);
    // "yyyy-MM-ddTHH:mm:ss±hh:mm" with the local offset at that instant, no
    // fraction of a second; a zero offset is written "+00:00".
    static QString formatIso8601WithOffset(const QDateTime& instante);
};
