#pragma once

#include <QObject>

// Installed on the application: Enter (or the keypad's Enter) on a focused
// push or tool button presses it, as on GNOME and KDE; Qt alone leaves that
// to Space outside dialogs, and inside a dialog sends Enter to the default
// button even when the focus is on another one.
class EnterAtivaBotao final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EnterAtivaBotao)

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;
};
