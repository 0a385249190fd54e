#pragma once

#include <QObject>

// Installed on the application: a press on anything that does not take the
// keyboard focus itself (an empty area, a label, a card) clears the focus of
// the field that had it. The press goes on to its target, so a button still
// works.
class LimparFocoAoTocar final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LimparFocoAoTocar)

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;
};
