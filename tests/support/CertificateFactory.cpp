/*
 * Makes keys, X.509 certificates and PKCS#12 files at run time with OpenSSL. Certificates,
 * self-signed or issued, are all built by construir; pkcs12 packs them with a key, and a1 chains
 * these steps into an authority, a company certificate and its password-protected file. Keys,
 * certificates and files are made in a private library context, and keys asked for by index are
 * generated once and shared by the whole process. A failing OpenSSL call ends as a
 * std::runtime_error carrying the library's own error texts.
 */
#include "support/CertificateFactory.h"

#include <array>
#include <atomic>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

namespace {

// ERR_get_error removes each entry it returns, so the loop empties the thread's queue and a later
// failure does not report these errors again.
[[noreturn]] void falhar(const std::string& onde)
{
    std::string texto = "CertificateFactory: " + onde;
    char buffer[256];
    while (const unsigned long codigo = ERR_get_error()) {
        ERR_error_string_n(codigo, buffer, sizeof buffer);
        texto += " | ";
        texto += buffer;
    }
    throw std::runtime_error(texto);
}

// Callers pass a comparison rather than the raw result, because OpenSSL signals success in
// different ways: 1, a positive size or a non-null pointer.
void exigir(bool ok, const char* onde)
{
    if (!ok)
        falhar(onde);
}

// A library context of our own with default + legacy, so that building RC2
// files never loads the legacy provider into the context the code under test
// relies on.
OSSL_LIB_CTX* contexto()
{
    // Built once, on first use, even with several threads. It is not freed, since keys and
    // certificates held in other statics were made in it.
    static OSSL_LIB_CTX* ctx = [] {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        exigir(c != nullptr, "OSSL_LIB_CTX_new");
        // Loading a provider by hand turns off OpenSSL's automatic loading of the default one in
        // that context, so both have to be named.
        exigir(OSSL_PROVIDER_load(c, "default") != nullptr, "provider default");
        exigir(OSSL_PROVIDER_load(c, "legacy") != nullptr, "provider legacy");
        return c;
    }();
    return ctx;
}

struct BioDeleter
{
    void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is freed.
QByteArray conteudo(BIO* bio)
{
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio, &dados);
    return QByteArray(dados, static_cast<qsizetype>(n));
}

// Runs a PEM writer against a memory BIO. If the BIO could not be made, the writer is not called
// and onde names the failed step.
template <class F> QByteArray emPem(F&& escrever, const char* onde)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    exigir(bio && escrever(bio.get()) == 1, onde);
    return conteudo(bio.get());
}

void adicionarExtensao(X509* cert, X509V3_CTX* ctx, int nid, const QString& valor)
{
    const QByteArray texto = valor.toUtf8();
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, ctx, nid, texto.constData());
    exigir(ext != nullptr, "extensão X.509");
    const int ok = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so the extension is freed here in either case, before the check
    // that may throw.
    X509_EXTENSION_free(ext);
    exigir(ok == 1, "X509_add_ext");
}

void adicionarCn(X509_NAME* nome, const CertPedido& molde)
{
    QByteArray bytes;
    int tipo = V_ASN1_UTF8STRING;
    switch (molde.cnTipo) {
    // Without a common name the subject keeps just its C and O entries.
    case CnTipo::Nenhum:
        return;
    case CnTipo::Utf8:
        bytes = molde.commonName.toUtf8();
        break;
    case CnTipo::Printable:
        // One Latin-1 byte per character goes under the PrintableString tag, even for characters
        // that type does not allow, such as Ã (byte C3).
        bytes = molde.commonName.toLatin1();
        tipo = V_ASN1_PRINTABLESTRING;
        break;
    case CnTipo::Bmp:
        // BMPString holds two bytes per character, high byte first: Ã, U+00C3, becomes 00 C3.
        for (const QChar c : molde.commonName) {
            bytes.append(static_cast<char>(c.unicode() >> 8));
            bytes.append(static_cast<char>(c.unicode() & 0xff));
        }
        tipo = V_ASN1_BMPSTRING;
        break;
    }
    // A plain ASN.1 type (not an MBSTRING_ flag) stores the bytes as given
    // under that type, so the test decides the encoding.
    exigir(X509_NAME_add_entry_by_NID(nome, NID_commonName, tipo,
                                      reinterpret_cast<const unsigned char*>(bytes.constData()),
                                      static_cast<int>(bytes.size()), -1, 0) == 1,
           "commonName");
}

