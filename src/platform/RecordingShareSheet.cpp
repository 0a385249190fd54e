/*
 * Records each share under a mutex, then throws if setNextError had armed a failure.
 */
#include "platform/RecordingShareSheet.h"

#include <stdexcept>
#include <utility>

void RecordingShareSheet::share(const QStringList& caminhos, const QString& assunto)
{
    std::optional<QString> erro;
    {
        const std::lock_guard lock(m_mutex);
        m_chamadas.append({caminhos, assunto});
        // Taking the error also clears it: after one setNextError the first share throws and the
        // second succeeds. Arming twice before a share keeps the later text.
        erro = std::exchange(m_proximoErro, std::nullopt);
    }
    if (erro)
        throw std::runtime_error(erro->toStdString());
}

void RecordingShareSheet::setNextError(const QString& mensagem)
{
    const std::lock_guard lock(m_mutex);
    m_proximoErro = mensagem;
}

QList<RecordingShareSheet::Chamada> RecordingShareSheet::chamadas() const
{
    const std::lock_guard lock(m_mutex);
    return m_chamadas;
}
