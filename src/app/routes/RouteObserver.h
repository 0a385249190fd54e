#pragma once

#include "app/routes/RouteInfo.h"

#include <QObject>

// Tells screens when routes come and go, so a screen can refresh when the
// user comes back to it.
class RouteObserver final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RouteObserver)

public:
    using QObject::QObject;

Q_SIGNALS:
    // `rota` was opened on top of `anterior` (empty when the stack was empty).
    void didPush(const RouteInfo& rota, const RouteInfo& anterior);
    // `rota` was closed and `atual` is on top again.
    void didPop(const RouteInfo& rota, const RouteInfo& atual);
};
