/*
 * Shows the notes list and turns what the user does into controller calls. Rows travel from the
 * controller's `notas` through NotasListModel's conversion into the model, while scrolling asks
 * the controller for further pages through the loader given to the model. The search box sends
 * typed text to the controller and follows `busca` when it changes elsewhere, which also rewrites
 * the empty view. Navigation goes through the route's callbacks, and actions whose screen has no
 * route are left out.
 */
#include "ui/pages/notas/NotasListPage.h"

#include "app/routes/AppPages.h"
#include "app/routes/AppRoutes.h"
#include "ui/pages/notas/NotasListController.h"
#include "ui/pages/notas/NotasListModel.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/ListStateView.h"
#include "ui/widgets/SnackBar.h"

#include <QAction>
#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Asked of the route table at run time: an action to a screen shows only
// where the table has its route.
bool rotaExiste(const QString& nome)
{
    // Held in a local so that cbegin and cend come from the same list.
    const QList<AppPage> rotas = AppPages::routes();
    return std::any_of(rotas.cbegin(), rotas.cend(), [&](const AppPage& r) { return r.nome == nome; });
}

QToolButton* acaoDoTitulo(const QString& icone, const QString& dica, const QString& nome, QWidget* pai)
{
    auto* botao = new QToolButton(pai);
    botao->setObjectName(nome);
    botao->setIcon(Icones::icone(icone, AppTheme::primary, 24));
    botao->setIconSize(QSize(24, 24));
    // The button has only an icon, so the hint serves both the mouse user and the screen reader.
    botao->setToolTip(dica);
    botao->setAccessibleName(dica);
    botao->setAutoRaise(true);
    // Lets a click take the focus as well as Tab; a tool button takes it only by Tab by default.
    botao->setFocusPolicy(Qt::StrongFocus);
    return botao;
}

} // namespace

