#include "app/Fiscora.h"

#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "app/routes/AppPages.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "app/routes/RouteObserver.h"
#include "ui/mixins/LimparFocoAoTocar.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

Fiscora::Fiscora(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fiscoraRoot"));
    auto& registry = ServiceRegistry::instance();
    InitialBinding::dependencies(registry);

    m_paginas = new QStackedWidget(this);
    m_paginas->setObjectName(QStringLiteral("paginasStackedWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_paginas);

    RouteObserver* observador =
        registry.isRegistered<RouteObserver>() ? &registry.find<RouteObserver>() : nullptr;
    m_navigator = new Navigator(registry, AppPages::routes(), m_paginas, observador, this);
    // A tap on an empty area takes the focus out of the field that had it.
    qApp->installEventFilter(new LimparFocoAoTocar(this));
    if (m_navigator->temRota(AppRoutes::configuracao))
        m_navigator->replaceAll(AppRoutes::configuracao);
}

Fiscora::~Fiscora() = default;
