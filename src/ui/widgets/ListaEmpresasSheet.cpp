/*
 * Builds a cover over the whole window with a panel of companies on it, and turns what the user
 * does there into one request signal. Changes of the company list run renderizar, which refills
 * the model and then calls posicionar; a resize of the window runs posicionar alone, which chooses
 * popup or sheet and works out the panel's size. Row clicks, row buttons and the context menu all
 * meet in _agir. m_fechado makes closing happen once, and deletion is deferred so that signals can
 * still be emitted after it.
 */
#include "ui/widgets/ListaEmpresasSheet.h"

#include "app/EmpresaAtivaController.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/EmpresasListModel.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Blends channel by channel: proporcao 1 gives cor, 0 gives fundo. With 0.06, a channel of 0 over
// a background of 1 becomes 0.94.
QColor misturar(const QColor& cor, const QColor& fundo, double proporcao)
{
    return QColor::fromRgbF(static_cast<float>(cor.redF() * proporcao + fundo.redF() * (1 - proporcao)),
                            static_cast<float>(cor.greenF() * proporcao + fundo.greenF() * (1 - proporcao)),
                            static_cast<float>(cor.blueF() * proporcao + fundo.blueF() * (1 - proporcao)));
}

constexpr int larguraMaxima = 720;
constexpr int larguraPopup = 560;
constexpr double alturaMaxima = 0.7; // of the window

} // namespace

// The sheet is a child of the window, not of origem, so it can cover everything and use window
// coordinates. It is raised above its siblings and takes the focus so that Esc reaches it.
ListaEmpresasSheet* ListaEmpresasSheet::abrir(QWidget* origem, EmpresaAtivaController& empresas)
{
    auto* sheet = new ListaEmpresasSheet(origem->window(), origem, empresas);
    connect(origem, &QObject::destroyed, sheet, &ListaEmpresasSheet::fechar);
    sheet->show();
    sheet->raise();
    sheet->setFocus(Qt::PopupFocusReason);
    return sheet;
}

ListaEmpresasSheet::ListaEmpresasSheet(QWidget* janela, QWidget* origem, EmpresaAtivaController& empresas)
    : QWidget(janela), m_empresas(&empresas), m_origem(origem)
{
    setObjectName(QStringLiteral("listaEmpresasSheet"));
    setAccessibleName(QStringLiteral("Empresas"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt must not fill the background: in popup form the screen below has to stay visible through
    // the cover.
    setAttribute(Qt::WA_NoSystemBackground);

    m_painel = new QFrame(this);
    m_painel->setObjectName(QStringLiteral("listaEmpresasPainel"));
    // A short message makes way for the open list.
    m_painel->setProperty("fiscoraEvitarMensagens", true);
    auto* coluna = new QVBoxLayout(m_painel);
    coluna->setContentsMargins(8, 10, 8, 12);
    coluna->setSpacing(4);

    auto* alca = new QFrame(m_painel);
    alca->setObjectName(QStringLiteral("listaEmpresasAlca"));
    alca->setFixedSize(32, 4);
    alca->setStyleSheet(QStringLiteral("background-color: %1; border: none; border-radius: 2px;")
                            .arg(AppTheme::outline.name()));
    coluna->addWidget(alca, 0, Qt::AlignHCenter);
    coluna->addSpacing(6);

    m_modelo = new EmpresasListModel(this);
    m_lista = new CardListView(CardDelegate::Aparencia::linha, m_painel);
    m_lista->setObjectName(QStringLiteral("listaEmpresasLista"));
    m_lista->setAccessibleName(QStringLiteral("Empresas"));
    m_lista->setUniformItemSizes(true);
    m_lista->setModel(m_modelo);
    coluna->addWidget(m_lista);
    // An empty action stands for the row itself, which _agir treats as a request to switch
    // company.
    connect(m_lista, &CardListView::linhaAtivada, this,
            [this](const QModelIndex& index) { _agir(index, {}); });
    connect(m_lista, &CardListView::acaoPedida, this, &ListaEmpresasSheet::_agir);
    connect(m_lista, &CardListView::menuPedido, this, &ListaEmpresasSheet::_mostrarMenu);

    auto* divisor = new QFrame(m_painel);
    divisor->setObjectName(QStringLiteral("listaEmpresasDivisor"));
    divisor->setFixedHeight(1);
    divisor->setStyleSheet(
        QStringLiteral("background-color: %1; border: none;").arg(AppTheme::outline.name()));
    coluna->addWidget(divisor);

    auto* nova = new QPushButton(QStringLiteral("Cadastrar nova empresa"), m_painel);
    nova->setObjectName(QStringLiteral("cadastrarNovaEmpresaButton"));
    nova->setIcon(Icones::icone(QStringLiteral("add"), AppTheme::primary));
    nova->setIconSize(QSize(24, 24));
    nova->setFont(AppTheme::fonte(16));
    nova->setCursor(Qt::PointingHandCursor);
    nova->setMinimumHeight(52);
    nova->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding-left: 16px; border: none;"
                       " border-radius: 10px; background: transparent; color: %1; }"
                       " QPushButton:hover { background-color: %2; }")
            .arg(AppTheme::onSurface.name(), misturar(AppTheme::onSurface, AppTheme::surface, 0.06).name()));
    connect(nova, &QPushButton::clicked, this, [this] {
        // fechar only hides and schedules the deletion, so the object is still alive for the
        // signal that follows.
        fechar();
        Q_EMIT cadastrarNovaPedido();
    });
    coluna->addWidget(nova);

    connect(&empresas, &EmpresaAtivaController::todasEmpresasChanged, this, &ListaEmpresasSheet::renderizar);
    // A child widget does not follow its parent's size by itself; the filter lets the cover and
    // panel be laid out again on each resize.
    janela->installEventFilter(this);
    renderizar();
}

