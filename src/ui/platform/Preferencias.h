#pragma once

#include <QSettings>
#include <memory>

// The few things the program remembers about how the user works (the
// window's place and size, the folder last used for each kind of file), in
// "vantora.ini" under the user's configuration folder (~/.config/vantora, or
// FISCORA_CONFIG_DIR). Nothing of the
// companies or their certificates goes here: those live in the database and
// the key store.
namespace Preferencias {
std::unique_ptr<QSettings> abrir();
}
