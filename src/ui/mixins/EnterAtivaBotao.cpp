/*
 * Turns Enter on a focused, enabled push or tool button into a click and consumes the key; other
 * events continue down the normal path.
 */
#include "ui/mixins/EnterAtivaBotao.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

bool EnterAtivaBotao::eventFilter(QObject* alvo, QEvent* evento)
{
    if (evento->type() != QEvent::KeyPress)
        return QObject::eventFilter(alvo, evento);
    const auto* tecla = static_cast<QKeyEvent*>(evento);
    // The keypad's Enter carries KeypadModifier, so that one is masked out; auto-repeat is refused
    // so a held key clicks once.
    if ((tecla->key() != Qt::Key_Return && tecla->key() != Qt::Key_Enter) ||
        (tecla->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || tecla->isAutoRepeat())
        return QObject::eventFilter(alvo, evento);
    auto* botao = qobject_cast<QAbstractButton*>(alvo);
    if (!botao || !(qobject_cast<QPushButton*>(botao) || qobject_cast<QToolButton*>(botao)) ||
        !botao->hasFocus() || !botao->isEnabled())
        return QObject::eventFilter(alvo, evento);
    botao->animateClick();
    return true;
}
