#pragma once

#include <QString>

class ServiceRegistry;

// What the client form needs while its route is open: the client repository,
// the CNPJ lookup (its HTTP transport and the service over it) and the
// form's controller.
namespace TomadorFormBinding {

void registrar(ServiceRegistry& registry, const QString& escopo);

} // namespace TomadorFormBinding
