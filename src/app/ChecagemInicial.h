#pragma once

class QObject;
class ServiceRegistry;

// Once per start, in the background: files an older run left readable by
// others are made private, and when outside addresses are overridden the
// activity log records where the program talks to. Each is written to the
// activity log only when it happened, so a normal start writes nothing.
namespace ChecagemInicial {
void iniciar(ServiceRegistry& registry, QObject* contexto);
}
