#pragma once

#include <functional>

class QWidget;

// A screen that holds typed work the store does not have yet. The shell
// asks every open screen that implements it before the work would be lost
// (leaving through the navigation, switching company, closing the window)
// and offers Salvar / Descartar / Cancelar. A form joins by inheriting this
// beside QWidget; nothing else needs to know the form.
class AlteracoesPendentes
{
public:
    virtual ~AlteracoesPendentes() = default;

    // What the user typed, chose or imported and has not saved.
    virtual bool temAlteracoesNaoSalvas() const = 0;
    // Saves as the screen's own save button would (validating first);
    // `concluido` answers true once stored, false when nothing was stored
    // (the screen has already shown why and focused what to fix).
    virtual void salvarAlteracoes(std::function<void(bool)> concluido) = 0;

    // The screen inside `pagina` that has unsaved work, if it is one.
    static AlteracoesPendentes* de(QWidget* pagina);
};
