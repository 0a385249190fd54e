#pragma once

#include <QString>

class ServiceRegistry;

// What the service list needs while its route is open: the service and note
// repositories over the one database and the list's controller, built on
// first use and released with the route.
namespace ServicosListBinding {

void registrar(ServiceRegistry& registry, const QString& escopo);

} // namespace ServicosListBinding
