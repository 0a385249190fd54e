#pragma once

#include <QString>

class ServiceRegistry;

// What the emission screen needs while its route is open: the client,
// service and note repositories, the DPS builder, the emission workflow and
// the screen's controller, built on first use over the long-lived services
// and released with the route. The DPS numbering outlives the route.
namespace EmissaoBinding {

void registrar(ServiceRegistry& registry, const QString& escopo);

} // namespace EmissaoBinding
