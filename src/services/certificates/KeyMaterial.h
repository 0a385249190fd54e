#pragma once

#include "core/utils/SecretBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The signing key and certificate taken out of a PKCS#12 file for one
// signature. The key bytes are scrubbed when the value is destroyed; never
// log them, never put them in an exception text.
class KeyMaterial
{
public:
    KeyMaterial(SecretBytes privateKeyPem, QByteArray certificateDer);
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;
    KeyMaterial(KeyMaterial&& other) noexcept = default;
    KeyMaterial& operator=(KeyMaterial&&) = delete;

    // The RSA private key as PEM text of a PKCS#1 RSAPrivateKey: a view of
    // the secret buffer (no copy of the bytes), valid while this value lives.
    QByteArray privateKeyPem() const
    {
        return QByteArray::fromRawData(m_privateKeyPem.data(), m_privateKeyPem.size());
    }
    // DER of the certificate that matches the key.
    const QByteArray& certificateDer() const { return m_certificateDer; }

private:
    SecretBytes m_privateKeyPem;
    QByteArray m_certificateDer;
};

// Subject and validity of a certificate.
struct CertificadoInfo
{
    QString subjectCn; // "Desconhecido" when the subject has no usable common name
    QDateTime validoDe;
    QDateTime validoAte;
    bool operator==(const CertificadoInfo&) const = default;
};
