#pragma once

#include <QString>

class ServiceRegistry;

// What the notes list needs while its route is open: the note repository
// (shared with the other routes that register it) and the list's controller.
// The note file store is the start-up registry's re-creatable entry.
namespace NotasListBinding {

void registrar(ServiceRegistry& registry, const QString& escopo);

} // namespace NotasListBinding
