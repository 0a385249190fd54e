#include "app/shell/AppShell.h"

#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "app/routes/Navigator.h"
#include "app/shell/GuardaDeAlteracoes.h"
#include "app/shell/SeletorEmpresaFluxos.h"
#include "services/sefin/EnderecosRemotos.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/MainNavBar.h"
#include "ui/widgets/SeletorEmpresa.h"

#include <QApplication>
#include <QLabel>
#include <QGridLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>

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
    // Short messages float over the screens only, never over the navigation.
    m_paginas->setProperty("fiscoraAreaDeMensagens", true);

    EmpresaAtivaController* empresas =
        registry.isRegistered<EmpresaAtivaController>() ? &registry.find<EmpresaAtivaController>() : nullptr;
    m_seletor = new SeletorEmpresa(empresas, this);
    m_seletor->hide();
    m_navegacao = new MainNavBar(this);
    QList<int> disponiveis;
    for (const AppPage& rota : m_rotas)
        if (rota.destino)
            disponiveis.append(*rota.destino);
    m_navegacao->setDisponiveis(disponiveis);
    m_navegacao->hide();

    // Row 0: the simulator's notice; row 1: the selector; row 2: rail |
    // screens; row 3: the bottom bar.
    m_grade = new QGridLayout(this);
    m_grade->setContentsMargins(0, 0, 0, 0);
    m_grade->setSpacing(0);
    if (EnderecosRemotos::usaSimulador())
        m_grade->addWidget(criarAvisoSimulador(this), 0, 0, 1, 2);
    m_grade->addWidget(m_seletor, 1, 0, 1, 2);
    m_grade->addWidget(m_paginas, 2, 1);
    m_grade->setRowStretch(2, 1);
    m_grade->setColumnStretch(1, 1);

    m_navigator = new Navigator(registry, m_rotas, m_paginas, observador, this);
    if (empresas)
        m_fluxos = new SeletorEmpresaFluxos(registry, *m_navigator, m_seletor, *empresas, this);
    connect(m_navigator, &Navigator::rotaMudou, this, &AppShell::_rotaMudou);
    connect(m_navegacao, &MainNavBar::destinoEscolhido, this, &AppShell::irPara);
    _ajustarForma();
}

AppShell::~AppShell() = default;

QWidget* AppShell::paginaAtual() const
{
    const QList<QWidget*> paginas = m_navigator->paginas();
    return paginas.isEmpty() ? nullptr : paginas.last();
}

void AppShell::resizeEvent(QResizeEvent* evento)
{
    QWidget::resizeEvent(evento);
    _ajustarForma();
}

void AppShell::_ajustarForma()
{
    const bool trilho = width() >= AppTheme::larguraDesktop;
    const Qt::Orientation forma = trilho ? Qt::Vertical : Qt::Horizontal;
    if (m_grade->indexOf(m_navegacao) >= 0 && m_navegacao->orientacao() == forma)
        return;
    m_grade->removeWidget(m_navegacao);
    m_navegacao->setOrientacao(forma);
    if (trilho)
        m_grade->addWidget(m_navegacao, 2, 0);
    else
        m_grade->addWidget(m_navegacao, 3, 0, 1, 2);
    m_navegacao->setVisible(m_comNavegacao);
}

void AppShell::_rotaMudou()
{
    const QString atual = m_navigator->rotaAtual();
    std::optional<int> destino;
    for (const AppPage& rota : m_rotas)
        if (rota.nome == atual)
            destino = rota.destino;
    m_comNavegacao = destino.has_value();
    m_navegacao->setSelectedIndex(destino);
    m_navegacao->setVisible(m_comNavegacao);
    m_seletor->setVisible(m_comNavegacao && m_seletor->maximumHeight() > 0);
    // Once the new screen has placed the focus itself, make sure it is on
    // that screen: left to Qt, it falls on the company selector, where a
    // Space meant for the screen opens the company list.
    QTimer::singleShot(0, this, [self = QPointer<AppShell>(this)] {
        if (self)
            self->_focarTela();
    });
    Q_EMIT rotaMudou();
}

void AppShell::_focarTela()
{
    QWidget* tela = m_paginas->currentWidget();
    QWidget* foco = QApplication::focusWidget();
    if (!tela || !tela->isVisible() || (foco && tela->isAncestorOf(foco)))
        return;
    if (foco && foco->window() != window())
        return; // a dialog or a popup has it
    auto podeFocar = [tela](QWidget* w) {
        return tela->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    };
    // The screen's search box first, else its first control in tab order.
    for (QWidget* w : tela->findChildren<QWidget*>())
        if (w->property("fiscoraBusca").toBool() && podeFocar(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    QWidget* w = tela->nextInFocusChain();
    for (int passos = 0; w && w != tela && passos < 500; ++passos, w = w->nextInFocusChain())
        if (podeFocar(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void AppShell::irPara(int destino)
{
    const AppPage* alvo = nullptr;
    for (const AppPage& rota : m_rotas)
        if (rota.destino == destino)
            alvo = &rota;
    if (!alvo)
        return;
    // The current destination too: the whole stack goes and its screen is
    // built anew, with fresh controllers; typed work on it is asked about.
    QPointer<AppShell> self(this);
    const QString nome = alvo->nome;
    GuardaDeAlteracoes::antesDe(
        m_navigator->paginas(), this,
        QStringLiteral("Esta tela tem alterações não salvas. Deseja salvá-las antes de "
                       "sair dela?"),
        [self, nome] {
            if (self)
                self->m_navigator->replaceAll(nome);
        });
}

void AppShell::antesDeFechar(std::function<void()> seguir)
{
    GuardaDeAlteracoes::antesDe(m_navigator->paginas(), this,
                                QStringLiteral("Há alterações não salvas. Deseja salvá-las antes de fechar o "
                                               "Vantora?"),
                                std::move(seguir));
}
