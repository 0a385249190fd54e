/*
 * Turns pointer and key input on a list of painted rows into linhaAtivada, acaoPedida and
 * menuPedido. The rows have no widgets, so a hit test rebuilds the row's style option with opcoes
 * and asks the delegate which button lies there. A press stores the row and the button; the
 * release reports them only when it lands on the same pair. Pointer moves go to _apontar, which
 * keeps the highlighted button and passes it to the delegate.
 */
#include "ui/widgets/CardListView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

CardListView::CardListView(CardDelegate::Aparencia aparencia, QWidget* parent)
    : QListView(parent), m_delegate(new CardDelegate(aparencia, this))
{
    // setItemDelegate takes no ownership: the view given as parent deletes the delegate.
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows span the width; a new width lays them out again.
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    // Cards keep 4 px apart from each other; a little more above the first
    // and below the last keeps them off the edges of the screen.
    if (aparencia == CardDelegate::Aparencia::card)
        setViewportMargins(0, 4, 0, 12);
    // The rows lie on whatever holds the list (the window's background, a
    // sheet's white panel).
    viewport()->setAutoFillBackground(false);
    // The tracking set below makes moves arrive with no button held; without it _apontar would
    // learn of the pointer only during a drag.
    viewport()->setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

QStyleOptionViewItem CardListView::opcoes(const QModelIndex& index) const
{
    QStyleOptionViewItem opcao;
    initViewItemOption(&opcao);
    // initViewItemOption doesn't give the row's place; visualRect does, in viewport coordinates,
    // the same as the `pos` of a mouse event.
    opcao.rect = visualRect(index);
    return opcao;
}

QString CardListView::acaoEm(const QModelIndex& index, const QPoint& pos) const
{
    return index.isValid() ? m_delegate->acaoEm(opcoes(index), index, pos) : QString();
}

QRect CardListView::areaDaAcao(const QModelIndex& index, const QString& acao) const
{
    return m_delegate->areaDaAcao(opcoes(index), index, acao);
}

void CardListView::mousePressEvent(QMouseEvent* event)
{
    m_pressionado = QPersistentModelIndex();
    m_acaoPressionada.clear();
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        const QModelIndex index = indexAt(pos);
        // Persistent, so a reload between press and release is followed: with a row removed above
        // it, row 5 becomes 4; if the row itself goes, the index turns invalid.
        m_pressionado = index;
        m_acaoPressionada = acaoEm(index, pos);
    }
    QListView::mousePressEvent(event);
}

void CardListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken and cleared before the base class runs, since that emits signals whose slots may
    // change the rows.
    const QPersistentModelIndex pressionado = std::exchange(m_pressionado, QPersistentModelIndex());
    const QString acao = std::exchange(m_acaoPressionada, QString());
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressionado.isValid())
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Pressed on "editar" and let go on the rest of the row: "editar" against an empty name, so
    // nothing is reported.
    if (index != pressionado || acaoEm(index, pos) != acao)
        return;
    if (acao.isEmpty())
        Q_EMIT linhaAtivada(index);
    else if (acao == CardDelegate::menu)
        Q_EMIT menuPedido(index, event->globalPosition().toPoint());
    else
        Q_EMIT acaoPedida(index, acao);
}

void CardListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    // The second click of a double click opens nothing twice: its release
    // finds no press.
    m_pressionado = QPersistentModelIndex();
    m_acaoPressionada.clear();
}

void CardListView::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    _apontar(index, acaoEm(index, pos));
    viewport()->setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool CardListView::viewportEvent(QEvent* event)
{
    // Leaving brings no further move, so without this the last button would stay highlighted.
    if (event->type() == QEvent::Leave)
        _apontar({}, {});
    return QListView::viewportEvent(event);
}

void CardListView::_apontar(const QModelIndex& index, const QString& acao)
{
    if (index == m_sobPonteiro && acao == m_acaoSobPonteiro)
        return;
    if (m_sobPonteiro.isValid())
        viewport()->update(visualRect(m_sobPonteiro));
    // Kept only while a button is under the pointer: going from the body of one row to another
    // asks for no repaint here.
    m_sobPonteiro = acao.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(index);
    m_acaoSobPonteiro = acao;
    m_delegate->setAcaoSobPonteiro(index, acao);
    if (m_sobPonteiro.isValid())
        viewport()->update(visualRect(m_sobPonteiro));
}

void CardListView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT linhaAtivada(currentIndex());
        // Returning after this keeps the base class from handling Enter as well, e.g. by emitting
        // activated.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CardListView::contextMenuEvent(QContextMenuEvent* event)
{
    QModelIndex index;
    QPoint global;
    if (event->reason() == QContextMenuEvent::Mouse) {
        index = indexAt(event->pos());
        global = event->globalPos();
    } else {
        // The Menu key: the current row's menu, opened at its menu button
        // when it has one.
        index = currentIndex();
        const QRect botao = areaDaAcao(index, CardDelegate::menu);
        const QRect linha = visualRect(index);
        global = viewport()->mapToGlobal(botao.isEmpty() ? linha.center() : botao.bottomLeft());
    }
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    event->accept();
    // Sent for a row without a menu button too, unlike a left click, so a receiver can't count on
    // dicaMenu being set.
    Q_EMIT menuPedido(index, global);
}
