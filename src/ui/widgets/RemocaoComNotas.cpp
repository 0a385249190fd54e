/*
 * Asks for confirmation, runs the caller's removal and, when notes block it, explains why in a
 * second dialog. Control passes through nested callbacks: the first dialog's answer starts
 * `remover`, and the result handed to `pronto` either ends the flow or opens the explanation. The
 * lambdas capture by value, because the arguments of the call may be gone by the time an answer
 * arrives.
 */
#include "ui/widgets/RemocaoComNotas.h"

#include "ui/widgets/AppConfirmDialog.h"

#include <QPointer>
#include <QWidget>

void confirmarRemocaoComNotas(
    QWidget* contexto, const QString& tipo, qint64 id, const QString& nome,
    std::function<void(qint64 id, std::function<void(std::optional<int> bloqueio)> pronto)> remover,
    const std::optional<QString>& detalheBloqueio, std::function<void()> concluido)
{
    // Turns null when the widget is destroyed, so the result callback can tell whether the screen
    // is still there.
    const QPointer<QWidget> tela(contexto);
    const QString detalhe = detalheBloqueio.value_or(
        QStringLiteral("O %1 foi mantido para preservar o histórico fiscal das notas vinculadas.").arg(tipo));
    AppConfirmDialog::show(contexto, QStringLiteral("Remover %1").arg(tipo),
                           QStringLiteral("Deseja remover \"%1\"?").arg(nome), QStringLiteral("Remover"),
                           true, [=](bool confirmado) {
                               if (!confirmado) {
                                   // `concluido` may be empty, and calling an empty std::function
                                   // throws, so each call is guarded. `remover` has no such guard
                                   // and must be set.
                                   if (concluido)
                                       concluido();
                                   return;
                               }
                               remover(id, [=](std::optional<int> bloqueio) {
                                   // Only an empty optional means removed. A count of 0 still
                                   // takes the blocked path and would show "possui 0 nota(s)".
                                   if (!bloqueio) {
                                       if (concluido)
                                           concluido();
                                       return;
                                   }
                                   // The screen may have closed while the removal ran: the
                                   // count then has nobody to be told to.
                                   if (!tela)
                                       return;
                                   // Both values go in through one arg call, so a name that itself
                                   // contains "%2" is not filled in with the count.
                                   AppConfirmDialog::show(
                                       tela, QStringLiteral("Não é possível remover"),
                                       QStringLiteral("\"%1\" possui %2 nota(s) associada(s).")
                                           .arg(nome, QString::number(*bloqueio)),
                                       QStringLiteral("Entendi"), false,
                                       [concluido](bool) {
                                           if (concluido)
                                               concluido();
                                       },
                                       detalhe);
                               });
                           });
}
