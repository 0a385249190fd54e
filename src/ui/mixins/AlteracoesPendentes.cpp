/*
 * Cross-casts a page to its unsaved-work interface; null stays null.
 */
#include "ui/mixins/AlteracoesPendentes.h"

#include <QWidget>

AlteracoesPendentes* AlteracoesPendentes::de(QWidget* pagina)
{
    return dynamic_cast<AlteracoesPendentes*>(pagina);
}
