#include "app/routes/AppPages.h"

#include "app/routes/AppRoutes.h"
#include "app/ServiceRegistry.h"
#include "ui/pages/configuracao/ConfiguracaoBinding.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ConfiguracaoPage.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"
#include "ui/pages/notas/NotaDetalheBinding.h"
#include "ui/pages/notas/NotaDetalheController.h"
#include "ui/pages/notas/NotaDetalhePage.h"
#include "ui/pages/notas/NotasListBinding.h"
#include "ui/pages/notas/NotasListController.h"
#include "ui/pages/notas/NotasListPage.h"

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
        {AppRoutes::notas,
         [](ServiceRegistry& registry, const RouteInfo& rota) { NotasListBinding::registrar(registry, rota.escopo); },
         [](ServiceRegistry& registry, const RouteInfo&) -> QWidget* {
             return new NotasListPage(registry.findShared<NotasListController>());
         },
         0},
        {AppRoutes::notaDetalhe,
         [](ServiceRegistry& registry, const RouteInfo& rota) { NotaDetalheBinding::registrar(registry, rota); },
         [](ServiceRegistry& registry, const RouteInfo&) -> QWidget* {
             return new NotaDetalhePage(registry.findShared<NotaDetalheController>());
         },
         std::nullopt},
    };
}
