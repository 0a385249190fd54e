#include "ui/pages/configuracao/ConfiguracaoBinding.h"

#include "app/ServiceRegistry.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "services/certificates/CertificadoService.h"
#include "services/log/LogService.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"

void ConfiguracaoBinding::registrar(ServiceRegistry& registry, const QString& escopo)
{
    // The controller keeps the instances it was given, so the registry may
    // rebuild its own entries meanwhile without pulling them from under it.
    registry.lazyPutRoute<ConfiguracaoController>(escopo, [&registry] {
        return std::make_shared<ConfiguracaoController>(
            registry.findShared<EmpresaRepo>(), registry.findShared<CertificadoMetaRepo>(),
            registry.findShared<CertificadoService>(), registry.findShared<LogService>());
    });
    // The XML import fills the form of the controller above.
    registry.lazyPutRoute<ImportacaoXmlController>(escopo, [&registry] {
        return std::make_shared<ImportacaoXmlController>(registry.findShared<ConfiguracaoController>(),
                                                         registry.findShared<LogService>());
    });
}
