/*
 * Registers, under the route scope it is given, the factories that build the form's repository,
 * tables service and controller when they are first asked for.
 */
#include "ui/pages/servicos/ServicoFormBinding.h"

#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "services/tabelas/TabelasOficiaisService.h"
#include "ui/pages/servicos/ServicoFormController.h"

void ServicoFormBinding::registrar(ServiceRegistry& registry, const QString& escopo)
{
    // The factory keeps a reference to the registry, so the registry must outlive it.
    registry.lazyPutRoute<ServicoRepo>(
        escopo, [&registry] { return std::make_shared<ServicoRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<TabelasOficiaisService>(escopo,
                                                  [] { return std::make_shared<TabelasOficiaisService>(); });
    registry.lazyPutRoute<ServicoFormController>(escopo, [&registry] {
        // EmpresaRepo is not registered here, so the registry must already be able to supply it
        // when the controller is built; the other two come from the entries above.
        return std::make_shared<ServicoFormController>(registry.findShared<ServicoRepo>(),
                                                       registry.findShared<EmpresaRepo>(),
                                                       registry.findShared<TabelasOficiaisService>());
    });
}
