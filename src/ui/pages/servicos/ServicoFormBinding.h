#pragma once

#include <QString>

class ServiceRegistry;

// What the service form needs while its route is open: the service
// repository, the official tables (read once per opening of the form) and
// the form's controller.
namespace ServicoFormBinding {

void registrar(ServiceRegistry& registry, const QString& escopo);

} // namespace ServicoFormBinding
