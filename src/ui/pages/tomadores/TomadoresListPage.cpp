/*
 * Shows the controller's clients as cards, with a search box above them and a menu on each card.
 * The page holds no list of its own: the model follows the controller's observable, and searches,
 * retries and removals go to the controller, whose reload brings the new rows back. Cards carry
 * the client's id, which the handlers use to open the form or to find the record again. Closing
 * the form reloads the list.
 */
#include "ui/pages/tomadores/TomadoresListPage.h"

#include "app/routes/AppRoutes.h"
#include "data/db/CodeSets.h"
#include "ui/pages/tomadores/TomadoresListController.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/BarraDeTitulo.h"
#include "ui/widgets/CardListModel.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/ListStateView.h"
#include "ui/widgets/RemocaoComNotas.h"
#include "ui/widgets/SnackBar.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString detalheBloqueio =
    QStringLiteral("O tomador foi mantido para preservar o histórico fiscal das notas vinculadas. Inative-o "
                   "apenas quando não houver notas associadas.");

} // namespace

TomadoresListPage::TomadoresListPage(std::shared_ptr<TomadoresListController> controller, RouteInfo rota,
                                     QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)), m_rota(std::move(rota))
{
    setObjectName(QStringLiteral("tomadoresListPage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto* barra = new BarraDeTitulo(QStringLiteral("Tomadores"), false, this);
    auto* adicionar = barra->adicionarAcao(QStringLiteral("person_add"), QStringLiteral("Adicionar tomador"),
                                           QStringLiteral("adicionarTomadorButton"));
    connect(adicionar, &QToolButton::clicked, this, [this] { _abrirFormulario(std::nullopt); });
    raiz->addWidget(barra);

    m_busca = new QLineEdit(this);
    m_busca->setObjectName(QStringLiteral("buscaTomadoresLineEdit"));
    m_busca->setPlaceholderText(QStringLiteral("Buscar (nome ou documento)"));
    m_busca->setAccessibleName(QStringLiteral("Buscar (nome ou documento)"));
    m_busca->addAction(Icones::icone(QStringLiteral("search"), AppTheme::textoSecundario, 20),
                       QLineEdit::LeadingPosition);
    m_busca->setClearButtonEnabled(true);
    m_busca->setProperty("fiscoraBusca", true);
    // The text is restored before the signals are connected, so showing the current search does
    // not start it again.
    m_busca->setText(m_controller->busca.get());
    connect(m_busca, &QLineEdit::textEdited, m_controller.get(), &TomadoresListController::filtrarDinamico);
    // The clear button empties the box without an edit signal.
    connect(m_busca, &QLineEdit::textChanged, this, [this](const QString& texto) {
        // Deleting the last character by hand sends both signals; the second call only restarts
        // the wait with the same empty text.
        if (texto.isEmpty())
            m_controller->filtrarDinamico(texto);
    });
    auto* caixaBusca = new QVBoxLayout;
    caixaBusca->setContentsMargins(16, 4, 16, 8);
    caixaBusca->addWidget(m_busca);
    raiz->addLayout(caixaBusca);

    m_modelo = new CardListModel(this);
    m_modelo->acompanhar(m_controller->tomadores, &TomadoresListPage::linhaDe);
    ListStateConfig config;
    config.vazioIcone = QStringLiteral("person");
    config.vazioTitulo = QStringLiteral("Nenhum tomador encontrado");
    config.vazioMensagem = QStringLiteral("Cadastre um tomador para emitir notas.");
    config.vazioRotuloAcao = QStringLiteral("Cadastrar tomador");
    config.vazioAcao = [this] { _abrirFormulario(std::nullopt); };
    // carregar reads the current search, so a retry repeats the load that failed, filter included.
    config.retry = [this] { m_controller->carregar(); };
    config.mensagemCarregando = QStringLiteral("Carregando tomadores...");
    // This holds because linhaDe gives each card exactly one line under its title; cards with
    // differing numbers of lines would need it off.
    config.alturasUniformes = true;
    m_estado = new ListStateView(m_modelo, m_controller->carregando, m_controller->erro, config, this);
    m_estado->setObjectName(QStringLiteral("tomadoresListState"));
    raiz->addWidget(m_estado, 1);
    connect(m_estado, &ListStateView::linhaAtivada, this, [this](const QModelIndex& index) {
        _abrirFormulario(index.data(CardListModel::IdRole).toLongLong());
    });
    connect(m_estado, &ListStateView::menuPedido, this, &TomadoresListPage::_mostrarMenu);
    connect(m_controller.get(), &TomadoresListController::remocaoFalhou, this,
            [this](const QString& mensagem) { SnackBar::show(this, mensagem); });
}

TomadoresListPage::~TomadoresListPage() = default;

CardLinha TomadoresListPage::linhaDe(const Tomadore& tomador)
{
    CardLinha linha;
    linha.id = tomador.id;
    // Any kind other than CNPJ gets the person icon.
    linha.icone =
        tomador.tipoDocumento == TipoDocumento::Cnpj ? QStringLiteral("business") : QStringLiteral("person");
    linha.titulo = tomador.nomeRazaoSocial;
    linha.linhas = {tomador.documento};
    linha.dicaMenu = QStringLiteral("Ações do tomador");
    linha.acessivel = tomador.nomeRazaoSocial + QStringLiteral(", documento ") + tomador.documento;
    return linha;
}

// Unlike the form, which places the focus once, this happens on each show event.
void TomadoresListPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts where the list is searched, also back from the form.
    m_busca->setFocus(Qt::OtherFocusReason);
}

void TomadoresListPage::recarregar()
{
    m_controller->carregar();
}

void TomadoresListPage::_abrirFormulario(std::optional<qint64> id)
{
    if (!m_rota.abrir)
        return;
    // The form may close after this page is gone, so the reload is guarded. It ignores the result
    // and runs after a cancelled form too.
    const QPointer<TomadoresListPage> self(this);
    // A new client is an empty QVariant. An id travels as qlonglong, one of the integer types the
    // form page accepts as a client to load.
    m_rota.abrir(AppRoutes::tomadorForm, id ? QVariant::fromValue<qlonglong>(*id) : QVariant(),
                 [self](const QVariant&) {
                     if (self)
                         self->m_controller->carregar();
                 });
}

// Searches only the list now loaded and returns a copy, so the result stays valid if a reload
// replaces the list.
std::optional<Tomadore> TomadoresListPage::_tomador(qint64 id) const
{
    for (const Tomadore& t : m_controller->tomadores.get())
        if (t.id == id)
            return t;
    return std::nullopt;
}

void TomadoresListPage::_mostrarMenu(const QModelIndex& index, const QPoint& global)
{
    // The id is taken now because the menu's actions run later, when a reload may have made the
    // index stale.
    const qint64 id = index.data(CardListModel::IdRole).toLongLong();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tomadorMenu"));
    // popup returns at once, so the menu has to delete itself when it closes; otherwise each one
    // opened would stay until the page is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Icones::icone(QStringLiteral("edit"), AppTheme::textoSecundario, 20),
                    QStringLiteral("Editar"), this, [this, id] { _abrirFormulario(id); });
    menu->addAction(Icones::icone(QStringLiteral("delete"), AppTheme::error, 20), QStringLiteral("Remover"),
                    this, [this, id] { _remover(id); });
    menu->popup(global);
}

void TomadoresListPage::_remover(qint64 id)
{
    // The list may have been reloaded while the menu was open; a client no longer in it is not
    // offered for removal.
    const auto tomador = _tomador(id);
    if (!tomador)
        return;
    // The confirmation may keep this callback for a while; a weak pointer lets the controller
    // still go with its route.
    const std::weak_ptr<TomadoresListController> controller = m_controller;
    confirmarRemocaoComNotas(
        this, QStringLiteral("tomador"), id, tomador->nomeRazaoSocial,
        [controller](qint64 alvo, std::function<void(std::optional<int>)> pronto) {
            if (auto c = controller.lock())
                c->remover(alvo, [pronto](std::optional<qint64> notas) {
                    // An absent count means the client was removed and is passed on as absent; a
                    // count such as 3 means that many notes keep it.
                    pronto(notas ? std::optional<int>(static_cast<int>(*notas)) : std::nullopt);
                });
        },
        detalheBloqueio);
}
