#pragma once

#include "app/routes/RouteInfo.h"

#include <QString>
#include <functional>

class QWidget;
class ServiceRegistry;

// One row of the route table: its pattern, the binding that registers what
// the screen needs (under the route's scope), and the screen itself.
struct AppPage
{
    QString nome;
    std::function<void(ServiceRegistry&, const RouteInfo&)> binding;
    std::function<QWidget*(const RouteInfo&)> pagina;
};
