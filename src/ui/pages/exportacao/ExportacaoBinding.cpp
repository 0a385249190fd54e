/*
 * Registers route-scoped factories for the export screen's objects under the given escopo. Each
 * one runs on demand and takes its dependencies from the registry, so asking for the controller
 * leads to the service and through it to the two repositories. AppDatabase, EmpresaRepo and
 * LogService are not registered here and must be obtainable from the registry by then.
 */
#include "ui/pages/exportacao/ExportacaoBinding.h"

#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/ExportacaoRepo.h"
#include "data/repositories/NotaRepo.h"
#include "services/exportacao/ExportacaoService.h"
#include "services/log/LogService.h"
#include "ui/pages/exportacao/ExportacaoController.h"

void ExportacaoBinding::registrar(ServiceRegistry& registry, const QString& escopo)
{
    registry.lazyPutRoute<NotaRepo>(
        escopo, [&registry] { return std::make_shared<NotaRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<ExportacaoRepo>(
        escopo, [&registry] { return std::make_shared<ExportacaoRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<ExportacaoService>(escopo, [&registry] {
        // The service holds its repositories by reference, and an export may
        // outlive the route: the service keeps them alive itself.
        auto notas = registry.findShared<NotaRepo>();
        auto exportacoes = registry.findShared<ExportacaoRepo>();
        // The deleter's copies of both pointers are released only after the service is deleted, so
        // its references hold through its destructor.
        return std::shared_ptr<ExportacaoService>(new ExportacaoService(*notas, *exportacoes),
                                                  [notas, exportacoes](ExportacaoService* s) { delete s; });
    });
    registry.lazyPutRoute<ExportacaoController>(escopo, [&registry] {
        return std::make_shared<ExportacaoController>(
            registry.findShared<EmpresaRepo>(), registry.findShared<ExportacaoRepo>(),
            registry.findShared<ExportacaoService>(), registry.findShared<LogService>());
    });
}
