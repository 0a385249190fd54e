#include "app/routes/AppPages.h"

#include "app/routes/AppRoutes.h"
#include "app/ServiceRegistry.h"
#include "ui/pages/configuracao/ConfiguracaoBinding.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ConfiguracaoPage.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"
#include "ui/pages/exportacao/ExportacaoBinding.h"
#include "ui/pages/exportacao/ExportacaoController.h"
#include "ui/pages/exportacao/ExportacaoPage.h"

QList<AppPage> AppPages::routes()
{
    return {
        {AppRoutes::configuracao,
         [](ServiceRegistry& registry, const RouteInfo& rota) { ConfiguracaoBinding::registrar(registry, rota.escopo); },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             return new ConfiguracaoPage(registry.findShared<ConfiguracaoController>(),
                                         registry.findShared<ImportacaoXmlController>(), rota);
         },
         4},
        {AppRoutes::exportacao,
         [](ServiceRegistry& registry, const RouteInfo& rota) { ExportacaoBinding::registrar(registry, rota.escopo); },
         [](ServiceRegistry& registry, const RouteInfo&) -> QWidget* {
             return new ExportacaoPage(registry.findShared<ExportacaoController>());
         },
         std::nullopt},
    };
}
