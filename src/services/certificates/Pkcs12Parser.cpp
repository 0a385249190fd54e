#include "services/certificates/Pkcs12Parser.h"

#include "core/errors/AppException.h"
#include "services/certificates/OpenSslProviders.h"

#include <QDate>
#include <QTime>
#include <memory>
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace {

struct X509Deleter
{
    void operator()(X509* p) const { X509_free(p); }
};
struct PkeyDeleter
{
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct Pkcs12Deleter
{
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct X509StackDeleter
{
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct Pkcs7StackDeleter
{
    void operator()(STACK_OF(PKCS7) * p) const { sk_PKCS7_pop_free(p, PKCS7_free); }
};
struct BagStackDeleter
{
    void operator()(STACK_OF(PKCS12_SAFEBAG) * p) const
    {
        sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free);
    }
};
struct Pbe2Deleter
{
    void operator()(PBE2PARAM* p) const { PBE2PARAM_free(p); }
};

// A failure below the user-facing messages: its text (OpenSSL's reason) only
// becomes the exception's detail.
class LeituraFalhou : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string errosOpenSsl()
{
    std::string texto;
    char buffer[256];
    while (const unsigned long codigo = ERR_get_error()) {
        ERR_error_string_n(codigo, buffer, sizeof buffer);
        if (!texto.empty())
            texto += "; ";
        texto += buffer;
    }
    return texto.empty() ? std::string("erro desconhecido do OpenSSL") : texto;
}

QString oidTexto(const ASN1_OBJECT* oid)
{
    char buffer[128];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, oid, 1);
    return n > 0 ? QString::fromLatin1(buffer) : QStringLiteral("?");
}

QString algoritmoTexto(const X509_ALGOR* alg)
{
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
    QString texto = oidTexto(oid);
    if (OBJ_obj2nid(oid) == NID_pbes2) {
        std::unique_ptr<PBE2PARAM, Pbe2Deleter> pbe2(
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
        if (pbe2 && pbe2->encryption)
            texto += QStringLiteral(" (") + oidTexto(pbe2->encryption->algorithm) + QStringLiteral(")");
    }
    return texto;
}

// Which ciphers protect the parts of the file. Only identifiers: it helps to
// tell a file we cannot read from a wrong password, and holds no secret.
void logarAlgoritmos(PKCS12* p12, const AppLogger& logger)
{
    std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackDeleter> safes(PKCS12_unpack_authsafes(p12));
    if (!safes)
        return;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        const int tipo = OBJ_obj2nid(p7->type);
        if (tipo == NID_pkcs7_encrypted && p7->d.encrypted && p7->d.encrypted->enc_data) {
            logger.info(QStringLiteral("[Pkcs12Parser] algoritmo de cifra: ") +
                        algoritmoTexto(p7->d.encrypted->enc_data->algorithm));
        } else if (tipo == NID_pkcs7_data) {
            std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagStackDeleter> bags(PKCS12_unpack_p7data(p7));
            for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
                const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
                if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag)
                    continue;
                const X509_ALGOR* alg = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
                logger.info(QStringLiteral("[Pkcs12Parser] chave cifrada com: ") + algoritmoTexto(alg));
            }
        }
    }
    ERR_clear_error();
}

struct Pbkdf2Deleter
{
    void operator()(PBKDF2PARAM* p) const { PBKDF2PARAM_free(p); }
};
struct PbeDeleter
{
    void operator()(PBEPARAM* p) const { PBEPARAM_free(p); }
};

// The iteration count of a password-based cipher (PKCS#12 PBE or PBES2 with
// PBKDF2); 0 when the algorithm carries none we know. A count too large for
// a long reads as -1.
long iteracoesDe(const X509_ALGOR* alg)
{
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
    const int nid = OBJ_obj2nid(oid);
    if (nid == NID_pbes2) {
        std::unique_ptr<PBE2PARAM, Pbe2Deleter> pbe2(
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
        if (!pbe2 || !pbe2->keyfunc || OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2)
            return 0;
        std::unique_ptr<PBKDF2PARAM, Pbkdf2Deleter> kdf(static_cast<PBKDF2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)));
        return kdf && kdf->iter ? ASN1_INTEGER_get(kdf->iter) : 0;
    }
    std::unique_ptr<PBEPARAM, PbeDeleter> pbe(
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter)));
    return pbe && pbe->iter ? ASN1_INTEGER_get(pbe->iter) : 0;
}

bool excede(long iteracoes)
{
    return iteracoes < 0 || iteracoes > Pkcs12Parser::limiteIteracoes;
}

