/*
 * Reads, judges and creates the X.509 certificates and keys used in a sandbox. The reading half
 * turns PEM text into shared OpenSSL objects, takes a company's name and CNPJ out of the
 * commonName and verifies a chain against a given list of authorities. The making half starts in
 * prepararPasta, which under a folder lock either keeps the files it finds or issues an authority,
 * a server certificate and a company certificate signed by it, and writes them as PEM and PKCS#12.
 * OpenSSL's error queue belongs to the thread, so the functions that may leave entries in it clear
 * it before returning.
 */
#include "CertificadosSim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <ctime>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

using CertificadosSim::Certificado;
using CertificadosSim::Chave;

struct LiberaBio
{
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, LiberaBio>;

// The BIO reads straight from the array's memory without copying it, so `dados` must stay alive
// and unchanged for as long as the BIO is in use.
Bio bioDe(const QByteArray& dados)
{
    return Bio(BIO_new_mem_buf(dados.constData(), static_cast<int>(dados.size())));
}

// Takes the oldest queued error, normally the root cause, and discards the rest so that they do
// not turn up in a later report.
QString ultimoErroOpenSsl()
{
    char texto[256] = {};
    ERR_error_string_n(ERR_get_error(), texto, sizeof texto);
    ERR_clear_error();
    return QString::fromUtf8(texto);
}

QString commonName(X509* certificado)
{
    if (certificado == nullptr)
        return {};
    X509_NAME* nome = X509_get_subject_name(certificado);
    // Searching from -1 starts before the first entry, so a subject with several commonNames
    // yields the first one.
    const int indice = X509_NAME_get_index_by_NID(nome, NID_commonName, -1);
    if (indice < 0)
        return {};
    unsigned char* utf8 = nullptr;
    // The conversion allocates its own buffer whatever the string type in the certificate was; it
    // is released with OPENSSL_free once the QString has its copy.
    const int tamanho =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, indice)));
    if (tamanho < 0)
        return {};
    const QString cn = QString::fromUtf8(reinterpret_cast<const char*>(utf8), tamanho);
    OPENSSL_free(utf8);
    return cn;
}

// --- making a set -----------------------------------------------------------

constexpr long kDia = 24L * 60 * 60;

struct Emitido
{
    Chave chave;
    Certificado certificado;
};

// Turns a failed OpenSSL step into an exception that carries the step's name and the queued error,
// so the making functions need no error returns.
void exigir(bool ok, const char* passo)
{
    if (!ok)
        throw std::runtime_error(std::string("falha ao gerar certificados (") + passo +
                                 "): " + ultimoErroOpenSsl().toStdString());
}

// `valor` uses the syntax of OpenSSL's configuration files. The context names the issuer and the
// subject because values such as "hash" and "keyid" are computed from those certificates.
void adicionarExtensao(X509* certificado, X509* emissor, int nid, const char* valor)
{
    X509V3_CTX contexto;
    X509V3_set_ctx_nodb(&contexto);
    X509V3_set_ctx(&contexto, emissor, certificado, nullptr, nullptr, 0);
    X509_EXTENSION* extensao = X509V3_EXT_conf_nid(nullptr, &contexto, nid, valor);
    exigir(extensao != nullptr, valor);
    X509_add_ext(certificado, extensao, -1);
    // X509_add_ext stores a copy, so the original is released here.
    X509_EXTENSION_free(extensao);
}

// `emissor` null: self-signed.
Emitido emitir(const QString& cn, long dias, const Emitido* emissor,
               const std::vector<std::pair<int, const char*>>& extensoes)
{
    Emitido e;
    e.chave.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
    exigir(e.chave != nullptr, "chave RSA");
    e.certificado.reset(X509_new(), X509_free);
    X509* c = e.certificado.get();
    // The version field counts from zero, so 2 stands for X.509 v3, the version that allows
    // extensions.
    exigir(X509_set_version(c, 2) == 1, "versão");
    unsigned char serie[16];
    exigir(RAND_bytes(serie, sizeof serie) == 1, "número de série");
    // Clears the top bit so that the 16 random bytes encode as a positive integer without an extra
    // leading zero byte: a first byte of 0xff becomes 0x7f.
    serie[0] &= 0x7f;
    BIGNUM* numero = BN_bin2bn(serie, sizeof serie, nullptr);
    BN_to_ASN1_INTEGER(numero, X509_get_serialNumber(c));
    BN_free(numero);
    // Starts one day in the past, so a peer whose clock runs somewhat behind does not see a
    // certificate that is not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(c), -kDia);
    // The offset is in seconds and held in a long: 3650 days give 315,360,000, well within 32
    // bits, where the limit is about 24,855 days.
    X509_gmtime_adj(X509_getm_notAfter(c), dias * kDia);
    X509_NAME* nome = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BR"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Vantora sefin-sim"), -1, -1, 0);
    const QByteArray cnUtf8 = cn.toUtf8();
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cnUtf8.constData()), -1, -1, 0);
    // A self-signed certificate is its own issuer. Its subject has to be complete by now, since
    // the next line copies it as the issuer name.
    X509* certificadoEmissor = emissor ? emissor->certificado.get() : c;
    X509_set_issuer_name(c, X509_get_subject_name(certificadoEmissor));
    X509_set_pubkey(c, e.chave.get());
    // "hash" digests the subject's public key, so the key must already be set. "keyid" below
    // copies this identifier from the issuer, which has one because it came through emitir as
    // well.
    adicionarExtensao(c, certificadoEmissor, NID_subject_key_identifier, "hash");
    if (emissor)
        adicionarExtensao(c, certificadoEmissor, NID_authority_key_identifier, "keyid");
    for (const auto& [nid, valor] : extensoes)
        adicionarExtensao(c, certificadoEmissor, nid, valor);
    // The signature covers everything set above, so a later change to the certificate would
    // invalidate it. X509_sign returns the signature's length, hence the test for more than zero.
    exigir(X509_sign(c, emissor ? emissor->chave.get() : e.chave.get(), EVP_sha256()) > 0, "assinatura");
    return e;
}

