#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

// The platform's panel failed to open or answer (not a cancellation).
class FileChooserException : public std::exception
{
public:
    explicit FileChooserException(QString mensagem);
    const QString& mensagem() const { return m_mensagem; }
    QString toString() const { return QStringLiteral("FileChooserException: ") + m_mensagem; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_mensagem;
    QByteArray m_what;
};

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

// The platform's open and save panels. Each call blocks until the user
// answers and gives the chosen absolute path, or nothing when the user
// cancels; a panel that cannot be shown raises FileChooserException.
//
// Services call it from worker threads: an implementation that shows widgets
// must run the panel on the UI thread and block the calling thread meanwhile.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    virtual std::optional<QString> openFile(const OpenFileOptions& options) = 0;
    virtual std::optional<QString> saveFile(const SaveFileOptions& options) = 0;

    // The process-wide chooser the UI installs at start. Until one is
    // installed (the CLI, tests that install none) every panel raises
    // FileChooserException.
    static std::shared_ptr<FileChooser> platform();
    static void setPlatform(std::shared_ptr<FileChooser> chooser);
};
