#include "services/certificates/KeyMaterial.h"

KeyMaterial::KeyMaterial(SecretBytes privateKeyPem, QByteArray certificateDer)
    : m_privateKeyPem(std::move(privateKeyPem)), m_certificateDer(std::move(certificateDer))
{
}
