#include "ui/mixins/FocoPreservado.h"

#include <QApplication>
#include <QWidget>

namespace {
constexpr const char* marca = "fiscoraFocoGuardado";
}

namespace FocoPreservado {

void guardar(QWidget* controle)
{
    if (!controle || !controle->hasFocus())
        return;
    controle->setProperty(marca, true);
    // With nothing focused, disabling or hiding moves the focus nowhere.
    controle->clearFocus();
}

void devolver(QWidget* controle)
{
    if (!controle || !controle->property(marca).toBool())
        return;
    controle->setProperty(marca, {});
    QWidget* atual = QApplication::focusWidget();
    if (atual && atual->window() == controle->window())
        return; // the user went on elsewhere: leave the focus there
    if (controle->isEnabled() && controle->isVisible())
        controle->setFocus(Qt::OtherFocusReason);
}

} // namespace FocoPreservado
