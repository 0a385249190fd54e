#pragma once

#include <QIcon>

// The program's icon (the document with the "V" and the green check of
// src/launcher/vantora.svg), painted at the usual sizes: Qt here has no SVG
// plug-in, and the window must carry the icon even where no icon theme has
// it installed.
namespace IconeDoPrograma {
QIcon icone();
}
