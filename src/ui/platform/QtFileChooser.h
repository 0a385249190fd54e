#pragma once

#include "platform/FileChooser.h"

// The desktop's open and save panels (QFileDialog), window-modal over the
// active window and opened with open(): the call returns at once and the
// answer comes through the panel's own signals, with no nested event loop
// and no thread waiting for the user.
class QtFileChooser final : public FileChooser
{
public:
    void openFile(const OpenFileOptions& options, QObject* contexto, Escolhido escolhido,
                  Falhou falhou) override;
    void saveFile(const SaveFileOptions& options, QObject* contexto, Escolhido escolhido,
                  Falhou falhou) override;
};
