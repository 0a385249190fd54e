#pragma once

#include <QWidget>

// The bottom bar of the five main screens: the company selector on top, the
// destinations below. Choosing a destination, the current one included,
// replaces the whole navigation stack with it, so its screen is built anew.
// A destination without a screen in the route table is not offered.
class MainNavBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainNavBar)

public:
    struct Destino
    {
        QString rotulo;
        QString rota;
        QString icone;
        QString objeto;
    };

    explicit MainNavBar(int selectedIndex, QWidget* parent = nullptr);

    int selectedIndex() const { return m_selecionado; }
    // The five destinations, in the bar's order.
    static const QList<Destino>& destinos();

private:
    int m_selecionado;
};
