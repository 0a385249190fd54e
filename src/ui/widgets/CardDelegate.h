#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// Paints a row of a CardListModel (or of any model with its roles) and gives
// its size; no widget per row. Two looks:
// - card: a white card with a one-pixel outline border and radius 10, apart
//   from its neighbours (the list screens);
// - linha: a flat row tinted when selected or under the pointer (lists inside
//   a sheet).
// A row reads, from the start: its icon; the title, the lines and the detail;
// at its end the trailing text and the chip, one above the other; then its
// action buttons and its menu button ("more_vert"). The delegate knows where
// each button lies, so the view can tell a click on a button from a click on
// the row (acaoEm) and the tooltips come from here (helpEvent).
class CardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardDelegate)

public:
    enum class Aparencia
    {
        card,
        linha
    };

    // What acaoEm answers for the menu button.
    static inline const QString menu = QStringLiteral("menu");

    explicit CardDelegate(Aparencia aparencia = Aparencia::card, QObject* parent = nullptr);

    Aparencia aparencia() const { return m_aparencia; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Clicks and keys are the view's (CardListView): a checkable row is never
    // toggled here.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The name of the action button under `pos` (viewport coordinates),
    // `menu` for the menu button, or empty for the rest of the row.
    QString acaoEm(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const;
    // Where that button lies; empty when the row has no such button.
    QRect areaDaAcao(const QStyleOptionViewItem& option, const QModelIndex& index, const QString& acao) const;

    // A thin line in the outline colour under every row but the last (for
    // compact rows that sit together inside a card).
    void setDivisores(bool divisores) { m_divisores = divisores; }
    bool divisores() const { return m_divisores; }

    // The button under the pointer, drawn highlighted (the view tells).
    void setAcaoSobPonteiro(const QModelIndex& index, const QString& acao);

private:
    struct Geometria;
    Geometria geometria(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    Aparencia m_aparencia;
    bool m_divisores = false;
    QPersistentModelIndex m_indiceSobPonteiro;
    QString m_acaoSobPonteiro;
};
