#pragma once

#include <QString>

class ServiceRegistry;

// What the configuration screen needs while its route is open: its
// controller and the XML import's, built on first use over the long-lived
// repositories and services, and released with the route.
namespace ConfiguracaoBinding {

void registrar(ServiceRegistry& registry, const QString& escopo);

} // namespace ConfiguracaoBinding
