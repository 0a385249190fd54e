#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;

// The bar at the top of a screen: an optional back button ("voltarButton",
// tooltip "Voltar"), the title ("tituloLabel") and, at the end, optional
// action buttons with an icon and a tooltip. The bar only tells what was
// pressed; the screen decides what it means.
class BarraDeTitulo final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BarraDeTitulo)

public:
    explicit BarraDeTitulo(const QString& titulo, bool comVoltar = false, QWidget* parent = nullptr);

    void setTitulo(const QString& titulo);
    QString titulo() const;

    // An icon button at the bar's end, in the order added; `rotulo` is its
    // tooltip and what a screen reader says.
    QToolButton* adicionarAcao(const QString& icone, const QString& rotulo, const QString& objectName);

Q_SIGNALS:
    void voltarPedido();

private:
    QLabel* m_titulo;
};
