#pragma once

#include <QString>
#include <functional>

class QWidget;

// The question asked before typed work would be lost: "Salvar"
// ("salvarButton", the default), "Descartar" ("descartarButton") and
// "Cancelar" ("cancelarButton"; also Esc and the window's close button).
// Window-modal (objectName "alteracoesNaoSalvasDialog"), opened with open().
// `resposta` is called once after it closes, unless `parent` goes first.
namespace AlteracoesNaoSalvasDialog {

enum class Resposta
{
    salvar,
    descartar,
    cancelar
};

void show(QWidget* parent, const QString& mensagem, std::function<void(Resposta)> resposta);

} // namespace AlteracoesNaoSalvasDialog
