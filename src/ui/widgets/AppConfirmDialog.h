#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// A yes-or-no question in a window-modal dialog (objectName "appConfirmDialog",
// opened with open(), never exec()): the title as the window's title, the
// message, the optional
// detail in small secondary text, and two buttons, "Cancelar"
// ("cancelarButton", answers false) and the confirm label ("confirmarButton",
// answers true; the error colour when destrutivo). Esc, the window's close
// button or any other close answers false.
//
// `resposta` is called exactly once, after the dialog has closed, unless
// `parent` is destroyed before the user answers: then the question is
// dropped and nothing is called (the asker is gone).
namespace AppConfirmDialog {

void show(QWidget* parent, const QString& titulo, const QString& mensagem, const QString& rotuloConfirmar,
          bool destrutivo, std::function<void(bool)> resposta,
          const std::optional<QString>& detalhe = std::nullopt);

} // namespace AppConfirmDialog
