#pragma once

#include "core/errors/BaseException.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The platform's panel failed to open or answer (not a cancellation).
FISCORA_EXCEPTION(FileChooserException)

// What a panel is asked to show. Extensions are given without their dot;
// an empty list allows any file.
struct OpenFileOptions
{
    QString title;
    QStringList allowedExtensions;
    bool operator==(const OpenFileOptions&) const = default;
};

struct SaveFileOptions
{
    QString title;
    QString suggestedName;
    QStringList allowedExtensions;
    bool operator==(const SaveFileOptions&) const = default;
};

// The platform's open and save panels. A call opens the panel and returns
// at once; later, on the UI thread and only while `contexto` lives, exactly
// one answer comes: `escolhido` with the chosen absolute path, or nothing when
// the user cancelled, or `falhou` with a FileChooserException when the panel
// could not be shown. No thread ever waits for the user.
//
// UI thread only: a worker that needs a path asks for it before it starts.
class FileChooser
{
public:
    using Escolhido = std::function<void(std::optional<QString>)>;
    using Falhou = std::function<void(std::exception_ptr)>;

    virtual ~FileChooser() = default;

    virtual void openFile(const OpenFileOptions& options, QObject* contexto, Escolhido escolhido,
                          Falhou falhou) = 0;
    virtual void saveFile(const SaveFileOptions& options, QObject* contexto, Escolhido escolhido,
                          Falhou falhou) = 0;

    // The process-wide chooser the UI installs at start. Until one is
    // installed (the CLI, tests that install none) every panel answers
    // FileChooserException.
    static std::shared_ptr<FileChooser> platform();
    static void setPlatform(std::shared_ptr<FileChooser> chooser);
};
