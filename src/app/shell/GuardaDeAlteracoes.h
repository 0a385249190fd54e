#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

// Before typed work would be lost, asks the user about it: Salvar saves each
// screen with unsaved work (in turn, stopping at the first that cannot be
// saved: that screen shows why), Descartar goes on without saving, Cancelar
// stops. Without unsaved work it goes on at once. Used by the navigation,
// the company switch and the window's close.
namespace GuardaDeAlteracoes {

// `paginas`: the screens whose work would be lost; `pai`: where the question
// shows. `seguir` runs only when the way is clear.
void antesDe(const QList<QWidget*>& paginas, QWidget* pai, const QString& mensagem,
             std::function<void()> seguir);

// Whether any of the screens holds unsaved work.
bool haAlteracoes(const QList<QWidget*>& paginas);

} // namespace GuardaDeAlteracoes
