#pragma once

#include "platform/SecureStore.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// The only code that touches the key store: a company's certificate file
// (Base64 text) and password, and the DPS number counters. Keeps no state of
// its own, so every instance sees the same entries. Key store failures
// (SecureStoreException) pass through unchanged.
class SecureStorageService
{
public:
    explicit SecureStorageService(std::shared_ptr<SecureStore> store = SecureStore::platform());

    // Entry names.
    static QString chaveBytes(const QString& storageKey);     // "cert_a1_bytes_" + storageKey
    static QString chaveSenha(const QString& storageKey);     // "cert_a1_senha_" + storageKey
    static QString chaveNumeroDps(const QString& counterKey); // "numero_dps_" + counterKey

    // Deletes both entries of the key, then writes the bytes, then the password.
    void salvarCertificado(const QByteArray& bytes, const QString& senha, const QString& storageKey);
    // The certificate file and its password (UTF-8) in secret buffers: the
    // Base64 text the store keeps never becomes a QString.
    std::optional<SecretBytes> lerCertificado(const QString& storageKey);
    std::optional<SecretBytes> lerSenhaUtf8(const QString& storageKey);
    // Deletes the bytes entry, then the password entry.
    void removerCertificado(const QString& storageKey);

    // The counter as a decimal integer; nothing when absent or not a number.
    std::optional<qint64> lerNumeroDps(const QString& counterKey);
    // Deletes the entry, then writes the number's decimal text.
    void salvarNumeroDps(const QString& counterKey, qint64 numero);

private:
    std::shared_ptr<SecureStore> m_store;
};
