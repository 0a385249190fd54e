/*
 * Maps a company's certificate, its password and the DPS counters to named entries of the injected
 * store, and turns stored text back into typed values. Certificate and password share one
 * storageKey under two prefixes, so saving, reading and removing meet on the same pair. The two
 * halves are read separately, so a caller has to handle either one being absent.
 */
#include "services/certificates/SecureStorageService.h"

SecureStorageService::SecureStorageService(std::shared_ptr<SecureStore> store) : m_store(std::move(store)) {}

QString SecureStorageService::chaveBytes(const QString& storageKey)
{
    return QStringLiteral("cert_a1_bytes_") + storageKey;
}

QString SecureStorageService::chaveSenha(const QString& storageKey)
{
    return QStringLiteral("cert_a1_senha_") + storageKey;
}

QString SecureStorageService::chaveNumeroDps(const QString& counterKey)
{
    return QStringLiteral("numero_dps_") + counterKey;
}

void SecureStorageService::salvarCertificado(const QByteArray& bytes, const QString& senha,
                                             const QString& storageKey)
{
    // Both old entries go before anything is written, so a write that throws midway cannot leave
    // the new file paired with the previous password.
    m_store->remove(chaveBytes(storageKey));
    m_store->remove(chaveSenha(storageKey));
    QByteArray base64 = bytes.toBase64(); // fresh and unshared: wiped below in place
    const SecretBytes texto = SecretBytes::copiaDe(base64);
    apagarBytes(base64.data(), static_cast<std::size_t>(base64.size()));
    m_store->writeSecret(chaveBytes(storageKey), texto);
    m_store->writeSecret(chaveSenha(storageKey), SecretBytes::deUtf8(senha));
}

std::optional<SecretBytes> SecureStorageService::lerCertificado(const QString& storageKey)
{
    const std::optional<SecretBytes> base64 = m_store->readSecret(chaveBytes(storageKey));
    if (!base64)
        return std::nullopt;
    // A value that is not Base64 decodes to nothing, as a missing one.
    return SecretBytes::deBase64(base64->view());
}

std::optional<SecretBytes> SecureStorageService::lerSenhaUtf8(const QString& storageKey)
{
    return m_store->readSecret(chaveSenha(storageKey));
}

void SecureStorageService::removerCertificado(const QString& storageKey)
{
    m_store->remove(chaveBytes(storageKey));
    m_store->remove(chaveSenha(storageKey));
}

std::optional<qint64> SecureStorageService::lerNumeroDps(const QString& counterKey)
{
    const std::optional<QString> texto = m_store->read(chaveNumeroDps(counterKey));
    if (!texto)
        return std::nullopt;
    bool ok = false;
    // Spaces around the number are tolerated: " 42 " gives 42, while "12a", an empty text or a
    // value beyond 64 bits clears ok and reads as absent.
    const qint64 numero = texto->trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return numero;
}

void SecureStorageService::salvarNumeroDps(const QString& counterKey, qint64 numero)
{
    m_store->remove(chaveNumeroDps(counterKey));
    m_store->write(chaveNumeroDps(counterKey), QString::number(numero));
}
