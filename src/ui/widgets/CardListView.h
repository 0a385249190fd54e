#pragma once

#include "ui/widgets/CardDelegate.h"

#include <QListView>
#include <QPersistentModelIndex>

// A list of painted rows (CardDelegate) that tells what the user did with
// them: a click on a row or Enter on the current row (linhaAtivada); a click
// on the row's menu button, a right click or the Menu key (menuPedido); a
// click on one of the row's other buttons (acaoPedida). Arrows move the
// current row. Nothing is selected by clicking: a row looks chosen only when
// its data says so.
class CardListView final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardListView)

public:
    explicit CardListView(CardDelegate::Aparencia aparencia = CardDelegate::Aparencia::card,
                          QWidget* parent = nullptr);

    CardDelegate* cardDelegate() const { return m_delegate; }
    // Where that button of the row lies, in the viewport's coordinates.
    QRect areaDaAcao(const QModelIndex& index, const QString& acao) const;

Q_SIGNALS:
    void linhaAtivada(const QModelIndex& index);
    // `global`: where a menu for the row should open.
    void menuPedido(const QModelIndex& index, const QPoint& global);
    void acaoPedida(const QModelIndex& index, const QString& acao);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QStyleOptionViewItem opcoes(const QModelIndex& index) const;
    QString acaoEm(const QModelIndex& index, const QPoint& pos) const;
    void _apontar(const QModelIndex& index, const QString& acao);

    CardDelegate* m_delegate;
    // The row and the button (empty: the row itself) the left button went
    // down on: a click counts only when it comes up on the same one.
    QPersistentModelIndex m_pressionado;
    QString m_acaoPressionada;
    QPersistentModelIndex m_sobPonteiro;
    QString m_acaoSobPonteiro;
};
