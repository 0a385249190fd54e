#include "app/routes/AppPages.h"

#include "app/ServiceRegistry.h"
#include "app/routes/AppRoutes.h"
#include "ui/pages/configuracao/ConfiguracaoBinding.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ConfiguracaoPage.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"
#include "ui/pages/emissao/EmissaoBinding.h"
#include "ui/pages/emissao/EmissaoController.h"
#include "ui/pages/emissao/EmissaoPage.h"

QList<AppPage> AppPages::routes()
{
    return {
        {AppRoutes::configuracao,
         [](ServiceRegistry& registry, const RouteInfo& rota) {
             ConfiguracaoBinding::registrar(registry, rota.escopo);
         },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             return new ConfiguracaoPage(registry.findShared<ConfiguracaoController>(),
                                         registry.findShared<ImportacaoXmlController>(), rota);
         },
         4},
        {AppRoutes::emissao,
         [](ServiceRegistry& registry, const RouteInfo& rota) {
             EmissaoBinding::registrar(registry, rota.escopo);
         },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             return new EmissaoPage(registry.findShared<EmissaoController>(), rota);
         },
         1},
    };
}
