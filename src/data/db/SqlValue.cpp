#include "data/db/SqlValue.h"

#include <array>

namespace sql {

// Working out the local offset of an instant costs about a microsecond, which
// adds up over a listing of a hundred thousand notes with three instants each.
// Offsets change only at transitions, and every transition falls on a quarter
// hour, so the offset of each quarter hour is remembered (per thread, no lock).
// The value is the same local date-time as QDateTime::fromSecsSinceEpoch gives.
QDateTime instant(qint64 secs)
{
    constexpr qint64 kQuarter = 900;
    struct Slot
    {
        qint64 bucket = -1;
        int offset = 0;
    };
    thread_local std::array<Slot, 64> cache;
    const qint64 bucket = secs >= 0 ? secs / kQuarter : (secs - kQuarter + 1) / kQuarter;
    Slot& slot = cache[static_cast<std::size_t>(bucket) % cache.size()];
    if (slot.bucket != bucket) {
        slot.bucket = bucket;
        slot.offset = QDateTime::fromSecsSinceEpoch(bucket * kQuarter).offsetFromUtc();
    }
    return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, slot.offset);
}

} // namespace sql
