#pragma once

#include <QString>
#include <optional>

class ServiceRegistry;
struct RouteInfo;

// What the note detail needs while its route is open: the note repository
// (shared with the other routes that register it), the cancellation and
// replacement workflow over the national API, and the screen's controller
// for the note named by the path's "id".
namespace NotaDetalheBinding {

// The path's "id" as a decimal integer; none when it is not one.
std::optional<qint64> notaIdDe(const RouteInfo& rota);

void registrar(ServiceRegistry& registry, const RouteInfo& rota);

} // namespace NotaDetalheBinding