QByteArray pemCertificado(X509* certificado)
{
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificado);
    char* dados = nullptr;
    const long tamanho = BIO_get_mem_data(bio.get(), &dados);
    // The pointer leads into the BIO's own memory, so the bytes are copied here before the BIO is
    // freed on return.
    return QByteArray(dados, static_cast<qsizetype>(tamanho));
}

// Without a cipher the key is written as plain PEM; prepararPasta stores it with the `privado`
// flag set.
QByteArray pemChave(EVP_PKEY* chave)
{
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), chave, nullptr, nullptr, 0, nullptr, nullptr);
    char* dados = nullptr;
    const long tamanho = BIO_get_mem_data(bio.get(), &dados);
    return QByteArray(dados, static_cast<qsizetype>(tamanho));
}

QByteArray pkcs12(const Emitido& empresa, const Emitido& ca)
{
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    // The stack holds a bare pointer without taking a reference, and sk_X509_free releases the
    // stack alone, so `ca` remains the owner of its certificate.
    sk_X509_push(cadeia, ca.certificado.get());
    // The zeros leave the algorithms and iteration counts to OpenSSL's defaults.
    PKCS12* arquivo = PKCS12_create(CertificadosSim::kSenhaEmpresa, CertificadosSim::kNomeEmpresa,
                                    empresa.chave.get(), empresa.certificado.get(), cadeia, 0, 0, 0, 0, 0);
    sk_X509_free(cadeia);
    exigir(arquivo != nullptr, "PKCS#12");
    unsigned char* der = nullptr;
    const int tamanho = i2d_PKCS12(arquivo, &der);
    PKCS12_free(arquivo);
    exigir(tamanho > 0, "PKCS#12 DER");
    QByteArray bytes(reinterpret_cast<const char*>(der), tamanho);
    OPENSSL_free(der);
    return bytes;
}

void gravar(const QString& caminho, const QByteArray& dados, bool privado)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("não foi possível gravar " + caminho.toStdString() + ": " +
                                 arquivo.errorString().toStdString());
    // Set while the file is still empty, before the key's bytes go in.
    if (privado)
        arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile buffers its writes, so a full disk may show only at the flush; both results are
    // checked.
    if (arquivo.write(dados) != dados.size() || !arquivo.flush())
        throw std::runtime_error("não foi possível gravar " + caminho.toStdString());
}

// False also for a file that is absent, unreadable or without a certificate, which makes
// prepararPasta issue a new set. Just the first certificate of the file is looked at.
bool aindaValido(const QString& caminhoPem)
{
    QFile arquivo(caminhoPem);
    if (!arquivo.open(QIODevice::ReadOnly))
        return false;
    const auto certificados = CertificadosSim::lerCertificados(arquivo.readAll());
    if (certificados.empty())
        return false;
    // Renewed a month ahead, so a sandbox never meets an expired one mid-session.
    time_t daquiAUmMes = time(nullptr) + 30 * kDia;
    // A certificate with 40 days left passes, one with 20 does not. X509_cmp_time returns 0 for a
    // date it cannot read, which counts as not valid here.
    return X509_cmp_time(X509_get0_notAfter(certificados.front().get()), &daquiAUmMes) > 0;
}

} // namespace

