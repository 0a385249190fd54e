#include "services/certificates/SecureStorageService.h"

#include <openssl/crypto.h>

namespace {
void limpar(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        bytes.detach();
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
}
} // namespace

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
    m_store->remove(chaveBytes(storageKey));
    m_store->remove(chaveSenha(storageKey));
    QByteArray base64 = bytes.toBase64();
    m_store->write(chaveBytes(storageKey), QString::fromLatin1(base64));
    limpar(base64);
    m_store->write(chaveSenha(storageKey), senha);
}

std::optional<QByteArray> SecureStorageService::lerCertificadoBytes(const QString& storageKey)
{
    const std::optional<QString> texto = m_store->read(chaveBytes(storageKey));
    if (!texto)
        return std::nullopt;
    QByteArray base64 = texto->toLatin1();
    QByteArray bytes = QByteArray::fromBase64(base64);
    limpar(base64);
    return bytes;
}

std::optional<QString> SecureStorageService::lerSenha(const QString& storageKey)
{
    return m_store->read(chaveSenha(storageKey));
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
