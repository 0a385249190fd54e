#pragma once

class QWidget;

// The library's entry, called by the launcher once its window exists and a
// QApplication runs: sets the program up (translations of Qt's own dialogs,
// the light theme, the route observer) and returns the root widget that the
// window shows.
QWidget* appMain();