// Whole seconds since the epoch are stored, so any milliseconds in quando are dropped.
void definirTempo(ASN1_TIME* campo, const QDateTime& quando)
{
    exigir(ASN1_TIME_set(campo, static_cast<time_t>(quando.toSecsSinceEpoch())) != nullptr, "validade");
}

// A null issuer means self-signed: the certificate's own subject becomes the issuer name, and
// issuerKey must then be the subject's own key. The order matters, because later steps read
// earlier fields and the signature covers them all.
std::shared_ptr<X509> construir(const TestKey& subjectKey, const CertPedido& molde, X509* issuer,
                                const TestKey& issuerKey)
{
    // Gives each certificate of the process its own serial, 1000, 1001 and so on, even when
    // several threads build at once.
    static std::atomic<long> serial{1000};
    std::shared_ptr<X509> cert(X509_new_ex(contexto(), nullptr), X509_free);
    exigir(cert != nullptr, "X509_new_ex");
    X509* x = cert.get();
    exigir(X509_set_version(x, X509_VERSION_3) == 1, "versão");
    exigir(ASN1_INTEGER_set(X509_get_serialNumber(x), serial++) == 1, "serial");

    const QDateTime agora = QDateTime::currentDateTime();
    // An unset date falls back to a window from yesterday to a year ahead, so a default
    // certificate is already valid when the test uses it.
    const QDateTime de = molde.validoDe.isValid() ? molde.validoDe : agora.addDays(-1);
    const QDateTime ate = molde.validoAte.isValid() ? molde.validoAte : agora.addDays(365);
    definirTempo(X509_getm_notBefore(x), de);
    definirTempo(X509_getm_notAfter(x), ate);

    X509_NAME* nome = X509_get_subject_name(x);
    exigir(X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("BR"),
                                      -1, -1, 0) == 1,
           "C");
    exigir(X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char*>("ICP-Brasil"), -1, -1, 0) == 1,
           "O");
    adicionarCn(nome, molde);
    // The name is copied at this point, so a self-signed certificate needs its common name added
    // before.
    exigir(X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : nome) == 1, "emissor");
    exigir(X509_set_pubkey(x, subjectKey.get()) == 1, "chave pública");

    X509V3_CTX ctx;
    // Tells OpenSSL which certificates the computed extensions read: the subject's for "hash" and
    // the issuer's for "keyid". A self-signed certificate stands as its own issuer.
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    if (molde.ca) {
        adicionarExtensao(x, &ctx, NID_basic_constraints, QStringLiteral("critical,CA:TRUE"));
        adicionarExtensao(x, &ctx, NID_key_usage, QStringLiteral("critical,keyCertSign,cRLSign"));
    } else {
        adicionarExtensao(x, &ctx, NID_basic_constraints, QStringLiteral("critical,CA:FALSE"));
        adicionarExtensao(x, &ctx, NID_key_usage,
                          QStringLiteral("critical,digitalSignature,nonRepudiation,keyEncipherment"));
    }
    // A requested usage wins. Otherwise an authority gets no extended usage and any other
    // certificate gets clientAuth.
    const QString eku = !molde.extendedKeyUsage.isEmpty() ? molde.extendedKeyUsage
                        : molde.ca                        ? QString()
                                                          : QStringLiteral("clientAuth");
    if (!eku.isEmpty())
        adicionarExtensao(x, &ctx, NID_ext_key_usage, eku);
    if (!molde.subjectAltNames.isEmpty())
        adicionarExtensao(x, &ctx, NID_subject_alt_name, molde.subjectAltNames.join(QLatin1Char(',')));
    // The identifier is computed from the public key, which must be set by now. Two certificates
    // made for the same key therefore carry the same identifier.
    adicionarExtensao(x, &ctx, NID_subject_key_identifier, QStringLiteral("hash"));
    if (issuer)
        adicionarExtensao(x, &ctx, NID_authority_key_identifier, QStringLiteral("keyid"));

    // Must stay last, since a field changed after signing would no longer match the signature.
    // X509_sign returns the signature's size, hence the test for more than zero.
    exigir(X509_sign(x, issuerKey.get(), EVP_sha256()) > 0, "X509_sign");
    return cert;
}

