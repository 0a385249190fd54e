#pragma once

// Test certificates made at test time with OpenSSL 3 (no binary fixtures):
// RSA keys, self-signed or CA-issued X.509 certificates and PKCS#12 files with
// the encryptions real A1 files use.
//
// The quick road, an A1 as a certifying authority would hand it out:
//
//     const auto a1 = CertificateFactory::a1();   // CN "EMPRESA TESTE LTDA:12345678000195"
//     parser.parse(a1.pfx, a1.senha);             // a1.cert is the end-entity certificate
//
//     const auto velho = CertificateFactory::a1(
//         CertPedido().comCn(QStringLiteral("OUTRA LTDA:11222333000181"))
//                   .comValidade(QDateTime(QDate(2020, 1, 1), QTime(0, 0)),
//                                QDateTime(QDate(2021, 1, 1), QTime(0, 0))),
//         Pkcs12Pedido().comSenha(QStringLiteral("çã"))
//                     .comCifras(Pkcs12Cifra::Rc2_40, Pkcs12Cifra::TripleDes)
//                     .comCaPrimeiro());
//
// Piece by piece:
//
//     const TestKey& chave = TestKey::shared();   // cached: RSA generation is slow
//     TestCert cert = CertificateFactory::selfSigned(
//         chave, CertPedido().comCn(QStringLiteral("localhost"))
//                          .comSans({QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")})
//                          .comEku(QStringLiteral("serverAuth")));
//     QByteArray pfx = CertificateFactory::pkcs12(&chave, cert, {},
//                                                 Pkcs12Pedido().comSenha(QStringLiteral("x")));
//
// The specs are plain structs: set the fields directly or chain the com...()
// setters (GCC 12 warns on designated initializers that leave fields out).
//
// Everything is built in a private OpenSSL library context (with the legacy
// provider for RC2), so building a file never loads providers into the
// process-wide context the code under test uses. Keys and certificates are
// handed out as DER/PEM bytes; the raw EVP_PKEY/X509 pointers are there for
// tests that need OpenSSL objects (they belong to the factory's context).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

// An RSA key pair. Copies share the same key.
class TestKey
{
public:
    TestKey() = default;
    explicit TestKey(std::shared_ptr<EVP_PKEY> key) : m_key(std::move(key)) {}
    // A new key; about 0.1-0.5 s at 2048 bits in a sanitizer build.
    static TestKey generate(int bits = 2048);
    // A new elliptic-curve key (P-256), which the national API does not take.
    static TestKey generateEc();
    // One key per index, generated at the first call and the same afterwards
    // within the process. Use distinct indexes when a test needs distinct keys
    // (a1() uses 0 for the company and 1 for the CA).
    static const TestKey& shared(int index = 0);

    EVP_PKEY* get() const { return m_key.get(); }
    // PKCS#1 RSAPrivateKey DER.
    QByteArray pkcs1Der() const;
    // "-----BEGIN RSA PRIVATE KEY-----" PEM as OpenSSL writes it (ends with a line feed).
    QByteArray pkcs1Pem() const;
    // "-----BEGIN PRIVATE KEY-----" (PKCS#8, unencrypted) PEM.
    QByteArray pkcs8Pem() const;
    // SubjectPublicKeyInfo DER.
    QByteArray publicKeyDer() const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

// An X.509 certificate. Copies share the same certificate.
class TestCert
{
public:
    TestCert() = default;
    explicit TestCert(std::shared_ptr<X509> cert) : m_cert(std::move(cert)) {}
    X509* get() const { return m_cert.get(); }
    QByteArray der() const;
    QByteArray pem() const;

private:
    std::shared_ptr<X509> m_cert;
};

// How the subject's commonName is encoded.
enum class CnTipo
{
    Utf8,      // UTF8String (what current CAs write)
    Printable, // PrintableString (ASCII only)
    Bmp,       // BMPString (UTF-16 big-endian)
    Nenhum,    // no commonName at all (subject holds only C and O)
};

struct CertPedido
{
    QString commonName = QStringLiteral("EMPRESA TESTE LTDA:12345678000195");
    CnTipo cnTipo = CnTipo::Utf8;
    // Invalid (the default) means: validoDe one day before now, validoAte one
    // year after now. Stored in the certificate as whole seconds (UTC).
    QDateTime validoDe;
    QDateTime validoAte;
    // A certifying authority (basicConstraints CA:TRUE, keyCertSign).
    bool ca = false;
    // subjectAltName entries in OpenSSL's config syntax, e.g. "DNS:localhost", "IP:127.0.0.1".
    QStringList subjectAltNames;
    // extendedKeyUsage in OpenSSL's config syntax; empty: "clientAuth" for an
    // end-entity certificate, none for a CA.
    QString extendedKeyUsage;

