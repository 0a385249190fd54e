/*
 * Resolves a path against the route table and keeps the open routes as a stack whose last entry is
 * the visible screen. Opening gives the route a fresh scope and its navigation callbacks, runs the
 * binding, builds the page and only then stacks it. Closing takes the entry off the stack first,
 * then retires the page, releases the scope and runs the close callback. Observer signals come
 * before rotaMudou, which is emitted once per completed change.
 */
#include "app/routes/Navigator.h"

#include "app/ServiceRegistry.h"
#include "app/routes/RouteObserver.h"

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <stdexcept>

namespace {
// Process-wide, so two navigators (tests build several) never share a scope.
quint64 g_proximoEscopo = 1;

// "/notas/:id" against "/notas/42": the named segments, or nothing.
std::optional<QMap<QString, QString>> casar(const QString& padrao, const QString& caminho)
{
    // The leading slash yields an empty first segment on both sides: "/notas/42" splits into "",
    // "notas" and "42", and so never matches the two segments of "/notas".
    const QStringList partesPadrao = padrao.split(QLatin1Char('/'));
    const QStringList partes = caminho.split(QLatin1Char('/'));
    if (partesPadrao.size() != partes.size())
        return std::nullopt;
    QMap<QString, QString> parametros;
    for (qsizetype i = 0; i < partes.size(); ++i) {
        if (partesPadrao[i].startsWith(QLatin1Char(':'))) {
            // Rejects "/notas/", which has the right number of segments but an empty id.
            if (partes[i].isEmpty())
                return std::nullopt;
            parametros.insert(partesPadrao[i].mid(1), partes[i]);
        } else if (partesPadrao[i] != partes[i]) {
            return std::nullopt;
        }
    }
    return parametros;
}
} // namespace

Navigator::Navigator(ServiceRegistry& registry, QList<AppPage> rotas, QStackedWidget* host,
                     RouteObserver* observador, QObject* parent)
    : QObject(parent), m_registry(registry), m_rotas(std::move(rotas)), m_host(host), m_observador(observador)
{
}

// Close callbacks are not run and no signals are emitted here.
Navigator::~Navigator()
{
    // Pages go with the host; what the routes registered goes now.
    for (auto it = m_pilha.rbegin(); it != m_pilha.rend(); ++it)
        m_registry.releaseScope(it->info.escopo);
}

std::optional<RouteInfo> Navigator::resolver(const QString& caminho, const QVariant& argumentos) const
{
    for (const auto& rota : m_rotas) {
        if (auto parametros = casar(rota.nome, caminho))
            return RouteInfo{rota.nome, caminho, *parametros, argumentos, {}, {}, {}, {}};
    }
    return std::nullopt;
}

QList<QWidget*> Navigator::paginas() const
{
    QList<QWidget*> lista;
    // A page deleted elsewhere leaves a null QPointer and is skipped.
    for (const Entrada& entrada : m_pilha)
        if (entrada.pagina)
            lista.append(entrada.pagina);
    return lista;
}

bool Navigator::temRota(const QString& caminho) const
{
    return resolver(caminho, {}).has_value();
}

QString Navigator::rotaAtual() const
{
    return m_pilha.isEmpty() ? QString() : m_pilha.last().info.nome;
}

const RouteInfo* Navigator::atual() const
{
    // The pointer refers into the stack, so it must not be kept across a push, replace or pop.
    return m_pilha.isEmpty() ? nullptr : &m_pilha.last().info;
}

