#pragma once

#include "app/routes/AppPage.h"

#include <QList>
#include <QWidget>

class MainNavBar;
class Navigator;
class QStackedWidget;
class RouteObserver;
class SeletorEmpresaFluxos;
class ServiceRegistry;

// The frame around the screens: the stack of open screens and, below it,
// the navigation (company selector and destinations). The frame owns the
// navigation, not the screens: each route of the table declares which
// destination it marks, and a route that marks none (the detail, the forms,
// the export screen) shows the screen alone. The navigation's requests are
// wired here to the navigator and the company flows, so the controls know
// nothing of either.
class AppShell final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppShell)

public:
    AppShell(ServiceRegistry& registry, QList<AppPage> rotas, RouteObserver* observador = nullptr,
             QWidget* parent = nullptr);
    ~AppShell() override;

    Navigator& navigator() { return *m_navigator; }
    MainNavBar* navegacao() const { return m_navegacao; }

private:
    void _rotaMudou();
    void _destinoEscolhido(int indice);

    QList<AppPage> m_rotas;
    QStackedWidget* m_paginas = nullptr;
    MainNavBar* m_navegacao = nullptr;
    Navigator* m_navigator = nullptr;
    SeletorEmpresaFluxos* m_fluxos = nullptr;
};
