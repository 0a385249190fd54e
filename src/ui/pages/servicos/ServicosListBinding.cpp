/*
 * Puts one lazy factory per object under the route's scope `escopo`; asking for the controller
 * then pulls its repositories out of the same registry. The factories hold the registry by
 * reference, so they must not outlive it.
 */
#include "ui/pages/servicos/ServicosListBinding.h"

#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "ui/pages/servicos/ServicosListController.h"

void ServicosListBinding::registrar(ServiceRegistry& registry, const QString& escopo)
{
    registry.lazyPutRoute<ServicoRepo>(
        escopo, [&registry] { return std::make_shared<ServicoRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<NotaRepo>(
        escopo, [&registry] { return std::make_shared<NotaRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<ServicosListController>(escopo, [&registry] {
        // EmpresaRepo gets no factory in this function, so the registry must be able to find it
        // when the controller is first built.
        return std::make_shared<ServicosListController>(registry.findShared<ServicoRepo>(),
                                                        registry.findShared<EmpresaRepo>(),
                                                        registry.findShared<NotaRepo>());
    });
}
