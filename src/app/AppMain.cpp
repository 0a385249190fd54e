/*
 * Prepares the running QApplication and then builds the root widget. The order matters: the route
 * observer is registered before Fiscora, whose constructor looks it up, and the startup check
 * comes last because it uses the root as its context.
 */
#include "app/AppMain.h"

#include "app/ChecagemInicial.h"
#include "app/Fiscora.h"
#include "app/ServiceRegistry.h"
#include "app/routes/RouteObserver.h"
#include "ui/theme/AppTheme.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

QWidget* appMain()
{
    auto* app = qApp;
    // Qt's own texts (file panels, context menus, standard buttons) in Portuguese.
    auto* traducao = new QTranslator(app);
    if (traducao->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(traducao);
    else
        delete traducao;

    AppTheme::aplicar(*app);

    auto& registry = ServiceRegistry::instance();
    // Keeps the existing observer when `appMain` is called again in one process.
    if (!registry.isRegistered<RouteObserver>())
        registry.putPermanent(std::make_shared<RouteObserver>());
    auto* raiz = new Fiscora();
    ChecagemInicial::iniciar(registry, raiz);
    return raiz;
}
