#pragma once

#include "app/routes/AppPage.h"
#include "app/routes/RouteInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QStackedWidget;
class QWidget;
class RouteObserver;
class ServiceRegistry;

// The stack of open screens over a QStackedWidget. Opening a route runs its
// binding under a scope of its own and builds its page; closing it (pop,
// replace, replace-all) removes the page and releases what the binding
// registered. The page itself is deleted later, so a route may be closed
// from inside one of its own handlers.
class Navigator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Navigator)

public:
    using AoFechar = std::function<void(const QVariant& resultado)>;

    Navigator(ServiceRegistry& registry, QList<AppPage> rotas, QStackedWidget* host,
              RouteObserver* observador = nullptr, QObject* parent = nullptr);
    ~Navigator() override;

    // Opens the route on top; `aoFechar` runs when it is closed, with what
    // pop() was given (invalid when it was replaced or cleared).
    void push(const QString& caminho, const QVariant& argumentos = {}, AoFechar aoFechar = {});
    // Closes the current route and opens another in its place.
    void replace(const QString& caminho, const QVariant& argumentos = {});
    // Closes every route and opens this one alone.
    void replaceAll(const QString& caminho, const QVariant& argumentos = {});
    // Closes the current route; the only route is never closed.
    void pop(const QVariant& resultado = {});

    // The pattern of the route on top ("/notas/:id"), empty when none.
    QString rotaAtual() const;
    const RouteInfo* atual() const;
    int profundidade() const { return static_cast<int>(m_pilha.size()); }
    // The open screens, bottom to top.
    QList<QWidget*> paginas() const;
    // Whether the table has a screen for this path.
    bool temRota(const QString& caminho) const;

Q_SIGNALS:
    void rotaMudou();

private:
    bool _noTopo(const QString& escopo) const;

    struct Entrada
    {
        RouteInfo info;
        QPointer<QWidget> pagina;
        AoFechar aoFechar;
    };

    std::optional<RouteInfo> resolver(const QString& caminho, const QVariant& argumentos) const;
    void abrir(const QString& caminho, const QVariant& argumentos, AoFechar aoFechar);
    void fechar(Entrada entrada, const QVariant& resultado);

    ServiceRegistry& m_registry;
    QList<AppPage> m_rotas;
    QPointer<QStackedWidget> m_host;
    QPointer<RouteObserver> m_observador;
    QList<Entrada> m_pilha;
};