void ListaEmpresasSheet::fechar()
{
    // Several paths lead here (Esc, the cover, an action, the loss of origem); only the first one
    // takes effect.
    if (m_fechado)
        return;
    m_fechado = true;
    hide();
    deleteLater();
}

void ListaEmpresasSheet::_agir(const QModelIndex& index, const QString& acao)
{
    // This is a copy of the record, so it stays valid for the signals below whatever happens to
    // the rows meanwhile. A row that no longer resolves to a company does nothing.
    const std::optional<Empresa> empresa = m_modelo->empresa(index);
    if (!empresa || m_fechado)
        return;
    fechar();
    if (acao == EmpresasListModel::editar)
        Q_EMIT editarPedido(*empresa);
    else if (acao == EmpresasListModel::excluir)
        Q_EMIT excluirPedido(*empresa);
    else
        Q_EMIT trocarPedido(empresa->id);
}

// The row's buttons are painted, out of the Tab order: a right click or the
// Menu key offers the same two actions to the keyboard.
void ListaEmpresasSheet::_mostrarMenu(const QModelIndex& index, const QPoint& global)
{
    // popup() returns at once, and the list may be refreshed while the menu is open. A persistent
    // index turns invalid if its row goes away, and _agir then ignores the choice, where a plain
    // index could point to another row.
    const QPersistentModelIndex linha(index);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("empresaMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(Icones::icone(QStringLiteral("edit"), AppTheme::textoSecundario, 20),
                    QStringLiteral("Editar"), this,
                    [this, linha] { _agir(linha, EmpresasListModel::editar); });
    menu->addAction(Icones::icone(QStringLiteral("delete"), AppTheme::error, 20), QStringLiteral("Excluir"),
                    this, [this, linha] { _agir(linha, EmpresasListModel::excluir); });
    menu->popup(global);
}

void ListaEmpresasSheet::renderizar()
{
    // If the controller is gone the list is emptied, which leaves only the button for a new
    // company.
    m_modelo->definirEmpresas(m_empresas ? m_empresas->todasEmpresas() : QList<Empresa>{});
    // The keyboard starts on the active company.
    for (int i = 0; i < m_modelo->rowCount(); ++i) {
        const QModelIndex index = m_modelo->index(i);
        // Only a missing current row is filled in, so a refresh does not pull the keyboard away
        // from a row that is still current.
        if (index.data(CardListModel::SelecionadaRole).toBool() && !m_lista->currentIndex().isValid())
            m_lista->setCurrentIndex(index);
    }
    // Must come before posicionar, which leaves a hidden list out of the height.
    m_lista->setVisible(m_modelo->rowCount() > 0);
    posicionar();
}

