#pragma once

#include <QString>

class ServiceRegistry;

// What the client list needs while its route is open: the client and note
// repositories over the one database and the list's controller, built on
// first use and released with the route.
namespace TomadoresListBinding {

void registrar(ServiceRegistry& registry, const QString& escopo);

} // namespace TomadoresListBinding
