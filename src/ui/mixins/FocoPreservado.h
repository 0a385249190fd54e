#pragma once

class QWidget;

// Disabling or hiding the widget that has the keyboard focus makes Qt pass
// the focus to the next one in the Tab chain: after "Importar XML" that is
// the CNPJ field with its text selected, so the next keystroke wipes it; in
// other places the company selector, where Space opens the list. These two
// park the focus on the control's container instead (it survives a dialog or
// a file panel closing), and give it back to the control that started the
// action once it can take it again, unless the user has put the focus
// somewhere else meanwhile.
namespace FocoPreservado {

// Call just before disabling or hiding `controle`.
void guardar(QWidget* controle);
// Call once `controle` is enabled and visible again.
void devolver(QWidget* controle);

} // namespace FocoPreservado
