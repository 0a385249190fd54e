#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

class QWidget;

// Removes a client or a service after asking, and explains when notes keep
// it: "Remover <tipo>" / "Deseja remover \"<nome>\"?"; on yes, `remover(id,
// pronto)` runs the removal and calls `pronto` with nothing (removed; the
// caller refreshes its list) or with the number of notes that block it, which
// opens "Não é possível remover" with `detalheBloqueio` or the default
// explanation. The second dialog opens only while `contexto` still exists; a
// count that arrives after it is gone is dropped. `concluido`, when given,
// runs once the user is done with the dialogs (not when the screen went away).
// `pronto` is to be called once, on the UI thread (ControllerTask's ok).
// `tipo` is the lower-case noun ("tomador", "serviço").
void confirmarRemocaoComNotas(
    QWidget* contexto, const QString& tipo, qint64 id, const QString& nome,
    std::function<void(qint64 id, std::function<void(std::optional<int> bloqueio)> pronto)> remover,
    const std::optional<QString>& detalheBloqueio = std::nullopt, std::function<void()> concluido = {});