namespace CertificadosSim {

std::vector<Certificado> lerCertificados(const QByteArray& pem)
{
    std::vector<Certificado> lista;
    Bio bio = bioDe(pem);
    // Each call reads on from where the last one stopped and hands over ownership. A block that
    // cannot be parsed ends the loop just as the end of the text does, with the earlier
    // certificates kept.
    while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        lista.emplace_back(c, X509_free);
    ERR_clear_error(); // the end of the text reads as an error
    return lista;
}

// Returns a null pointer when the text holds no readable private key; the error is cleared, so
// callers test the pointer.
Chave lerChave(const QByteArray& pem)
{
    Bio bio = bioDe(pem);
    Chave chave(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    ERR_clear_error();
    return chave;
}

QByteArray lerArquivo(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw std::runtime_error("não foi possível ler " + caminho.toStdString() + ": " +
                                 arquivo.errorString().toStdString());
    return arquivo.readAll();
}

QString cnpjDoCertificado(X509* certificado)
{
    const QString cn = commonName(certificado);
    // The last colon counts, because a company name may contain one itself: "EMPRESA SIMULADA
    // LTDA:11222333000181" gives "11222333000181".
    const qsizetype doisPontos = cn.lastIndexOf(QLatin1Char(':'));
    if (doisPontos < 0)
        return {};
    const QString cnpj = cn.mid(doisPontos + 1).trimmed();
    // Twelve digits or capital letters followed by two digits. Punctuation, lower-case letters or
    // another length give an empty result.
    static const QRegularExpression formato(QStringLiteral("^[0-9A-Z]{12}[0-9]{2}$"));
    return formato.match(cnpj).hasMatch() ? cnpj : QString();
}

QString nomeDoCertificado(X509* certificado)
{
    const QString cn = commonName(certificado);
    const qsizetype doisPontos = cn.lastIndexOf(QLatin1Char(':'));
    // Splits at the same colon as cnpjDoCertificado; a commonName without one is returned whole.
    return (doisPontos < 0 ? cn : cn.left(doisPontos)).trimmed();
}

QString verificarCadeia(X509* certificado, const std::vector<Certificado>& confiaveis)
{
    X509_STORE* loja = X509_STORE_new();
    for (const Certificado& ca : confiaveis)
        X509_STORE_add_cert(loja, ca.get());
    X509_STORE_CTX* contexto = X509_STORE_CTX_new();
    QString erro;
    // No separate intermediates are handed over, so the issuers leading up to a self-signed root
    // have to be in `confiaveis`.
    if (X509_STORE_CTX_init(contexto, loja, certificado, nullptr) != 1) {
        erro = ultimoErroOpenSsl();
    } else if (X509_verify_cert(contexto) != 1) {
        erro = QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(contexto)));
    }
    X509_STORE_CTX_free(contexto);
    X509_STORE_free(loja);
    ERR_clear_error();
    return erro;
}

Conjunto prepararPasta(const QString& pasta)
{
    Conjunto c;
    const QDir dir(pasta);
    c.ca = dir.filePath(QStringLiteral("ca.pem"));
    c.certificado = dir.filePath(QStringLiteral("servidor.pem"));
    c.chave = dir.filePath(QStringLiteral("servidor-chave.pem"));
    c.empresaA1 = dir.filePath(QStringLiteral("empresa-a1.pfx"));
    if (!QDir().mkpath(pasta))
        throw std::runtime_error("não foi possível criar a pasta " + pasta.toStdString());
    // Two simulators started together must not each write half of a set.
    QLockFile trava(dir.filePath(QStringLiteral(".trava")));
    if (!trava.lock())
        throw std::runtime_error("não foi possível travar a pasta " + pasta.toStdString());
    // The files belong together, since one authority signed the others. If one of them is absent,
    // the whole set is made again rather than a single piece under a different authority.
    if (aindaValido(c.ca) && aindaValido(c.certificado) && QFileInfo::exists(c.chave) &&
        QFileInfo::exists(c.empresaA1))
        return c;

    const Emitido ca = emitir(
        QStringLiteral("AC SEFIN-SIM VANTORA"), 3650, nullptr,
        {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign,cRLSign"}});
    // The subjectAltName is what TLS clients compare with the host they connect to, so both the
    // address and "localhost" are listed there.
    const Emitido servidor = emitir(QStringLiteral("127.0.0.1"), 1825, &ca,
                                    {{NID_basic_constraints, "CA:FALSE"},
                                     {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                     {NID_ext_key_usage, "serverAuth"},
                                     {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}});
    // The commonName follows the "NAME:CNPJ" form that cnpjDoCertificado and nomeDoCertificado
    // take apart.
    const Emitido empresa = emitir(
        QString::fromUtf8(kNomeEmpresa) + QLatin1Char(':') + QString::fromUtf8(kCnpjEmpresa), 1095, &ca,
        {{NID_basic_constraints, "CA:FALSE"},
         {NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment"},
         {NID_ext_key_usage, "clientAuth,emailProtection"}});
    gravar(c.ca, pemCertificado(ca.certificado.get()), false);
    gravar(c.certificado, pemCertificado(servidor.certificado.get()), false);
    gravar(c.chave, pemChave(servidor.chave.get()), true);
    gravar(c.empresaA1, pkcs12(empresa, ca), true);
    c.gerado = true;
    return c;
}

} // namespace CertificadosSim