// The result serves certificates and keys alike. For Nenhuma it is -1, which the PKCS12 functions
// take as no encryption. The RC2 choice is what needs the legacy provider in contexto().
int nidDe(Pkcs12Cifra cifra)
{
    switch (cifra) {
    case Pkcs12Cifra::Aes256:
        return NID_aes_256_cbc; // a cipher NID makes OpenSSL write PBES2
    case Pkcs12Cifra::TripleDes:
        return NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    case Pkcs12Cifra::Rc2_40:
        return NID_pbe_WithSHA1And40BitRC2_CBC;
    case Pkcs12Cifra::Nenhuma:
        break;
    }
    return -1;
}

// Frees the bags along with the stack; freeing the stack alone would leak them.
struct BagsDeleter
{
    void operator()(STACK_OF(PKCS12_SAFEBAG) * s) const
    {
        sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
    }
};
struct SafesDeleter
{
    void operator()(STACK_OF(PKCS7) * s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};

} // namespace

// --- TestKey ---------------------------------------------------------------

TestKey TestKey::generate(int bits)
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(contexto(), nullptr, "RSA", static_cast<size_t>(bits));
    exigir(key != nullptr, "geração de chave RSA");
    return TestKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

TestKey TestKey::generateEc()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(contexto(), nullptr, "EC", "P-256");
    exigir(key != nullptr, "geração de chave EC");
    return TestKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

// Makes the key on first request and hands out the same one afterwards. The lock is held while
// generating, so two threads asking for one index cannot end up with different keys. The reference
// stays valid because the array is static and a filled slot is not replaced.
const TestKey& TestKey::shared(int index)
{
    static std::mutex mutex;
    static std::array<TestKey, 8> chaves;
    // Checked before the cast below, which would turn -1 into a huge index.
    if (index < 0 || index >= int(chaves.size()))
        throw std::out_of_range("TestKey::shared: index fora de 0..7");
    const std::lock_guard lock(mutex);
    TestKey& chave = chaves[static_cast<size_t>(index)];
    if (!chave.m_key)
        chave = generate();
    return chave;
}

QByteArray TestKey::pkcs1Der() const
{
    // A null pointer makes OpenSSL allocate the buffer, which the caller then has to free.
    unsigned char* der = nullptr;
    const int n = i2d_PrivateKey(m_key.get(), &der);
    exigir(n > 0, "i2d_PrivateKey");
    QByteArray resultado(reinterpret_cast<const char*>(der), n);
    // This buffer holds the private key, so it is wiped as it is freed; the public encodings below
    // use the plain free.
    OPENSSL_clear_free(der, static_cast<size_t>(n));
    return resultado;
}

// Writes the traditional form, which for an RSA key begins with BEGIN RSA PRIVATE KEY. The null
// cipher leaves it unencrypted.
QByteArray TestKey::pkcs1Pem() const
{
    return emPem(
        [this](BIO* b) {
            return PEM_write_bio_PrivateKey_traditional(b, m_key.get(), nullptr, nullptr, 0, nullptr,
                                                        nullptr);
        },
        "PEM PKCS#1");
}

