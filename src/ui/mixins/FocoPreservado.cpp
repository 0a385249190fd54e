#include "ui/mixins/FocoPreservado.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {
constexpr const char* marca = "fiscoraFocoEstacionado";
}

namespace FocoPreservado {

void guardar(QWidget* controle)
{
    if (!controle || !controle->hasFocus())
        return;
    // The focus waits on the control's container, which takes no key: not
    // nowhere, since a window re-activated with no focus gives it to the
    // first field of its Tab chain.
    QWidget* vaga = controle->parentWidget() ? controle->parentWidget() : controle->window();
    controle->setProperty(marca, QVariant::fromValue(QPointer<QWidget>(vaga)));
    vaga->setFocus(Qt::OtherFocusReason);
}

void devolver(QWidget* controle)
{
    if (!controle || !controle->property(marca).isValid())
        return;
    const QPointer<QWidget> vaga = controle->property(marca).value<QPointer<QWidget>>();
    controle->setProperty(marca, {});
    if (!controle->isEnabled() || !controle->isVisible())
        return;
    QWidget* janela = controle->window();
    QWidget* atual = janela->focusWidget();
    // The user put the focus somewhere else meanwhile: leave it there.
    if (atual && atual != vaga && atual != controle)
        return;
    controle->setFocus(Qt::OtherFocusReason);
}

} // namespace FocoPreservado
