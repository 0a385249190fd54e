#pragma once

#include "platform/SecureStore.h"

#include <QHash>
#include <mutex>

// The key store's test double: entries live in this object only. A test can
// make every call fail as the real store does when the keyring is locked.
class MemorySecureStore final : public SecureStore
{
public:
    std::optional<QString> read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    // From now on every call raises SecureStoreException(mensagem); nothing
    // (the default) makes the store work again.
    void setFalha(std::optional<QString> mensagem);
    // All entries, for assertions.
    QHash<QString, QString> entries() const;

private:
    void verificarFalha() const;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_entries;
    std::optional<QString> m_falha;
};
