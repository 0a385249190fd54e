#pragma once

#include <QList>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QBoxLayout;

// The destinations of the five main screens, as a bar along the bottom of a
// narrow window or as a rail down the left of a wide one (same labels,
// icons, order and behaviour). It only tells what the user chose
// (`destinoEscolhido`, the current destination included); the shell around
// the screens decides what that opens, which destinations exist, which one
// is marked and which form the navigation takes.
class MainNavBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainNavBar)

public:
    struct Destino
    {
        QString rotulo;
        QString icone;
        QString objeto;
    };

    explicit MainNavBar(QWidget* parent = nullptr);

    // Qt::Horizontal: the bottom bar; Qt::Vertical: the rail.
    Qt::Orientation orientacao() const { return m_orientacao; }
    void setOrientacao(Qt::Orientation orientacao);

    // The marked destination; none marks nothing.
    std::optional<int> selectedIndex() const { return m_selecionado; }
    void setSelectedIndex(std::optional<int> indice);
    // Only these destinations are offered (a screen not built yet is not).
    void setDisponiveis(const QList<int>& indices);

    // The five destinations, in the bar's order.
    static const QList<Destino>& destinos();

Q_SIGNALS:
    void destinoEscolhido(int indice);

private:
    std::optional<int> m_selecionado;
    Qt::Orientation m_orientacao = Qt::Horizontal;
    QBoxLayout* m_linha = nullptr;
    QList<QAbstractButton*> m_botoes;
};
