#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The signing key and certificate taken out of a PKCS#12 file for one
// signature. The key bytes are scrubbed when the value is destroyed; never
// log them, never put them in an exception text.
class KeyMaterial
{
public:
    KeyMaterial(QByteArray privateKeyPem, QByteArray certificateDer);
    ~KeyMaterial();
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;
    KeyMaterial(KeyMaterial&& other) noexcept;
    KeyMaterial& operator=(KeyMaterial&&) = delete;

    // The RSA private key as PEM text of a PKCS#1 RSAPrivateKey.
    const QByteArray& privateKeyPem() const { return m_privateKeyPem; }
    // DER of the certificate that matches the key.
    const QByteArray& certificateDer() const { return m_certificateDer; }

private:
    QByteArray m_privateKeyPem;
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
