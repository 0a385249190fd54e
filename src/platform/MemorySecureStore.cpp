/*
 * Keeps the entries in a hash behind one mutex, which each public method holds for its whole run.
 */
#include "platform/MemorySecureStore.h"

// Reads m_falha without locking, so the caller must already hold m_mutex. Calling it before
// m_entries is touched means a failing write or remove changes nothing.
void MemorySecureStore::verificarFalha() const
{
    if (m_falha)
        throw SecureStoreException(*m_falha);
}

std::optional<QString> MemorySecureStore::read(const QString& key)
{
    const std::lock_guard lock(m_mutex);
    verificarFalha();
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

void MemorySecureStore::write(const QString& key, const QString& value)
{
    const std::lock_guard lock(m_mutex);
    verificarFalha();
    m_entries.insert(key, value);
}

void MemorySecureStore::remove(const QString& key)
{
    const std::lock_guard lock(m_mutex);
    verificarFalha();
    m_entries.remove(key);
}

void MemorySecureStore::setFalha(std::optional<QString> mensagem)
{
    const std::lock_guard lock(m_mutex);
    m_falha = std::move(mensagem);
}

// Skips verificarFalha, so a test can inspect the contents while the store is set to fail.
QHash<QString, QString> MemorySecureStore::entries() const
{
    const std::lock_guard lock(m_mutex);
    return m_entries;
}
