#pragma once

#include "app/routes/AppPage.h"

#include <QList>
#include <QWidget>
#include <functional>

class MainNavBar;
class Navigator;
class QGridLayout;
class QStackedWidget;
class RouteObserver;
class SeletorEmpresa;
class SeletorEmpresaFluxos;
class ServiceRegistry;

// The frame around the screens: the company selector across the top, the
// stack of open screens and the navigation of the five destinations, as a
// rail down the left of a wide window (from AppTheme::larguraDesktop pixels) and as
// a bar along the bottom of a narrow one. The frame owns the navigation, not
// the screens: each route of the table declares which destination it marks,
// and a route that marks none (the detail, the forms, the export screen)
// shows the screen alone. The navigation's requests are wired here to the
// navigator and the company flows, so the controls know nothing of either;
// leaving through the navigation asks first about unsaved work.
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
    SeletorEmpresa* seletor() const { return m_seletor; }
    const QList<AppPage>& rotas() const { return m_rotas; }
    // The screen on top.
    QWidget* paginaAtual() const;

    // Opens a destination's route as the only route, after asking about
    // unsaved work on the screens it closes. Nothing for a destination the
    // table lacks.
    void irPara(int destino);
    // Whether an open screen holds unsaved work; `seguir` runs once the user
    // has saved or discarded it (at once when there is none).
    void antesDeFechar(std::function<void()> seguir);

Q_SIGNALS:
    // The route on top changed (the window's title and menus follow).
    void rotaMudou();

protected:
    void resizeEvent(QResizeEvent* evento) override;

private:
    void _rotaMudou();
    void _focarTela();
    void _ajustarForma();

    QList<AppPage> m_rotas;
    QGridLayout* m_grade = nullptr;
    QStackedWidget* m_paginas = nullptr;
    SeletorEmpresa* m_seletor = nullptr;
    MainNavBar* m_navegacao = nullptr;
    Navigator* m_navigator = nullptr;
    SeletorEmpresaFluxos* m_fluxos = nullptr;
    bool m_comNavegacao = false;
};
