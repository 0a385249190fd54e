/*
 * Puts one lazy factory per object under the route's scope `escopo`. Asking for the controller
 * sets off the chain: its factory looks up the repository and the lookup service, and the
 * service's factory in turn asks for its HTTP client.
 */
#include "ui/pages/tomadores/TomadorFormBinding.h"

#include "app/ServiceRegistry.h"
#include "core/logging/AppLogger.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/cnpj/CnpjWsClient.h"
#include "services/cnpj/CnpjWsService.h"
#include "ui/pages/tomadores/TomadorFormController.h"

void TomadorFormBinding::registrar(ServiceRegistry& registry, const QString& escopo)
{
    registry.lazyPutRoute<TomadorRepo>(
        escopo, [&registry] { return std::make_shared<TomadorRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<CnpjWsClient>(escopo, [] { return std::make_shared<CnpjWsClient>(); });
    registry.lazyPutRoute<CnpjWsService>(escopo, [&registry] {
        return std::make_shared<CnpjWsService>(registry.findShared<CnpjWsClient>(), GetAppLogger::instance());
    });
    // EmpresaRepo is looked up here but not registered in this function, so the registry must know
    // it by the time this factory runs.
    registry.lazyPutRoute<TomadorFormController>(escopo, [&registry] {
        return std::make_shared<TomadorFormController>(registry.findShared<TomadorRepo>(),
                                                       registry.findShared<EmpresaRepo>(),
                                                       registry.findShared<CnpjWsService>());
    });
}
