#pragma once

#include "platform/FileChooser.h"

#include <QList>
#include <mutex>
#include <variant>

// The file chooser's test double: a test queues the answers of the next
// panels in advance (a path, a cancellation or a platform failure) and reads
// back what each panel was asked. The answer arrives later through the event
// loop, as a real panel's does. A panel opened with no answer queued is a
// fault of the test and raises std::logic_error at once.
class QueuedFileChooser final : public FileChooser
{
public:
    struct Request
    {
        enum class Kind
        {
            open,
            save
        };
        Kind kind = Kind::open;
        QString title;
        QString suggestedName; // save panels only
        QStringList allowedExtensions;
        bool operator==(const Request&) const = default;
    };

    void openFile(const OpenFileOptions& options, QObject* contexto, Escolhido escolhido,
                  Falhou falhou) override;
    void saveFile(const SaveFileOptions& options, QObject* contexto, Escolhido escolhido,
                  Falhou falhou) override;

    // The next panel answers this path.
    void setNextFileName(const QString& path);
    // The next panel is cancelled by the user.
    void setNextCancel();
    // The next panel fails with FileChooserException(mensagem).
    void setNextError(const QString& mensagem);

    // Every panel opened so far, oldest first.
    QList<Request> requests() const;
    // Answers queued and not yet used.
    qsizetype pendingAnswers() const;

private:
    struct Cancel
    {
    };
    struct Error
    {
        QString mensagem;
    };
    using Answer = std::variant<QString, Cancel, Error>;

    void answer(Request request, QObject* contexto, Escolhido escolhido, Falhou falhou);

    mutable std::mutex m_mutex;
    QList<Answer> m_answers;
    QList<Request> m_requests;
};
