#pragma once

#include "core/errors/AppException.h"
#include "core/utils/SecretBytes.h"

#include <QString>
#include <memory>
#include <optional>

// The key store cannot be reached or refused an operation. The mensagem tells
// the user what to do (unlock the keyring, start a session...); the detail
// carries the platform's own error text. Never holds a stored value.
FISCORA_APP_EXCEPTION(SecureStoreException, AppException)

// The platform's store of small secret texts of the current user, by name.
// Implementations are thread-safe and blocking: call them from a worker
// thread, never from the UI thread. There is no plaintext fallback: when the
// store is unavailable every call raises SecureStoreException.
class SecureStore
{
public:
    virtual ~SecureStore() = default;

    // The value stored under `key`, or nothing when there is none.
    virtual std::optional<QString> read(const QString& key) = 0;
    // The value as UTF-8 in a secret buffer, never passing through a QString:
    // for the certificate file and its password.
    virtual std::optional<SecretBytes> readSecret(const QString& key);
    // Stores `value` under `key`, replacing any previous value.
    virtual void write(const QString& key, const QString& value) = 0;
    // The same from a secret buffer holding UTF-8 text.
    virtual void writeSecret(const QString& key, const SecretBytes& valorUtf8);
    // Deletes the entry; deleting an absent entry is not an error.
    virtual void remove(const QString& key) = 0;

    // The process-wide store: the libsecret backend unless setPlatform()
    // installed another (the CLI sandbox or GUI tests install a memory store).
    static std::shared_ptr<SecureStore> platform();
    static void setPlatform(std::shared_ptr<SecureStore> store);
};
