/*
 * Tells the registry how to build the client list's controller and two repositories under one
 * scope. The factories run later and resolve their dependencies through the captured registry,
 * which must outlive them.
 */
#include "ui/pages/tomadores/TomadoresListBinding.h"

#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "ui/pages/tomadores/TomadoresListController.h"

void TomadoresListBinding::registrar(ServiceRegistry& registry, const QString& escopo)
{
    registry.lazyPutRoute<TomadorRepo>(
        escopo, [&registry] { return std::make_shared<TomadorRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<NotaRepo>(
        escopo, [&registry] { return std::make_shared<NotaRepo>(registry.find<AppDatabase>()); });
    // EmpresaRepo is not registered here, so the registry must already know it when the controller
    // is built.
    registry.lazyPutRoute<TomadoresListController>(escopo, [&registry] {
        return std::make_shared<TomadoresListController>(registry.findShared<TomadorRepo>(),
                                                         registry.findShared<EmpresaRepo>(),
                                                         registry.findShared<NotaRepo>());
    });
}
