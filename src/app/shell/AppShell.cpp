#include "app/shell/AppShell.h"

#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "app/routes/Navigator.h"
#include "app/shell/SeletorEmpresaFluxos.h"
#include "services/sefin/EnderecosRemotos.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/MainNavBar.h"
#include "ui/widgets/SeletorEmpresa.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Any FISCORA_* address override: notes issued here are not real, and the
// user must see it on every screen.
QLabel* criarAvisoSimulador(QWidget* pai)
{
    auto* aviso =
        new QLabel(QStringLiteral("Simulador — este programa não está falando com a API nacional real; "
                                  "as notas emitidas aqui não têm validade."),
                   pai);
    aviso->setObjectName(QStringLiteral("simuladorAvisoLabel"));
    aviso->setWordWrap(true);
    aviso->setAlignment(Qt::AlignCenter);
    aviso->setStyleSheet(
        QStringLiteral("QLabel#simuladorAvisoLabel { background: %1; color: %2; padding: 6px 12px; }")
            .arg(AppTheme::tertiaryContainer.name(), AppTheme::onTertiaryContainer.name()));
    aviso->setAccessibleName(aviso->text());
    return aviso;
}
} // namespace

AppShell::AppShell(ServiceRegistry& registry, QList<AppPage> rotas, RouteObserver* observador,
                   QWidget* parent)
    : QWidget(parent), m_rotas(std::move(rotas))
{
    setObjectName(QStringLiteral("appShell"));
    m_paginas = new QStackedWidget(this);
    m_paginas->setObjectName(QStringLiteral("paginasStackedWidget"));

    EmpresaAtivaController* empresas =
        registry.isRegistered<EmpresaAtivaController>() ? &registry.find<EmpresaAtivaController>() : nullptr;
    m_navegacao = new MainNavBar(empresas, this);
    QList<int> disponiveis;
    for (const AppPage& rota : m_rotas)
        if (rota.destino)
            disponiveis.append(*rota.destino);
    m_navegacao->setDisponiveis(disponiveis);
    m_navegacao->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (EnderecosRemotos::usaSimulador())
        layout->addWidget(criarAvisoSimulador(this));
    layout->addWidget(m_paginas, 1);
    layout->addWidget(m_navegacao);

    m_navigator = new Navigator(registry, m_rotas, m_paginas, observador, this);
    if (empresas)
        m_fluxos = new SeletorEmpresaFluxos(registry, *m_navigator, m_navegacao->seletor(), *empresas, this);
    connect(m_navigator, &Navigator::rotaMudou, this, &AppShell::_rotaMudou);
    connect(m_navegacao, &MainNavBar::destinoEscolhido, this, &AppShell::_destinoEscolhido);
}

AppShell::~AppShell() = default;

void AppShell::_rotaMudou()
{
    const QString atual = m_navigator->rotaAtual();
    std::optional<int> destino;
    for (const AppPage& rota : m_rotas)
        if (rota.nome == atual)
            destino = rota.destino;
    m_navegacao->setSelectedIndex(destino);
    m_navegacao->setVisible(destino.has_value());
}

void AppShell::_destinoEscolhido(int indice)
{
    // The current destination too: the whole stack goes and its screen is
    // built anew, with fresh controllers.
    for (const AppPage& rota : m_rotas) {
        if (rota.destino == indice) {
            m_navigator->replaceAll(rota.nome);
            return;
        }
    }
}
