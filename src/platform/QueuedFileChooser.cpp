#include "platform/QueuedFileChooser.h"

#include <stdexcept>

std::optional<QString> QueuedFileChooser::openFile(const OpenFileOptions& options)
{
    return answer({Request::Kind::open, options.title, {}, options.allowedExtensions});
}

std::optional<QString> QueuedFileChooser::saveFile(const SaveFileOptions& options)
{
    return answer({Request::Kind::save, options.title, options.suggestedName, options.allowedExtensions});
}

std::optional<QString> QueuedFileChooser::answer(Request request)
{
    std::unique_lock lock(m_mutex);
    m_requests.append(std::move(request));
    if (m_answers.isEmpty())
        throw std::logic_error("QueuedFileChooser: a panel opened with no answer queued");
    const Answer next = m_answers.takeFirst();
    lock.unlock();
    if (const auto* path = std::get_if<QString>(&next))
        return *path;
    if (const auto* error = std::get_if<Error>(&next))
        throw FileChooserException(error->mensagem);
    return std::nullopt;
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
