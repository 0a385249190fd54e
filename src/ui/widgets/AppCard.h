#pragma once

#include <QString>

class QFrame;
class QVBoxLayout;
class QWidget;

// The titled card the screens are made of: a frame the theme draws as a card
// (property "card"), 16 px margins, and its title in the bold body style as
// the layout's first item, named <nome>TituloLabel. An empty title keeps the
// label, hidden, so the content always starts at item 1.
namespace AppCard {

QFrame* novo(const QString& nome, const QString& titulo, QWidget* pai, QVBoxLayout** layout = nullptr,
             int espacamento = 12);

} // namespace AppCard
