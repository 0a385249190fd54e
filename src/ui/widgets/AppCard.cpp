/*
 * Builds a titled card frame and hands its layout back on request, so the caller can add content
 * below the title.
 */
#include "ui/widgets/AppCard.h"

#include "ui/theme/AppTheme.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace AppCard {

QFrame* novo(const QString& nome, const QString& titulo, QWidget* pai, QVBoxLayout** layout, int espacamento)
{
    auto* card = new QFrame(pai);
    card->setObjectName(nome);
    card->setProperty("card", true);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(espacamento);
    auto* rotulo = new QLabel(titulo, card);
    rotulo->setObjectName(nome + QStringLiteral("TituloLabel"));
    rotulo->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo, true));
    rotulo->setVisible(!titulo.isEmpty());
    l->addWidget(rotulo);
    // The card owns the layout, so the pointer handed out is valid only while the card lives.
    // Callers that pass null get just the frame.
    if (layout)
        *layout = l;
    return card;
}

} // namespace AppCard
