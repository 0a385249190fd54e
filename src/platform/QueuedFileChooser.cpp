/*
 * Turns both kinds of panel into a Request and passes it to answer(), which records it, takes the
 * oldest queued answer and posts the matching callback to the event loop of contexto. Answers must
 * be queued before the panel opens, and each serves one panel.
 */
#include "platform/QueuedFileChooser.h"

#include <stdexcept>

void QueuedFileChooser::openFile(const OpenFileOptions& options, QObject* contexto, Escolhido escolhido,
                                 Falhou falhou)
{
    answer({Request::Kind::open, options.title, {}, options.allowedExtensions}, contexto,
           std::move(escolhido), std::move(falhou));
}

void QueuedFileChooser::saveFile(const SaveFileOptions& options, QObject* contexto, Escolhido escolhido,
                                 Falhou falhou)
{
    answer({Request::Kind::save, options.title, options.suggestedName, options.allowedExtensions}, contexto,
           std::move(escolhido), std::move(falhou));
}

void QueuedFileChooser::answer(Request request, QObject* contexto, Escolhido escolhido, Falhou falhou)
{
    std::unique_lock lock(m_mutex);
    m_requests.append(std::move(request));
    // The request is already recorded here, so requests() also shows the panel that had no answer.
    if (m_answers.isEmpty())
        throw std::logic_error("QueuedFileChooser: a panel opened with no answer queued");
    const Answer next = m_answers.takeFirst();
    lock.unlock();
    // Queued even within the same thread, so the callback runs only after openFile or saveFile has
    // returned, and Qt drops it if contexto is destroyed first. With "a.pdf" and then a
    // cancellation queued, the first panel calls escolhido("a.pdf") and the second
    // escolhido(std::nullopt).
    QMetaObject::invokeMethod(
        contexto,
        [next, escolhido = std::move(escolhido), falhou = std::move(falhou)] {
            if (const auto* path = std::get_if<QString>(&next))
                escolhido(*path);
            else if (const auto* error = std::get_if<Error>(&next))
                falhou(std::make_exception_ptr(FileChooserException(error->mensagem)));
            else
                escolhido(std::nullopt);
        },
        Qt::QueuedConnection);
}

void QueuedFileChooser::setNextFileName(const QString& path)
{
    const std::lock_guard lock(m_mutex);
    m_answers.append(path);
}

void QueuedFileChooser::setNextCancel()
{
    const std::lock_guard lock(m_mutex);
    m_answers.append(Cancel{});
}

void QueuedFileChooser::setNextError(const QString& mensagem)
{
    const std::lock_guard lock(m_mutex);
    m_answers.append(Error{mensagem});
}

QList<QueuedFileChooser::Request> QueuedFileChooser::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

qsizetype QueuedFileChooser::pendingAnswers() const
{
    const std::lock_guard lock(m_mutex);
    return m_answers.size();
}