    CertPedido& comCn(QString cn, CnTipo tipo = CnTipo::Utf8)
    {
        commonName = std::move(cn);
        cnTipo = tipo;
        return *this;
    }
    CertPedido& comValidade(QDateTime de, QDateTime ate)
    {
        validoDe = std::move(de);
        validoAte = std::move(ate);
        return *this;
    }
    CertPedido& comoCa()
    {
        ca = true;
        return *this;
    }
    CertPedido& comSans(QStringList sans)
    {
        subjectAltNames = std::move(sans);
        return *this;
    }
    CertPedido& comEku(QString eku)
    {
        extendedKeyUsage = std::move(eku);
        return *this;
    }
};

enum class Pkcs12Cifra
{
    Aes256,    // PBES2 / PBKDF2-HMAC-SHA256 / AES-256-CBC (OpenSSL 3's default)
    TripleDes, // pbeWithSHAAnd3-KeyTripleDES-CBC (Windows and older OpenSSL)
    Rc2_40,    // pbeWithSHAAnd40BitRC2-CBC (older exporters, for the certificates)
    Nenhuma,   // in clear: certificates in a plain data part, the key in a keyBag
};

struct Pkcs12Pedido
{
    QString senha = QStringLiteral("senha-teste");
    Pkcs12Cifra cifraCertificados = Pkcs12Cifra::Aes256;
    Pkcs12Cifra cifraChave = Pkcs12Cifra::Aes256;
    // Leave the private key out of the file.
    bool incluirChave = true;
    // Put the chain's certificates before the end-entity certificate.
    bool caPrimeiro = false;
    // Write the MAC (HMAC-SHA256 with AES, HMAC-SHA1 otherwise).
    bool mac = true;
    int iteracoes = 2048;
    // A key with no certificate of its own, written before the file's key
    // (as some exports leave an old key behind).
    const TestKey* chaveAvulsaAntes = nullptr;

    Pkcs12Pedido& comSenha(QString s)
    {
        senha = std::move(s);
        return *this;
    }
    Pkcs12Pedido& comCifras(Pkcs12Cifra certificados, Pkcs12Cifra chave)
    {
        cifraCertificados = certificados;
        cifraChave = chave;
        return *this;
    }
    Pkcs12Pedido& semChave()
    {
        incluirChave = false;
        return *this;
    }
    Pkcs12Pedido& comCaPrimeiro()
    {
        caPrimeiro = true;
        return *this;
    }
    Pkcs12Pedido& semMac()
    {
        mac = false;
        return *this;
    }
    Pkcs12Pedido& comChaveAvulsaAntes(const TestKey& chave)
    {
        chaveAvulsaAntes = &chave;
        return *this;
    }
};

namespace CertificateFactory {

// A certificate for `key`, signed by itself.
TestCert selfSigned(const TestKey& key, const CertPedido& molde = {});
// A certificate for `subjectKey`, signed by `issuerKey` under `issuer`'s name.
TestCert issuedBy(const TestKey& subjectKey, const CertPedido& molde, const TestCert& issuer,
                  const TestKey& issuerKey);

// A PKCS#12 file (DER) with `cert` and `chain`, and `key` unless it is null or
// molde.incluirChave is false. Bags carry localKeyId and friendlyName as
// exporters write them.
QByteArray pkcs12(const TestKey* key, const TestCert& cert, const QList<TestCert>& chain = {},
                  const Pkcs12Pedido& molde = {});

struct A1
{
    TestKey key;    // the company's key (TestKey::shared(0))
    TestCert cert;  // the company's certificate, issued by `ca`
    TestKey caKey;  // TestKey::shared(1)
    TestCert ca;    // "AC TESTE VANTORA", self-signed
    QByteArray pfx; // key + cert + ca
    QString senha;  // the file's password (molde.senha)
};

// The usual A1 file: a test CA issues the company certificate described by
// `cert`; the file holds the key, the certificate and the CA certificate.
A1 a1(const CertPedido& cert = {}, const Pkcs12Pedido& pkcs12 = {});

} // namespace CertificateFactory
