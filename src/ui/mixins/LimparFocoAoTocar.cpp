#include "ui/mixins/LimparFocoAoTocar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

bool LimparFocoAoTocar::eventFilter(QObject* alvo, QEvent* evento)
{
    if (evento->type() == QEvent::MouseButtonPress && alvo->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(alvo);
        QWidget* focado = QApplication::focusWidget();
        // Only the widget that received the press decides, not its parents
        // that see the same event propagate.
        const bool tomaFoco = (widget->focusPolicy() & Qt::ClickFocus) != 0;
        if (focado && !tomaFoco && widget->window() == focado->window())
            focado->clearFocus();
    }
    return QObject::eventFilter(alvo, evento);
}