// Writes the algorithm-neutral form, BEGIN PRIVATE KEY, also unencrypted.
QByteArray TestKey::pkcs8Pem() const
{
    return emPem(
        [this](BIO* b) {
            return PEM_write_bio_PrivateKey(b, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        },
        "PEM PKCS#8");
}

// Encodes the key as SubjectPublicKeyInfo, so the algorithm is stored with the key bits.
QByteArray TestKey::publicKeyDer() const
{
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(m_key.get(), &der);
    exigir(n > 0, "i2d_PUBKEY");
    QByteArray resultado(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return resultado;
}

// --- TestCert --------------------------------------------------------------

QByteArray TestCert::der() const
{
    unsigned char* der = nullptr;
    const int n = i2d_X509(m_cert.get(), &der);
    exigir(n > 0, "i2d_X509");
    QByteArray resultado(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return resultado;
}

QByteArray TestCert::pem() const
{
    return emPem([this](BIO* b) { return PEM_write_bio_X509(b, m_cert.get()); }, "PEM X.509");
}

// --- CertificateFactory ----------------------------------------------------

namespace CertificateFactory {

TestCert selfSigned(const TestKey& key, const CertPedido& molde)
{
    return TestCert(construir(key, molde, nullptr, key));
}

// issuerKey must be the private half of the key in issuer; with any other key the new
// certificate's signature does not verify against that issuer.
TestCert issuedBy(const TestKey& subjectKey, const CertPedido& molde, const TestCert& issuer,
                  const TestKey& issuerKey)
{
    return TestCert(construir(subjectKey, molde, issuer.get(), issuerKey));
}

// Builds the file in layers: bags for the certificates, a second part for the key, both packed
// into one structure, and the MAC over the result. A null key, or incluirChave false, leaves out
// the second part.
QByteArray pkcs12(const TestKey* key, const TestCert& cert, const QList<TestCert>& chain,
                  const Pkcs12Pedido& molde)
{
    const QByteArray senha = molde.senha.toUtf8(); // PKCS12_*: UTF-8 in, BMPString for the key derivation
    const char* pass = senha.constData();
    OSSL_LIB_CTX* ctx = contexto();

    unsigned char keyId[EVP_MAX_MD_SIZE];
    unsigned int keyIdLen = 0;
    // The certificate's SHA-1 digest serves as localKeyId. The same bytes go on the certificate
    // and on its key, which is how a reader pairs them.
    exigir(X509_digest(cert.get(), EVP_sha1(), keyId, &keyIdLen) == 1, "localKeyId");

    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsDeleter> certBags(sk_PKCS12_SAFEBAG_new_null());
    auto adicionarCert = [&](X509* x, bool daChave) {
        // PKCS12_add_cert may create the stack when given a null one. Here it already exists, so
        // the copied pointer does not change and certBags remains the owner.
        STACK_OF(PKCS12_SAFEBAG)* bags = certBags.get();
        PKCS12_SAFEBAG* bag = PKCS12_add_cert(&bags, x);
        exigir(bag != nullptr, "PKCS12_add_cert");
        if (daChave) {
            exigir(PKCS12_add_localkeyid(bag, keyId, static_cast<int>(keyIdLen)) == 1,
                   "localKeyId do certificado");
            exigir(PKCS12_add_friendlyname_utf8(bag, "certificado A1", -1) == 1, "friendlyName");
        }
    };
    // With caPrimeiro the chain is written before the key's certificate, so a reader that simply
    // takes the first certificate gets an authority instead.
    if (!molde.caPrimeiro)
        adicionarCert(cert.get(), true);
    for (const TestCert& c : chain)
        adicionarCert(c.get(), false);
    if (molde.caPrimeiro)
        adicionarCert(cert.get(), true);

    std::unique_ptr<STACK_OF(PKCS7), SafesDeleter> safes(sk_PKCS7_new_null());
    {
        STACK_OF(PKCS7)* s = safes.get();
        exigir(PKCS12_add_safe_ex(&s, certBags.get(), nidDe(molde.cifraCertificados), molde.iteracoes, pass,
                                  ctx, nullptr) == 1,
               "parte dos certificados");
    }

    if (key != nullptr && molde.incluirChave) {
        std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsDeleter> keyBags(sk_PKCS12_SAFEBAG_new_null());
        STACK_OF(PKCS12_SAFEBAG)* kb = keyBags.get();
        // The loose key goes first and without a localKeyId, so a reader has to match identifiers
        // to find the right key rather than take the first.
        if (molde.chaveAvulsaAntes != nullptr)
            exigir(PKCS12_add_key_ex(&kb, molde.chaveAvulsaAntes->get(), 0, molde.iteracoes,
                                     nidDe(molde.cifraChave), pass, ctx, nullptr) != nullptr,
                   "PKCS12_add_key_ex da chave avulsa");
        // nid -1 writes a keyBag (the key in clear); otherwise a shrouded key.
        PKCS12_SAFEBAG* bag = PKCS12_add_key_ex(&kb, key->get(), 0, molde.iteracoes, nidDe(molde.cifraChave),
                                                pass, ctx, nullptr);
        exigir(bag != nullptr, "PKCS12_add_key_ex");
        exigir(PKCS12_add_localkeyid(bag, keyId, static_cast<int>(keyIdLen)) == 1, "localKeyId da chave");
        exigir(PKCS12_add_friendlyname_utf8(bag, "certificado A1", -1) == 1, "friendlyName da chave");
        STACK_OF(PKCS7)* s = safes.get();
        // The -1 leaves this outer part unencrypted, because each key bag was already encrypted on
        // its own if a cipher was chosen.
        exigir(PKCS12_add_safe_ex(&s, keyBags.get(), -1, molde.iteracoes, pass, ctx, nullptr) == 1,
               "parte da chave");
    }

    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(PKCS12_add_safes_ex(safes.get(), 0, ctx, nullptr),
                                                        PKCS12_free);
    exigir(p12 != nullptr, "PKCS12_add_safes_ex");
    if (molde.mac) {
        // AES files get a SHA-256 MAC and the other choices, Nenhuma included, a SHA-1 one. The
        // null salt makes OpenSSL draw a random one, so two files built from the same input
        // differ.
        const EVP_MD* md = molde.cifraCertificados == Pkcs12Cifra::Aes256 ? EVP_sha256() : EVP_sha1();
        exigir(PKCS12_set_mac(p12.get(), pass, -1, nullptr, 0, molde.iteracoes, md) == 1, "MAC");
    }

    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12.get(), &der);
    exigir(n > 0, "i2d_PKCS12");
    QByteArray resultado(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    return resultado;
}

// Successive calls reuse the keys in slots 0 and 1 and the same authority name, so a certificate
// from one call verifies against the authority certificate of another.
A1 a1(const CertPedido& certSpec, const Pkcs12Pedido& pkcs12Spec)
{
    A1 a;
    a.key = TestKey::shared(0);
    a.caKey = TestKey::shared(1);
    const QDateTime agora = QDateTime::currentDateTime();
    QDateTime caDe = agora.addYears(-1);
    QDateTime caAte = agora.addYears(10);
    // Widens the authority's validity to cover the requested one. A certificate starting three
    // years ago gets an authority starting a day earlier; one ending in twelve years gets an
    // authority ending a day later. Unset dates keep the window from one year ago to ten years
    // ahead.
    if (certSpec.validoDe.isValid() && certSpec.validoDe < caDe)
        caDe = certSpec.validoDe.addDays(-1);
    if (certSpec.validoAte.isValid() && certSpec.validoAte > caAte)
        caAte = certSpec.validoAte.addDays(1);
    a.ca = selfSigned(
        a.caKey, CertPedido().comCn(QStringLiteral("AC TESTE VANTORA")).comValidade(caDe, caAte).comoCa());
    a.cert = issuedBy(a.key, certSpec, a.ca, a.caKey);
    // The authority's certificate travels in the file with the company's, and the password is
    // returned beside it so a test can import the file directly.
    a.pfx = pkcs12(&a.key, a.cert, {a.ca}, pkcs12Spec);
    a.senha = pkcs12Spec.senha;
    return a;
}

} // namespace CertificateFactory
