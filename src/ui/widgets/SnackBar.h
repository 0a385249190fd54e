#pragma once

#include <QString>

class QWidget;

// A short message floating at the bottom of a window for 4 seconds: white
// text on the dark surface, radius 10 (objectName "snackBar", its label
// "snackBarLabel"). A new message replaces the one showing.
namespace SnackBar {

inline constexpr int duracaoMs = 4000;

// `qualquerWidgetDaJanela`: any widget of the window to show it in.
void show(QWidget* qualquerWidgetDaJanela, const QString& texto);

} // namespace SnackBar