void Navigator::abrir(const QString& caminho, const QVariant& argumentos, AoFechar aoFechar)
{
    auto info = resolver(caminho, argumentos);
    if (!info)
        throw std::logic_error("rota desconhecida: " + caminho.toStdString());
    // Numbered per opening, not per path: opening "/notas/42" twice gives two scopes, and closing
    // one leaves the other's registrations alone.
    info->escopo = QStringLiteral("rota-") + QString::number(g_proximoEscopo++);
    const QPointer<Navigator> self(this);
    // A path the table lacks (a screen this build does not have) is ignored
    // rather than ending the program.
    info->abrir = [self](const QString& destino, const QVariant& args, AoFechar depois) {
        if (self && self->temRota(destino))
            self->push(destino, args, std::move(depois));
    };
    // The captured scope identifies this very opening, so a late request from a covered or closed
    // page cannot replace someone else's route.
    info->substituir = [self, escopo = info->escopo](const QString& destino, const QVariant& args) {
        if (self && self->_noTopo(escopo) && self->temRota(destino))
            self->replace(destino, args);
    };
    info->fechar = [self, escopo = info->escopo](const QVariant& resultado) {
        if (self && self->_noTopo(escopo))
            self->pop(resultado);
    };
    const AppPage* pagina = nullptr;
    for (const auto& rota : m_rotas)
        if (rota.nome == info->nome)
            pagina = &rota;
    // Must precede the page function, which looks up what the binding registered.
    if (pagina->binding)
        pagina->binding(m_registry, *info);
    QWidget* widget = pagina->pagina(m_registry, *info);
    widget->setProperty("rota", info->nome);
    // Copied before the append, which may move the stack's storage.
    const RouteInfo anterior = m_pilha.isEmpty() ? RouteInfo{} : m_pilha.last().info;
    m_pilha.append(Entrada{*info, widget, std::move(aoFechar)});
    if (m_host) {
        m_host->addWidget(widget);
        m_host->setCurrentWidget(widget);
    }
    if (m_observador)
        Q_EMIT m_observador->didPush(*info, anterior);
}

void Navigator::fechar(Entrada entrada, const QVariant& resultado)
{
    if (entrada.pagina) {
        if (m_host)
            m_host->removeWidget(entrada.pagina);
        // Removing a page from a QStackedWidget neither deletes it nor ends its parentage, so it
        // is hidden until the deferred deletion.
        entrada.pagina->hide();
        entrada.pagina->deleteLater();
    }
    m_registry.releaseScope(entrada.info.escopo);
    // Runs last, once the entry is off the stack and its scope released.
    if (entrada.aoFechar)
        entrada.aoFechar(resultado);
}

bool Navigator::_noTopo(const QString& escopo) const
{
    return !m_pilha.isEmpty() && m_pilha.last().info.escopo == escopo;
}

void Navigator::push(const QString& caminho, const QVariant& argumentos, AoFechar aoFechar)
{
    abrir(caminho, argumentos, std::move(aoFechar));
    Q_EMIT rotaMudou();
}

void Navigator::replace(const QString& caminho, const QVariant& argumentos)
{
    // The old route closes before the new path is resolved, and an unknown path throws in abrir;
    // the callback in RouteInfo therefore checks temRota first.
    if (!m_pilha.isEmpty()) {
        Entrada saindo = m_pilha.takeLast();
        fechar(std::move(saindo), {});
    }
    abrir(caminho, argumentos, {});
    Q_EMIT rotaMudou();
}

void Navigator::replaceAll(const QString& caminho, const QVariant& argumentos)
{
    // Closes from top to bottom, each with an invalid result.
    while (!m_pilha.isEmpty()) {
        Entrada saindo = m_pilha.takeLast();
        fechar(std::move(saindo), {});
    }
    abrir(caminho, argumentos, {});
    Q_EMIT rotaMudou();
}

void Navigator::pop(const QVariant& resultado)
{
    if (m_pilha.size() < 2)
        return;
    Entrada saindo = m_pilha.takeLast();
    // Copied because the entry is moved into fechar, while didPop still needs its route.
    const RouteInfo info = saindo.info;
    // The page below is shown before the closing one is removed, so the stacked widget does not
    // choose a page by itself.
    if (m_host && m_pilha.last().pagina)
        m_host->setCurrentWidget(m_pilha.last().pagina);
    fechar(std::move(saindo), resultado);
    if (m_observador)
        Q_EMIT m_observador->didPop(info, m_pilha.last().info);
    Q_EMIT rotaMudou();
}