// Reads every iteration count that can be read without the password — the
// MAC's, each encrypted part's, each shrouded key's — before OpenSSL spends
// them.
void verificarIteracoes(PKCS12* p12)
{
    const ASN1_INTEGER* iterMac = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterMac, p12);
    bool excessivo = iterMac != nullptr && excede(ASN1_INTEGER_get(iterMac));

    std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackDeleter> safes(PKCS12_unpack_authsafes(p12));
    for (int i = 0; !excessivo && safes && i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        const int tipo = OBJ_obj2nid(p7->type);
        if (tipo == NID_pkcs7_encrypted && p7->d.encrypted && p7->d.encrypted->enc_data) {
            excessivo = excede(iteracoesDe(p7->d.encrypted->enc_data->algorithm));
        } else if (tipo == NID_pkcs7_data) {
            std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagStackDeleter> bags(PKCS12_unpack_p7data(p7));
            for (int j = 0; !excessivo && bags && j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
                const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
                if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag)
                    continue;
                const X509_ALGOR* alg = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
                excessivo = excede(iteracoesDe(alg));
            }
        }
    }
    ERR_clear_error();
    if (excessivo)
        throw CertificateException(Pkcs12Parser::mensagemIteracoesExcessivas());
}

struct Conteudo
{
    std::unique_ptr<EVP_PKEY, PkeyDeleter> chave;
    std::unique_ptr<X509, X509Deleter> certificado; // the one whose public key matches `chave`
    std::unique_ptr<STACK_OF(X509), X509StackDeleter> outros;
    // Counted only when the key found has no certificate: PKCS12_parse takes
    // the first key of the file and ignores any other.
    int chavesNoArquivo = 0;
    bool temCertificado() const { return certificado || (outros && sk_X509_num(outros.get()) > 0); }
};

// Without a MAC nothing vouches for the password or the content, and OpenSSL
// would blame the password; the file is refused for what it lacks.
void exigirMac(PKCS12* p12)
{
    if (!PKCS12_mac_present(p12))
        throw CertificateException(Pkcs12Parser::mensagemSemMac());
}

// The national API signs and authenticates with RSA only; an EC key would
// import and then fail at the first emission.
void exigirRsa(EVP_PKEY* chave)
{
    if (EVP_PKEY_get_base_id(chave) != EVP_PKEY_RSA)
        throw CertificateException(Pkcs12Parser::mensagemChaveNaoRsa());
}

// How many private keys (shrouded or in clear) the file holds, in every part
// the password opens.
int contarChaves(PKCS12* p12, const char* senha)
{
    int chaves = 0;
    std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackDeleter> safes(PKCS12_unpack_authsafes(p12));
    for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        const int tipo = OBJ_obj2nid(p7->type);
        std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagStackDeleter> bags(
            tipo == NID_pkcs7_data        ? PKCS12_unpack_p7data(p7)
            : tipo == NID_pkcs7_encrypted ? PKCS12_unpack_p7encdata(p7, senha, -1)
                                          : nullptr);
        for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const int nid = PKCS12_SAFEBAG_get_nid(sk_PKCS12_SAFEBAG_value(bags.get(), j));
            if (nid == NID_keyBag || nid == NID_pkcs8ShroudedKeyBag)
                ++chaves;
        }
    }
    ERR_clear_error();
    return chaves;
}

// The key has no certificate: name the cause when the file holds another key.
void exigirCertificadoDaChave(const Conteudo& conteudo, const QString& semCertificado)
{
    if (conteudo.certificado)
        return;
    if (conteudo.chavesNoArquivo > 1)
        throw CertificateException(Pkcs12Parser::mensagemPrimeiraChaveSemCertificado());
    throw CertificateException(semCertificado);
}

// `senhaUtf8` as OpenSSL wants it: UTF-8, which PKCS12_parse turns into the
// BMPString of the key derivation.
Conteudo abrir(QByteArrayView bytes, const SecretBytes& senhaUtf8, const AppLogger& logger)
{
    OpenSslProviders::ensureLoaded();
    ERR_clear_error();

    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.constData());
    std::unique_ptr<PKCS12, Pkcs12Deleter> p12(d2i_PKCS12(nullptr, &cursor, bytes.size()));
    if (!p12)
        throw LeituraFalhou("arquivo não é um PKCS#12 DER: " + errosOpenSsl());
    logarAlgoritmos(p12.get(), logger);
    exigirMac(p12.get());
    verificarIteracoes(p12.get());

    // PKCS12_parse checks the MAC with the password before it decrypts
    // anything, then pairs the certificate whose public key matches the key.
    EVP_PKEY* chave = nullptr;
    X509* certificado = nullptr;
    STACK_OF(X509)* outros = nullptr;
    if (PKCS12_parse(p12.get(), senhaUtf8.cString(), &chave, &certificado, &outros) != 1)
        throw LeituraFalhou(errosOpenSsl());

    Conteudo conteudo;
    conteudo.chave.reset(chave);
    conteudo.certificado.reset(certificado);
    conteudo.outros.reset(outros);
    if (conteudo.chave && !conteudo.certificado)
        conteudo.chavesNoArquivo = contarChaves(p12.get(), senhaUtf8.cString());
    return conteudo;
}

