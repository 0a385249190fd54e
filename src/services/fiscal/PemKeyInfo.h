#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The key information handed to the XML signer for one signature: the RSA
// private key as PEM text and the signer's certificate as DER.
//
// It only looks at the caller's bytes (KeyMaterial owns and scrubs them), so no
// extra copy of the key is ever made; it must not outlive them.
class PemKeyInfo
{
public:
    PemKeyInfo(QByteArrayView privateKeyPem, QByteArrayView certificateDer)
        : m_privateKeyPem(privateKeyPem), m_certificateDer(certificateDer)
    {
    }

    // The PEM text the signer reads the private key from.
    QByteArrayView getKey() const { return m_privateKeyPem; }

    // <X509Data><X509Certificate>…</X509Certificate></X509Data>, the Base64 of
    // the certificate on one line and nothing between the tags. A non-empty
    // prefix is written before each element name followed by ":".
    QString getKeyInfo(const QString& prefix) const;

private:
    QByteArrayView m_privateKeyPem;
    QByteArrayView m_certificateDer;
};
