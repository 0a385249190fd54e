#pragma once

#include "platform/FileChooser.h"

// The desktop's open and save panels (QFileDialog). Called from a worker
// thread: the panel opens on the UI thread, window-modal over the active
// window, and the worker waits for the answer. Called on the UI thread it
// would wait for itself, so it refuses.
class QtFileChooser final : public FileChooser
{
public:
    std::optional<QString> openFile(const OpenFileOptions& options) override;
    std::optional<QString> saveFile(const SaveFileOptions& options) override;
};
