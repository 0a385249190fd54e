/*
 * Registers, under one route's scope, the factories for the note repository and the list
 * controller, each taking its dependencies from the registry when it runs.
 */
#include "ui/pages/notas/NotasListBinding.h"

#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "services/workflows/ReconciliacaoService.h"
#include "ui/pages/notas/NotasListController.h"

void NotasListBinding::registrar(ServiceRegistry& registry, const QString& escopo)
{
    registry.lazyPutRoute<NotaRepo>(
        escopo, [&registry] { return std::make_shared<NotaRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<NotasListController>(escopo, [&registry] {
        auto controller = std::make_shared<NotasListController>(registry.findShared<NotaRepo>(),
                                                                registry.findShared<EmpresaRepo>());
        // The reconciliation service is optional: without it the controller gets none and its
        // check of Enviando notes returns at once.
        if (registry.isRegistered<ReconciliacaoService>())
            controller->conferirCom(registry.findShared<ReconciliacaoService>());
        return controller;
    });
}