NotasListPage::NotasListPage(std::shared_ptr<NotasListController> controller, RouteInfo rota, QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)), m_rota(std::move(rota))
{
    setObjectName(QStringLiteral("notasListPage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    raiz->addWidget(_barraDeTitulo());
    raiz->addWidget(_caixaDeBusca());

    m_modelo = new NotasListModel(this);
    ListStateConfig config;
    config.mensagemCarregando = QStringLiteral("Carregando notas...");
    // The retry uses carregar, not recarregar, so the loading view shows while the new attempt
    // runs.
    config.retry = [this] { m_controller->carregar(); };
    config.alturasUniformes = true;
    m_estados = new ListStateView(m_modelo, m_controller->carregando, m_controller->erro, config, this);
    m_estados->setObjectName(QStringLiteral("notasListStateView"));
    m_estados->lista()->setAccessibleName(QStringLiteral("Notas NFS-e"));
    auto* corpo = new QWidget(this);
    auto* corpoLayout = new QVBoxLayout(corpo);
    corpoLayout->setContentsMargins(16, 0, 16, 8);
    corpoLayout->addWidget(m_estados);
    raiz->addWidget(corpo, 1);

    connect(m_estados, &ListStateView::linhaAtivada, this, [this](const QModelIndex& index) {
        _abrir(AppRoutes::notaDetalheFor(index.data(CardListModel::IdRole).toLongLong()));
    });
    // The request number goes back to the model with the answer, rows or failure, so the model can
    // tell which request it belongs to. When a newer load supersedes the page, neither callback
    // runs and the rows of that load replace the list through `notas`.
    m_modelo->setCarregadorDePagina([this](int pedido) {
        m_controller->carregarPagina(
            [this, pedido](QList<NotaComTomador> linhas, bool haMais) {
                m_modelo->acrescentarPagina(pedido, NotasListModel::linhasDe(linhas), haMais);
            },
            [this, pedido] { m_modelo->paginaFalhou(pedido); });
    });

    // haMais is read at the moment the rows are rendered, so the controller must have it up to
    // date before `notas` notifies; otherwise the model would pair new rows with the old flag.
    auto renderizarLinhas = [this](const QList<NotaComTomador>& notas) {
        m_modelo->substituir(NotasListModel::linhasDe(notas), m_controller->haMais());
    };
    // Draws what the controller already holds; the listener below takes care of later changes. The
    // search is handled the same way, and needs both the search box and m_estados to exist by now.
    renderizarLinhas(m_controller->notas.get());
    m_observacoes.push_back(m_controller->notas.listen(renderizarLinhas));
    _renderizarBusca(m_controller->busca.get());
    m_observacoes.push_back(m_controller->busca.listen([this](const QString& b) { _renderizarBusca(b); }));
    // One settling pass may report several notes; they share a single snack bar, one line per
    // note.
    connect(m_controller.get(), &NotasListController::notasConferidas, this,
            [this](const QStringList& mensagens) { SnackBar::show(this, mensagens.join(QLatin1Char('\n'))); });
}

NotasListPage::~NotasListPage()
{
    // The list's views go before the model they watch (a child of this page
    // too): a model going first would make them rebuild mid-destruction.
    m_observacoes.clear();
    // Deleting a child also takes it out of its parent's list, so QWidget's destructor does not
    // delete it a second time.
    delete m_estados;
}

QWidget* NotasListPage::_barraDeTitulo()
{
    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("tituloBar"));
    auto* layout = new QHBoxLayout(barra);
    layout->setContentsMargins(16, 12, 8, 12);
    auto* titulo = new QLabel(QStringLiteral("Notas NFS-e"), barra);
    titulo->setObjectName(QStringLiteral("tituloLabel"));
    titulo->setFont(AppTheme::fonte(AppTheme::tamanhoTitulo + 4, true));
    layout->addWidget(titulo, 1);
    // The route is checked once, while the bar is built; without it the button is never created,
    // so a lookup by its object name finds nothing.
    if (rotaExiste(AppRoutes::exportacao)) {
        auto* exportar = acaoDoTitulo(QStringLiteral("file_download"), QStringLiteral("Exportar notas"),
                                      QStringLiteral("exportarNotasToolButton"), barra);
        connect(exportar, &QToolButton::clicked, this, [this] { _abrir(AppRoutes::exportacao); });
        layout->addWidget(exportar);
    }
    if (rotaExiste(AppRoutes::emissao)) {
        auto* emitir = acaoDoTitulo(QStringLiteral("note_add"), QStringLiteral("Emitir nova nota"),
                                    QStringLiteral("emitirNotaToolButton"), barra);
        connect(emitir, &QToolButton::clicked, this, [this] { _abrir(AppRoutes::emissao); });
        layout->addWidget(emitir);
    }
    return barra;
}

QWidget* NotasListPage::_caixaDeBusca()
{
    auto* area = new QWidget(this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(16, 0, 16, 12);
    m_busca = new QLineEdit(area);
    m_busca->setObjectName(QStringLiteral("buscaNotasLineEdit"));
    const QString rotulo = QStringLiteral("Buscar (competência AAAA-MM ou tomador)");
    m_busca->setPlaceholderText(rotulo);
    m_busca->setAccessibleName(rotulo);
    m_busca->setProperty("fiscoraBusca", true);
    m_busca->setMinimumHeight(40);
    m_busca->addAction(Icones::icone(QStringLiteral("search"), AppTheme::textoSecundario, 20),
                       QLineEdit::LeadingPosition);
    m_limpar = new QAction(Icones::icone(QStringLiteral("close"), AppTheme::textoSecundario, 20),
                           QStringLiteral("Limpar busca"), m_busca);
    m_limpar->setObjectName(QStringLiteral("limparBuscaAction"));
    m_limpar->setToolTip(QStringLiteral("Limpar busca"));
    m_busca->addAction(m_limpar, QLineEdit::TrailingPosition);
    // The box starts empty, so there is nothing to clear yet.
    m_limpar->setVisible(false);
    // QLineEdit::clear does not emit textEdited, so the handler below does not run: the action
    // hides itself and tells the controller directly, with no debounced search started. The focus
    // then returns to the box for the next search.
    connect(m_limpar, &QAction::triggered, this, [this] {
        m_busca->clear();
        m_limpar->setVisible(false);
        m_controller->limparFiltro();
        m_busca->setFocus(Qt::OtherFocusReason);
    });
    // textEdited fires only for the user's own edits, so the setText in _renderizarBusca never
    // comes back as a new search.
    connect(m_busca, &QLineEdit::textEdited, this, [this](const QString& texto) {
        m_limpar->setVisible(!texto.isEmpty());
        m_controller->buscarDinamico(texto);
    });
    // Enter skips the debounce and sends the text as it stands in the box.
    connect(m_busca, &QLineEdit::returnPressed, this, [this] { m_controller->buscar(m_busca->text()); });
    layout->addWidget(m_busca);
    return area;
}

void NotasListPage::_renderizarBusca(const QString& busca)
{
    // The box follows the search only when it changed elsewhere (the empty
    // view's "Limpar busca"): never under the user's typing.
    if (busca != m_busca->text()) {
        m_busca->setText(busca);
        m_busca->setCursorPosition(int(busca.size()));
    }
    // Decided by the untrimmed text: a box holding only spaces can still be cleared, although the
    // empty view below treats it as no search.
    m_limpar->setVisible(!m_busca->text().isEmpty());

    // The trimmed text chooses the empty view and is quoted in it: " 2024-05 " gives Nenhuma nota
    // para "2024-05", while three spaces give the view for a company without notes.
    const QString aparada = busca.trimmed();
    ListStateConfig vazio;
    vazio.vazioIcone = QStringLiteral("receipt");
    if (!aparada.isEmpty()) {
        vazio.vazioTitulo = QStringLiteral("Nenhuma nota para \"") + aparada + QLatin1Char('"');
        vazio.vazioMensagem = QStringLiteral("Ajuste a busca ou limpe o filtro.");
        vazio.vazioRotuloAcao = QStringLiteral("Limpar busca");
        vazio.vazioAcao = [this] { m_controller->limparFiltro(); };
    } else {
        vazio.vazioTitulo = QStringLiteral("Nenhuma nota encontrada");
        vazio.vazioMensagem = QStringLiteral("Emita sua primeira NFS-e para começar.");
        // Without the emission route the view keeps its message but offers no button, since
        // pressing it would lead nowhere.
        if (rotaExiste(AppRoutes::emissao)) {
            vazio.vazioRotuloAcao = QStringLiteral("Emitir primeira nota");
            vazio.vazioAcao = [this] { _abrir(AppRoutes::emissao); };
        }
    }
    m_estados->setVazio(vazio);
}

void NotasListPage::_abrir(const QString& caminho)
{
    // The callback may be empty; opening then does nothing.
    if (m_rota.abrir)
        m_rota.abrir(caminho, {}, {});
}

void NotasListPage::recarregar()
{
    // An explicit refresh goes through the full load with its loading view, unlike showEvent,
    // which reloads in place and keeps the scroll position.
    m_controller->carregar();
}

void NotasListPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back from a screen opened over the list (not the window coming back
    // from the task bar): what happened there shows without a refresh.
    if (m_jaMostrada && !event->spontaneous())
        m_controller->recarregar();
    // Set after the check, so the first show does not reload: the controller already loads on its
    // own when the active company is delivered. Showing the page, hiding it under another screen
    // and showing it again gives exactly one reload, on the second show.
    m_jaMostrada = true;
}
