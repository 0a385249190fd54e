#include "app/routes/AppPages.h"

#include "app/routes/AppRoutes.h"
#include "ui/pages/configuracao/ConfiguracaoBinding.h"
#include "ui/pages/configuracao/ConfiguracaoPage.h"

QList<AppPage> AppPages::routes()
{
    return {
        {AppRoutes::configuracao,
         [](ServiceRegistry& registry, const RouteInfo& rota) { ConfiguracaoBinding::registrar(registry, rota.escopo); },
         [](const RouteInfo& rota) -> QWidget* { return new ConfiguracaoPage(rota); }},
    };
}