void ListaEmpresasSheet::posicionar()
{
    QWidget* janela = parentWidget();
    if (!janela)
        return;
    setGeometry(janela->rect());
    const bool popup = _comoPopup();
    setProperty("forma", popup ? QStringLiteral("popup") : QStringLiteral("sheet"));
    // The handle belongs to a sheet pulled up from the bottom.
    if (auto* alca = m_painel->findChild<QFrame*>(QStringLiteral("listaEmpresasAlca")))
        alca->setVisible(!popup);
    m_painel->setStyleSheet(
        popup ? QStringLiteral("QFrame#listaEmpresasPainel { background-color: %1; border: 1px solid %2;"
                               " border-radius: 10px; }")
                    .arg(AppTheme::surface.name(), AppTheme::outline.name())
              : QStringLiteral("QFrame#listaEmpresasPainel { background-color: %1; border: none;"
                               " border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                    .arg(AppTheme::surface.name()));
    QRect ancora;
    // origem is mapped to window coordinates, which are also the sheet's. _comoPopup has already
    // ruled out a null origem.
    if (popup)
        ancora = QRect(m_origem->mapTo(janela, QPoint(0, 0)), m_origem->size());
    // A popup under a 600 wide origem in a 1400 wide window gets 560; a sheet in a 500 wide window
    // gets all 500.
    const int largura = popup ? std::min({m_origem->width(), larguraPopup, janela->width()})
                              : std::min(janela->width(), larguraMaxima);
    // The limit is for the whole panel. In a window 800 high, an anchor with its bottom at 99
    // allows a popup of 685: starting 4 below the anchor, at 103, it ends at 788 and leaves 12
    // free. A sheet there may take 560.
    const int limite =
        popup ? janela->height() - ancora.bottom() - 16 : static_cast<int>(janela->height() * alturaMaxima);

    // Everything but the rows keeps its height; the rows scroll only when
    // they do not fit in what is left.
    auto* coluna = m_painel->layout();
    const QMargins margens = coluna->contentsMargins();
    int resto = margens.top() + margens.bottom();
    int itens = 0;
    for (int i = 0; i < coluna->count(); ++i) {
        QLayoutItem* item = coluna->itemAt(i);
        // isHidden rather than isVisible: the first pass runs in the constructor, before the sheet
        // is shown, when no child is visible yet.
        if (item->widget() == m_lista || (item->widget() && item->widget()->isHidden()))
            continue;
        resto += item->sizeHint().height();
        // A spacer reports itself as empty: its height counts, but it gets no gap of its own.
        if (!item->isEmpty())
            ++itens;
    }
    const bool comLinhas = !m_lista->isHidden();
    if (comLinhas)
        ++itens;
    // One gap between neighbours. In a sheet with a 52 high button, handle, list, divider and
    // button make four items and 12 of gaps, so resto is 22 + 4 + 6 + 1 + 52 + 12 = 97.
    resto += std::max(0, itens - 1) * std::max(0, coluna->spacing());
    int rolagem = 0;
    if (comLinhas) {
        // Every row has the same height.
        const int linhas = m_modelo->rowCount() * m_lista->sizeHintForRow(0) + 2 * m_lista->frameWidth();
        // With a limit of 560 and resto 97, 463 is left: ten rows of 60 in a frameless list are
        // cut to 463 and scroll, while three rows take just their 180. The floor of 64 holds even
        // when less room is left.
        rolagem = std::max(64, std::min(linhas, limite - resto));
        m_lista->setFixedHeight(rolagem);
    }
    // The floor above can push the sum past the limit, so the panel is still capped at the
    // window's height.
    const int altura = std::min(janela->height(), resto + rolagem);
    if (popup)
        m_painel->setGeometry(ancora.left() + 8, ancora.bottom() + 4, largura, altura);
    else
        m_painel->setGeometry((janela->width() - largura) / 2, janela->height() - altura, largura, altura);
}

bool ListaEmpresasSheet::eventFilter(QObject* observado, QEvent* evento)
{
    if (observado == parentWidget() && evento->type() == QEvent::Resize)
        posicionar();
    // The resize is only observed, not consumed: the window must still handle it.
    return QWidget::eventFilter(observado, evento);
}

void ListaEmpresasSheet::mousePressEvent(QMouseEvent* evento)
{
    // The panel's own background lets clicks through to here: only the cover closes.
    if (!m_painel->geometry().contains(evento->position().toPoint()))
        fechar();
    // Accepted in both cases, so the press does not travel on to the window behind.
    evento->accept();
}

void ListaEmpresasSheet::keyPressEvent(QKeyEvent* evento)
{
    if (evento->key() == Qt::Key_Escape) {
        fechar();
        evento->accept();
        return;
    }
    QWidget::keyPressEvent(evento);
}

bool ListaEmpresasSheet::_comoPopup() const
{
    // Without origem there is nothing to anchor to, so the sheet form is used. posicionar relies
    // on this check before it reads m_origem.
    return m_origem && parentWidget() && parentWidget()->width() >= AppTheme::larguraDesktop;
}

void ListaEmpresasSheet::paintEvent(QPaintEvent*)
{
    // A popup leaves the screen as it is; a sheet dims it.
    QPainter pintor(this);
    pintor.fillRect(rect(), _comoPopup() ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 82));
}
