/*
 * Shows the controller's services as cards and turns clicks, menu choices and the title bar's
 * button into calls on the route or the controller. The controller's observables are handed to the
 * model and to the state view, so no method here fills rows by hand. Rows are identified by the
 * service's id, read from CardListModel::IdRole, and never by position. Adding and editing happen
 * in another route, whose closing callback reloads the list.
 */
#include "ui/pages/servicos/ServicosListPage.h"

#include "app/routes/AppRoutes.h"
#include "core/formatters/MoedaFormatter.h"
#include "ui/pages/servicos/ServicosListController.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/BarraDeTitulo.h"
#include "ui/widgets/CardListModel.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/ListStateView.h"
#include "ui/widgets/RemocaoComNotas.h"
#include "ui/widgets/SnackBar.h"

#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

ServicosListPage::ServicosListPage(std::shared_ptr<ServicosListController> controller, RouteInfo rota,
                                   QWidget* parent)
    : QWidget(parent), m_controller(std::move(controller)), m_rota(std::move(rota))
{
    setObjectName(QStringLiteral("servicosListPage"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto* barra = new BarraDeTitulo(QStringLiteral("Serviços"), false, this);
    auto* adicionar = barra->adicionarAcao(QStringLiteral("add"), QStringLiteral("Adicionar serviço"),
                                           QStringLiteral("adicionarServicoButton"));
    connect(adicionar, &QToolButton::clicked, this, [this] { _abrirFormulario(std::nullopt); });
    // Kept for showEvent(), which gives it the focus when there are no rows.
    m_adicionar = adicionar;
    raiz->addWidget(barra);

    m_modelo = new CardListModel(this);
    m_modelo->acompanhar(m_controller->servicos, &ServicosListPage::linhaDe);
    ListStateConfig config;
    config.vazioIcone = QStringLiteral("category");
    config.vazioTitulo = QStringLiteral("Nenhum serviço cadastrado");
    config.vazioMensagem = QStringLiteral("Cadastre serviços para agilizar a emissão.");
    config.vazioRotuloAcao = QStringLiteral("Cadastrar serviço");
    config.vazioAcao = [this] { _abrirFormulario(std::nullopt); };
    config.retry = [this] { m_controller->carregar(); };
    config.mensagemCarregando = QStringLiteral("Carregando serviços...");
    // linhaDe() gives every card a title and exactly one line under it, so the rows can share one
    // height.
    config.alturasUniformes = true;
    m_estado = new ListStateView(m_modelo, m_controller->carregando, m_controller->erro, config, this);
    m_estado->setObjectName(QStringLiteral("servicosListState"));
    raiz->addWidget(m_estado, 1);
    connect(m_estado, &ListStateView::linhaAtivada, this, [this](const QModelIndex& index) {
        _abrirFormulario(index.data(CardListModel::IdRole).toLongLong());
    });
    connect(m_estado, &ListStateView::menuPedido, this, &ServicosListPage::_mostrarMenu);
    connect(m_controller.get(), &ServicosListController::remocaoFalhou, this,
            [this](const QString& mensagem) { SnackBar::show(this, mensagem); });
}

ServicosListPage::~ServicosListPage() = default;

// Static and free of page state, so the model can use it as a plain function. A service
// "Consultoria" worth 15000 centavos gets its NBS code on the second line and the formatted amount
// at the end; the accessible text joins all three. With 0 centavos textoFinal stays unset, and the
// amount is left out of both.
CardLinha ServicosListPage::linhaDe(const Servico& servico)
{
    CardLinha linha;
    linha.id = servico.id;
    linha.icone = QStringLiteral("category");
    linha.titulo = servico.descricao;
    linha.linhas = {QStringLiteral("NBS: ") + servico.codigoNbs};
    // Only a positive value is a default worth showing.
    if (servico.valorPadraoCentavos > 0)
        linha.textoFinal = MoedaFormatter::format(servico.valorPadraoCentavos);
    linha.dicaMenu = QStringLiteral("Ações do serviço");
    linha.acessivel = servico.descricao + QStringLiteral(", NBS ") + servico.codigoNbs;
    // Tests textoFinal and not the value again, so the accessible text names an amount exactly
    // when the card shows one.
    if (linha.textoFinal)
        linha.acessivel += QStringLiteral(", valor padrão ") + *linha.textoFinal;
    return linha;
}

void ServicosListPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts on the rows when there are any, on "Adicionar
    // serviço" otherwise; also back from the form.
    if (m_estado->estado() == ListStateView::Estado::lista)
        m_estado->lista()->setFocus(Qt::OtherFocusReason);
    else
        m_adicionar->setFocus(Qt::OtherFocusReason);
}

void ServicosListPage::recarregar()
{
    m_controller->carregar();
}

// The form tells its two modes apart by the argument: an invalid QVariant for a new service, the
// id as qlonglong for an existing one.
void ServicosListPage::_abrirFormulario(std::optional<qint64> id)
{
    // rota.abrir may be empty, and calling it then would throw; the request is ignored instead.
    if (!m_rota.abrir)
        return;
    // The form can close after this page is gone. The QPointer turns null with the page, so the
    // callback then does nothing, where a captured `this` would dangle.
    const QPointer<ServicosListPage> self(this);
    m_rota.abrir(AppRoutes::servicoForm, id ? QVariant::fromValue<qlonglong>(*id) : QVariant(),
                 [self](const QVariant&) {
                     if (self)
                         self->m_controller->carregar();
                 });
}

void ServicosListPage::_mostrarMenu(const QModelIndex& index, const QPoint& global)
{
    // The id is copied out now because the menu stays open after this call returns, and a reload
    // in the meantime could move the row or invalidate the index.
    const qint64 id = index.data(CardListModel::IdRole).toLongLong();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("servicoMenu"));
    // popup() returns at once, so the menu cannot live on the stack; this attribute frees it when
    // it closes, and until then the page owns it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Icones::icone(QStringLiteral("edit"), AppTheme::textoSecundario, 20),
                    QStringLiteral("Editar"), this, [this, id] { _abrirFormulario(id); });
    menu->addAction(Icones::icone(QStringLiteral("delete"), AppTheme::error, 20), QStringLiteral("Remover"),
                    this, [this, id] { _remover(id); });
    menu->popup(global);
}

void ServicosListPage::_remover(qint64 id)
{
    // Looked up only for the dialog's text. If a reload has dropped the row, the description stays
    // empty and the dialog is still asked for, since the removal goes by id.
    QString descricao;
    for (const Servico& s : m_controller->servicos.get())
        if (s.id == id)
            descricao = s.descricao;
    // A weak reference, so that an open dialog does not keep the controller alive past its route.
    // If the controller is gone when the user confirms, nothing is removed and pronto is not
    // called.
    const std::weak_ptr<ServicosListController> controller = m_controller;
    // No detail of its own: the dialog explains with the default text.
    confirmarRemocaoComNotas(this, QStringLiteral("serviço"), id, descricao,
                             [controller](qint64 alvo, std::function<void(std::optional<int>)> pronto) {
                                 if (auto c = controller.lock())
                                     c->remover(alvo, [pronto](std::optional<qint64> notas) {
                                         // The controller counts in qint64 and the dialog in int,
                                         // hence the cast: 3 notes arrive as 3. An unset count,
                                         // meaning the service was removed, has to stay unset and
                                         // not become 0.
                                         pronto(notas ? std::optional<int>(static_cast<int>(*notas))
                                                      : std::nullopt);
                                     });
                             });
}
