#pragma once

#include "app/routes/RouteInfo.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;
class ServiceRegistry;

// One row of the route table: its pattern, the binding that registers what
// the screen needs (under the route's scope), the screen itself, built with
// what the binding registered (its controller above all), and the navigation
// destination the screen marks while it is on top (none for the detail, the
// forms and the export screen, which show no navigation).
struct AppPage
{
    QString nome;
    std::function<void(ServiceRegistry&, const RouteInfo&)> binding;
    std::function<QWidget*(ServiceRegistry&, const RouteInfo&)> pagina;
    std::optional<int> destino;
};