QDateTime instante(const ASN1_TIME* tempo)
{
    struct tm partes = {};
    if (tempo == nullptr || ASN1_TIME_to_tm(tempo, &partes) != 1)
        throw LeituraFalhou("data de validade do certificado ilegível");
    const QDateTime utc(QDate(partes.tm_year + 1900, partes.tm_mon + 1, partes.tm_mday),
                        QTime(partes.tm_hour, partes.tm_min, partes.tm_sec), Qt::UTC);
    return utc.toLocalTime();
}

// The first commonName of the subject written as UTF8String or
// PrintableString; names in other string types do not count.
QString commonName(const X509* certificado)
{
    const X509_NAME* nome = X509_get_subject_name(certificado);
    for (int i = 0; nome && i < X509_NAME_entry_count(nome); ++i) {
        const X509_NAME_ENTRY* entrada = X509_NAME_get_entry(nome, i);
        if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entrada)) != NID_commonName)
            continue;
        const ASN1_STRING* valor = X509_NAME_ENTRY_get_data(entrada);
        const int tipo = ASN1_STRING_type(valor);
        if (tipo != V_ASN1_UTF8STRING && tipo != V_ASN1_PRINTABLESTRING)
            continue;
        const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(valor)),
                                                ASN1_STRING_length(valor));
        return texto.isEmpty() ? QStringLiteral("Desconhecido") : texto;
    }
    return QStringLiteral("Desconhecido");
}

CertificadoInfo info(const X509* certificado)
{
    return CertificadoInfo{commonName(certificado), instante(X509_get0_notBefore(certificado)),
                           instante(X509_get0_notAfter(certificado))};
}

// PKCS#1 RSAPrivateKey DER in Base64 lines of 64 characters between the
// "RSA PRIVATE KEY" markers, no line feed after the end marker. Every
// intermediate copy of the key is scrubbed.
SecretBytes pemPkcs1(EVP_PKEY* chave)
{
    if (EVP_PKEY_get_base_id(chave) != EVP_PKEY_RSA)
        throw LeituraFalhou("a chave privada não é RSA");

    unsigned char* der = nullptr;
    const int derLen = i2d_PrivateKey(chave, &der); // RSA: the type-specific form is PKCS#1
    if (derLen <= 0 || der == nullptr)
        throw LeituraFalhou("falha ao codificar a chave privada: " + errosOpenSsl());

    const qsizetype b64Len = 4 * ((static_cast<qsizetype>(derLen) + 2) / 3);
    QByteArray b64(b64Len + 1, Qt::Uninitialized);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, derLen);
    OPENSSL_clear_free(der, static_cast<size_t>(derLen));

    static constexpr char inicio[] = "-----BEGIN RSA PRIVATE KEY-----\n";
    static constexpr char fim[] = "-----END RSA PRIVATE KEY-----";
    const qsizetype linhas = (b64Len + 63) / 64;
    QByteArray pem;
    // Reserved up front so the appends never reallocate and leave stray copies.
    pem.reserve(qsizetype(sizeof inicio) + b64Len + linhas + qsizetype(sizeof fim));
    pem.append(inicio, qsizetype(sizeof inicio) - 1);
    for (qsizetype pos = 0; pos < b64Len; pos += 64) {
        pem.append(b64.constData() + pos, qMin<qsizetype>(64, b64Len - pos));
        pem.append('\n');
    }
    pem.append(fim, qsizetype(sizeof fim) - 1);
    OPENSSL_cleanse(b64.data(), static_cast<size_t>(b64.size()));
    SecretBytes segredo = SecretBytes::copiaDe(pem);
    OPENSSL_cleanse(pem.data(), static_cast<size_t>(pem.size())); // ours alone: never shared
    return segredo;
}

QByteArray derDe(const X509* certificado)
{
    const int len = i2d_X509(certificado, nullptr);
    if (len <= 0)
        throw LeituraFalhou("falha ao codificar o certificado: " + errosOpenSsl());
    QByteArray der(len, Qt::Uninitialized);
    auto* cursor = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(certificado, &cursor);
    return der;
}

} // namespace

Pkcs12Parser::Pkcs12Parser(const AppLogger& logger) : m_logger(logger) {}

