/*
 * Supplies the current time cut to whole seconds, through one shared clock created on first use.
 */
#include "core/utils/Clock.h"

QDateTime SystemClock::now() const
{
    const QDateTime agora = QDateTime::currentDateTime();
    return QDateTime::fromSecsSinceEpoch(agora.toSecsSinceEpoch());
}

std::shared_ptr<const Clock> Clock::system()
{
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}
