#include "services/certificates/KeyMaterial.h"

#include <openssl/crypto.h>

KeyMaterial::KeyMaterial(QByteArray privateKeyPem, QByteArray certificateDer)
    : m_privateKeyPem(std::move(privateKeyPem)), m_certificateDer(std::move(certificateDer))
{
}

KeyMaterial::KeyMaterial(KeyMaterial&& other) noexcept
    : m_privateKeyPem(std::move(other.m_privateKeyPem)), m_certificateDer(std::move(other.m_certificateDer))
{
}

KeyMaterial::~KeyMaterial()
{
    // detach() gives us the only copy, so the bytes scrubbed are the ones held.
    if (!m_privateKeyPem.isEmpty()) {
        m_privateKeyPem.detach();
        OPENSSL_cleanse(m_privateKeyPem.data(), static_cast<size_t>(m_privateKeyPem.size()));
    }
}
