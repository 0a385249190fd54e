#pragma once

#include <QString>

class ServiceRegistry;

// What the export screen needs while its route is open: the note and export
// repositories, the export service over them and the screen's controller,
// built on first use and released with the route.
namespace ExportacaoBinding {

void registrar(ServiceRegistry& registry, const QString& escopo);

} // namespace ExportacaoBinding
