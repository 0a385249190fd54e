#pragma once

#include "core/logging/AppLogger.h"
#include "core/utils/SecretBytes.h"
#include "services/certificates/KeyMaterial.h"

#include <QByteArray>
#include <QString>

// Reads a company's A1 certificate file (PKCS#12, ".pfx"/".p12") with
// OpenSSL: every standard encryption (PBES2/AES, 3DES, RC2), the MAC checked
// against the password, and the certificate paired with the private key by
// comparing their public keys, whatever the order of the bags in the file
// (CA certificates often come first).
//
// Stateless and thread-safe; touches no file, store or network. Raises
// CertificateException with the user-facing texts below; the OpenSSL reason
// goes to the exception's detalheTecnico, never a password or key bytes.
class Pkcs12Parser
{
public:
    explicit Pkcs12Parser(const AppLogger& logger = GetAppLogger::instance());

    // Subject common name and validity of the certificate that matches the
    // file's private key. A file without a private key is refused: it could
    // never sign.
    CertificadoInfo parse(const QByteArray& bytes, const QString& password) const;

    // The private key (PKCS#1 PEM) and the DER of its certificate, for one
    // signature. The caller drops the value right after signing.
    KeyMaterial extrairKeyMaterial(const QByteArray& bytes, const QString& password) const;
    // The same with the password as UTF-8 in a secret buffer (from the key store).
    KeyMaterial extrairKeyMaterial(QByteArrayView bytes, const SecretBytes& senhaUtf8) const;

    // Texts of the exceptions (exact, user-facing).
    static QString mensagemFalhaLeitura();   // any failure of parse: bad file or wrong password
    static QString mensagemFalhaExtracao();  // any failure of extrairKeyMaterial: bad file or wrong password
    static QString mensagemSemCertificado(); // parse: no certificate for the key
    static QString mensagemSemChave();       // no private key in the file
    static QString mensagemCertificadoAusente();  // extrairKeyMaterial: key without its certificate
    static QString mensagemIteracoesExcessivas(); // a MAC or key derivation far costlier than any real A1
    static QString mensagemChaveNaoRsa();         // an EC (or other) key: the API takes RSA only
    static QString mensagemSemMac();              // no integrity code: neither password nor content checkable
    // The first key has no certificate and the file holds another key.
    static QString mensagemPrimeiraChaveSemCertificado();

    // Issuing authorities protect A1 files with a few thousand iterations (at
    // most a few hundred thousand); past this, reading the file would keep
    // the program busy for minutes, so it is refused before any of it runs.
    static constexpr long limiteIteracoes = 2'000'000;

private:
    const AppLogger& m_logger;
};
