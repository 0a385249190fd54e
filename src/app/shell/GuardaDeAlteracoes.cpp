/*
 * Narrows a list of screens to those with unsaved work, asks one question about them together, and
 * runs the caller's continuation according to the answer. antesDe collects the screens through
 * comAlteracoes and hands that list, shared between callbacks, to salvarEmOrdem, which saves them
 * one by one. The list holds QPointers because a screen may be destroyed while the question is
 * open.
 */
#include "app/shell/GuardaDeAlteracoes.h"

#include "ui/mixins/AlteracoesPendentes.h"
#include "ui/widgets/AlteracoesNaoSalvasDialog.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace {

QList<QPointer<QWidget>> comAlteracoes(const QList<QWidget*>& paginas)
{
    QList<QPointer<QWidget>> lista;
    for (QWidget* pagina : paginas) {
        if (AlteracoesPendentes* p = AlteracoesPendentes::de(pagina); p && p->temAlteracoesNaoSalvas())
            lista.append(pagina);
    }
    return lista;
}

// Saves the screens one after the other; the first failure stops the chain.
void salvarEmOrdem(std::shared_ptr<QList<QPointer<QWidget>>> restantes, std::function<void()> seguir)
{
    // Screens destroyed since the list was built read as null and are skipped.
    while (!restantes->isEmpty() && !restantes->first())
        restantes->removeFirst();
    if (restantes->isEmpty()) {
        seguir();
        return;
    }
    // Taken off before saving, so the callback goes on with the rest: with A, B and C, if B fails,
    // A stays saved, C is not tried and seguir does not run.
    QWidget* pagina = restantes->takeFirst();
    AlteracoesPendentes::de(pagina)->salvarAlteracoes([restantes, seguir = std::move(seguir)](bool ok) {
        if (ok)
            salvarEmOrdem(restantes, seguir);
    });
}

} // namespace

namespace GuardaDeAlteracoes {

bool haAlteracoes(const QList<QWidget*>& paginas)
{
    return !comAlteracoes(paginas).isEmpty();
}

void antesDe(const QList<QWidget*>& paginas, QWidget* pai, const QString& mensagem,
             std::function<void()> seguir)
{
    auto pendentes = std::make_shared<QList<QPointer<QWidget>>>(comAlteracoes(paginas));
    if (pendentes->isEmpty()) {
        seguir();
        return;
    }
    using Resposta = AlteracoesNaoSalvasDialog::Resposta;
    AlteracoesNaoSalvasDialog::show(pai, mensagem, [pendentes, seguir = std::move(seguir)](Resposta r) {
        switch (r) {
        case Resposta::salvar:
            salvarEmOrdem(pendentes, seguir);
            break;
        case Resposta::descartar:
            seguir();
            break;
        case Resposta::cancelar:
            break;
        }
    });
}

} // namespace GuardaDeAlteracoes