QString Pkcs12Parser::mensagemFalhaLeitura()
{
    return QStringLiteral(
        "Falha ao ler o PKCS#12. Verifique se o arquivo é um certificado A1 válido (.pfx/.p12) e "
        "se a senha está correta.");
}
QString Pkcs12Parser::mensagemFalhaExtracao()
{
    return QStringLiteral("Falha ao extrair material criptográfico do PKCS#12.");
}
QString Pkcs12Parser::mensagemSemCertificado()
{
    return QStringLiteral("Nenhum certificado X.509 encontrado no PKCS#12.");
}
QString Pkcs12Parser::mensagemSemChave()
{
    return QStringLiteral("Chave privada não encontrada no PKCS#12.");
}
QString Pkcs12Parser::mensagemCertificadoAusente()
{
    return QStringLiteral("Certificado X.509 não encontrado no PKCS#12.");
}
QString Pkcs12Parser::mensagemChaveNaoRsa()
{
    return QStringLiteral("O certificado usa uma chave que não é RSA; o Sistema Nacional NFS-e exige RSA.");
}
QString Pkcs12Parser::mensagemSemMac()
{
    return QStringLiteral(
        "O arquivo PKCS#12 não tem o código de integridade (MAC), então não há como conferir "
        "a senha nem o conteúdo. Exporte o certificado A1 novamente com proteção de "
        "integridade.");
}
QString Pkcs12Parser::mensagemPrimeiraChaveSemCertificado()
{
    return QStringLiteral(
        "A primeira chave privada do PKCS#12 não tem certificado no arquivo, que traz mais de "
        "uma chave. Exporte o certificado A1 novamente só com a chave da empresa e o seu "
        "certificado.");
}

QString Pkcs12Parser::mensagemIteracoesExcessivas()
{
    return QStringLiteral(
        "O arquivo do certificado usa uma proteção por senha com um número de iterações muito "
        "acima do usado pelas autoridades certificadoras; ele não foi lido. Exporte o "
        "certificado A1 novamente a partir da sua origem.");
}

CertificadoInfo Pkcs12Parser::parse(const QByteArray& bytes, const QString& password) const
{
    m_logger.info(QStringLiteral("[Pkcs12Parser] parse: bytes=") + QString::number(bytes.size()));
    try {
        const Conteudo conteudo = abrir(bytes, SecretBytes::deUtf8(password), m_logger);
        if (!conteudo.temCertificado())
            throw CertificateException(mensagemSemCertificado());
        if (!conteudo.chave)
            throw CertificateException(mensagemSemChave());
        exigirCertificadoDaChave(conteudo, mensagemSemCertificado());
        exigirRsa(conteudo.chave.get());
        CertificadoInfo resultado = info(conteudo.certificado.get());
        m_logger.info(QStringLiteral("[Pkcs12Parser] certificado da chave encontrado (") +
                      QString::number(conteudo.outros ? sk_X509_num(conteudo.outros.get()) : 0) +
                      QStringLiteral(" outros certificados no arquivo)"));
        return resultado;
    } catch (const CertificateException& e) {
        m_logger.info(QStringLiteral("[Pkcs12Parser] ") + e.mensagem());
        throw;
    } catch (const std::exception& e) {
        const QString detalhe = QString::fromUtf8(e.what());
        m_logger.error(QStringLiteral("[Pkcs12Parser] falha ao ler o PKCS#12"), detalhe);
        throw CertificateException(mensagemFalhaLeitura(), std::nullopt, detalhe);
    }
}

KeyMaterial Pkcs12Parser::extrairKeyMaterial(const QByteArray& bytes, const QString& password) const
{
    return extrairKeyMaterial(QByteArrayView(bytes), SecretBytes::deUtf8(password));
}

KeyMaterial Pkcs12Parser::extrairKeyMaterial(QByteArrayView bytes, const SecretBytes& senhaUtf8) const
{
    m_logger.info(QStringLiteral("[Pkcs12Parser][KeyMat] extraindo: bytes=") + QString::number(bytes.size()));
    try {
        const Conteudo conteudo = abrir(bytes, senhaUtf8, m_logger);
        if (!conteudo.chave)
            throw CertificateException(mensagemSemChave());
        exigirCertificadoDaChave(conteudo, mensagemCertificadoAusente());
        exigirRsa(conteudo.chave.get());
        KeyMaterial material(pemPkcs1(conteudo.chave.get()), derDe(conteudo.certificado.get()));
        m_logger.info(QStringLiteral("[Pkcs12Parser][KeyMat] extração OK"));
        return material;
    } catch (const CertificateException& e) {
        m_logger.info(QStringLiteral("[Pkcs12Parser][KeyMat] ") + e.mensagem());
        throw;
    } catch (const std::exception& e) {
        const QString detalhe = QString::fromUtf8(e.what());
        m_logger.error(QStringLiteral("[Pkcs12Parser][KeyMat] falha ao extrair"), detalhe);
        throw CertificateException(mensagemFalhaExtracao(), std::nullopt, detalhe);
    }
}
