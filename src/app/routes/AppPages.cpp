/*
 * Builds the table that turns a path into a screen. The navigator picks a row by its pattern, runs
 * the row's binding under the scope made for that opening, then calls the page function, which
 * fetches the controllers the binding has to have made available. The lambdas capture nothing:
 * registry and route arrive as arguments, so a row can be copied and used for several openings.
 * Adding a screen takes a pattern in AppRoutes, a binding, a page function and a destination or
 * nullopt.
 */
#include "app/routes/AppPages.h"

#include "app/ServiceRegistry.h"
#include "app/routes/AppRoutes.h"
#include "ui/pages/configuracao/ConfiguracaoBinding.h"
#include "ui/pages/configuracao/ConfiguracaoController.h"
#include "ui/pages/configuracao/ConfiguracaoPage.h"
#include "ui/pages/configuracao/ImportacaoXmlController.h"
#include "ui/pages/servicos/ServicoFormBinding.h"
#include "ui/pages/servicos/ServicoFormController.h"
#include "ui/pages/servicos/ServicoFormPage.h"
#include "ui/pages/servicos/ServicosListBinding.h"
#include "ui/pages/servicos/ServicosListController.h"
#include "ui/pages/servicos/ServicosListPage.h"
#include "ui/pages/tomadores/TomadorFormBinding.h"
#include "ui/pages/tomadores/TomadorFormController.h"
#include "ui/pages/tomadores/TomadorFormPage.h"
#include "ui/pages/tomadores/TomadoresListBinding.h"
#include "ui/pages/tomadores/TomadoresListController.h"
#include "ui/pages/tomadores/TomadoresListPage.h"
#include "ui/pages/exportacao/ExportacaoBinding.h"
#include "ui/pages/exportacao/ExportacaoController.h"
#include "ui/pages/exportacao/ExportacaoPage.h"
#include "ui/pages/emissao/EmissaoBinding.h"
#include "ui/pages/emissao/EmissaoController.h"
#include "ui/pages/emissao/EmissaoPage.h"
#include "ui/pages/notas/NotaDetalheBinding.h"
#include "ui/pages/notas/NotaDetalheController.h"
#include "ui/pages/notas/NotaDetalhePage.h"
#include "ui/pages/notas/NotasListBinding.h"
#include "ui/pages/notas/NotasListController.h"
#include "ui/pages/notas/NotasListPage.h"

QList<AppPage> AppPages::routes()
{
    // The navigator takes the first pattern that matches, so a fixed path with the same number of
    // segments as "/notas/:id", such as "/notas/nova", would have to come before that row. The
    // other patterns here are all fixed and cannot hide one another. The closing number of a row,
    // not its position, gives the navigation destination: the first row marks 4 and the row for
    // "/notas" marks 0.
    return {
        {AppRoutes::configuracao,
         [](ServiceRegistry& registry, const RouteInfo& rota) {
             ConfiguracaoBinding::registrar(registry, rota.escopo);
         },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             // Pages receive shared pointers because the navigator releases the scope while the
             // closed page still awaits deletion; a plain reference could dangle in between. This
             // screen takes two controllers, and findShared throws ServiceNotRegistered if either
             // is missing.
             return new ConfiguracaoPage(registry.findShared<ConfiguracaoController>(),
                                         registry.findShared<ImportacaoXmlController>(), rota);
         },
         4},
        {AppRoutes::tomadores,
         [](ServiceRegistry& registry, const RouteInfo& rota) {
             TomadoresListBinding::registrar(registry, rota.escopo);
         },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             // The widget is created without a parent; the navigator's stacked widget adopts it
             // when it is added.
             return new TomadoresListPage(registry.findShared<TomadoresListController>(), rota);
         },
         2},
        {AppRoutes::tomadorForm,
         [](ServiceRegistry& registry, const RouteInfo& rota) {
             TomadorFormBinding::registrar(registry, rota.escopo);
         },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             // Has its own pattern beside the list's, so the form opens as a separate route with a
             // scope of its own and the list stays open below it when it is pushed.
             return new TomadorFormPage(registry.findShared<TomadorFormController>(), rota);
         },
         std::nullopt},
        {AppRoutes::servicos,
         [](ServiceRegistry& registry, const RouteInfo& rota) {
             ServicosListBinding::registrar(registry, rota.escopo);
         },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             return new ServicosListPage(registry.findShared<ServicosListController>(), rota);
         },
         3},
        {AppRoutes::servicoForm,
         [](ServiceRegistry& registry, const RouteInfo& rota) {
             ServicoFormBinding::registrar(registry, rota.escopo);
         },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             return new ServicoFormPage(registry.findShared<ServicoFormController>(), rota);
         },
         std::nullopt},
        {AppRoutes::exportacao,
         [](ServiceRegistry& registry, const RouteInfo& rota) { ExportacaoBinding::registrar(registry, rota.escopo); },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             return new ExportacaoPage(registry.findShared<ExportacaoController>(), rota);
         },
         std::nullopt},
        {AppRoutes::emissao,
         [](ServiceRegistry& registry, const RouteInfo& rota) {
             EmissaoBinding::registrar(registry, rota.escopo);
         },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             // Marks destination 1 however it was reached, including when it replaces a note's
             // detail.
             return new EmissaoPage(registry.findShared<EmissaoController>(), rota);
         },
         1},
        {AppRoutes::notas,
         [](ServiceRegistry& registry, const RouteInfo& rota) { NotasListBinding::registrar(registry, rota.escopo); },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             return new NotasListPage(registry.findShared<NotasListController>(), rota);
         },
         0},
        {AppRoutes::notaDetalhe,
         [](ServiceRegistry& registry, const RouteInfo& rota) { NotaDetalheBinding::registrar(registry, rota); },
         [](ServiceRegistry& registry, const RouteInfo& rota) -> QWidget* {
             // The binding of this row gets the whole route rather than its scope alone, which
             // gives it the path parameters too: for "/notas/42", "id" is "42".
             return new NotaDetalhePage(registry.findShared<NotaDetalheController>(), rota);
         },
         std::nullopt},
    };
}
