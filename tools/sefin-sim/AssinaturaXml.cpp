/*
 * Checks and produces enveloped XML signatures with xmlsec on top of libxml2 and OpenSSL.
 * verificar first finds the Signature beside the element, makes sure its single reference points
 * at that very element and takes the public key from the embedded certificate; then xmlsec
 * computes the digest and the value. assinar builds a template under the given parent, has xmlsec
 * fill it in and adds the certificate last. Both need inicializar to have run, register the Id
 * attributes before xmlsec resolves a reference, and take their failure detail from a thread-local
 * string that the error callback writes.
 */
#include "AssinaturaXml.h"

#include "XmlSim.h"

#include <QByteArray>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace {

// libxml2 text is unsigned char. This only changes the pointer type and copies nothing, so the
// source text must outlive the use of the result.
const xmlChar* xc(const char* texto)
{
    return reinterpret_cast<const xmlChar*>(texto);
}

// The reason of xmlsec's last complaint on this thread, for the answer's detail.
thread_local QString t_ultimoErro;

// xmlsec calls this for each error it reports, and a later report replaces an earlier one, so the
// text left is that of the outermost failure. The result reads "function: reason: message", with
// the parts that are null or empty left out.
void registrarErro(const char* /*arquivo*/, int /*linha*/, const char* funcao, const char* /*objeto*/,
                   const char* /*assunto*/, int motivo, const char* mensagem)
{
    QString texto = mensagem ? QString::fromUtf8(mensagem) : QString();
    // xmlsec keeps its reasons in a table ended by a null message, and a code is not an index into
    // it, so the entry is searched for by its code.
    for (xmlSecSize i = 0; i < XMLSEC_ERRORS_MAX_NUMBER && xmlSecErrorsGetMsg(i); ++i) {
        if (xmlSecErrorsGetCode(i) == motivo) {
            const QString motivoTexto = QString::fromUtf8(xmlSecErrorsGetMsg(i));
            texto = texto.isEmpty() ? motivoTexto : motivoTexto + QStringLiteral(": ") + texto;
            break;
        }
    }
    if (funcao)
        texto = QString::fromUtf8(funcao) + QStringLiteral(": ") + texto;
    t_ultimoErro = texto;
}

struct LiberaDSig
{
    void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
using ContextoDSig = std::unique_ptr<xmlSecDSigCtx, LiberaDSig>;

// A key for xmlsec over an OpenSSL key; the context that receives it owns it.
xmlSecKeyPtr chaveXmlSec(EVP_PKEY* chave)
{
    // xmlSecOpenSSLEvpKeyAdopt takes over one reference to the key. The extra one counted here is
    // the one it consumes, so the caller's own reference stays untouched.
    if (chave == nullptr || EVP_PKEY_up_ref(chave) != 1)
        return nullptr;
    xmlSecKeyDataPtr dados = xmlSecOpenSSLEvpKeyAdopt(chave);
    if (dados == nullptr) {
        // The adoption failed, so the extra reference is still ours and has to be given back here.
        EVP_PKEY_free(chave);
        return nullptr;
    }
    xmlSecKeyPtr key = xmlSecKeyCreate();
    if (key == nullptr || xmlSecKeySetValue(key, dados) < 0) {
        // Until xmlSecKeySetValue succeeds the data does not belong to the key, so the two are
        // destroyed separately. After success, destroying the key frees the data too.
        xmlSecKeyDataDestroy(dados);
        if (key)
            xmlSecKeyDestroy(key);
        return nullptr;
    }
    return key;
}

// The national layout's identifiers are attributes named Id; xmlsec resolves
// "#…" references only through registered ids.
void registrarIds(xmlDoc* doc)
{
    const xmlChar* nomes[] = {xc("Id"), nullptr};
    xmlSecAddIDs(doc, xmlDocGetRootElement(doc), nomes);
}

// Only the algorithms the national layout uses (and the C14N 1.0 forms that
// other issuers still send); anything else, XSLT above all, is refused.
bool restringirAlgoritmos(xmlSecDSigCtx* contexto)
{
    // An empty list means that xmlsec accepts whatever it knows; the first entry enabled turns it
    // into a list of the permitted ones. This list governs the canonicalization and signature
    // methods in SignedInfo, the next one the transforms and digest of a Reference.
    const xmlSecTransformId daAssinatura[] = {
        xmlSecTransformExclC14NId,  xmlSecTransformExclC14NWithCommentsId,
        xmlSecTransformInclC14NId,  xmlSecTransformInclC14NWithCommentsId,
        xmlSecTransformRsaSha256Id, xmlSecTransformRsaSha1Id};
    const xmlSecTransformId daReferencia[] = {xmlSecTransformEnvelopedId,
                                              xmlSecTransformExclC14NId,
                                              xmlSecTransformExclC14NWithCommentsId,
                                              xmlSecTransformInclC14NId,
                                              xmlSecTransformInclC14NWithCommentsId,
                                              xmlSecTransformSha256Id,
                                              xmlSecTransformSha1Id};
    for (const xmlSecTransformId id : daAssinatura)
        if (xmlSecDSigCtxEnableSignatureTransform(contexto, id) < 0)
            return false;
    for (const xmlSecTransformId id : daReferencia)
        if (xmlSecDSigCtxEnableReferenceTransform(contexto, id) < 0)
            return false;
    // Limits references to the document itself, so xmlsec does not open a file or a network
    // address named in a URI.
    contexto->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    return true;
}

// Result for the failed checks of verificar. The certificate stays null, so a caller gets no
// signer from a signature that does not hold.
AssinaturaXml::Verificacao invalida(QString detalhe)
{
    AssinaturaXml::Verificacao v;
    v.resultado = AssinaturaXml::Verificacao::Resultado::invalida;
    v.detalhe = std::move(detalhe);
    return v;
}

} // namespace

namespace AssinaturaXml {

// Repeated calls do the work once. If a step throws, the once_flag stays unset and the next call
// starts the initialization over.
void inicializar()
{
    static std::once_flag uma;
    std::call_once(uma, [] {
        xmlInitParser();
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
            xmlSecCryptoInit() < 0)
            throw std::runtime_error("xmlsec não inicializou");
        xmlSecErrorsSetCallback(&registrarErro);
        // One line per Base64 value and no line feeds between the signature's elements.
        xmlSecBase64SetDefaultLineSize(1 << 20);
        xmlSecSetDefaultLineFeed(xc(""));
    });
}

// Tells three outcomes apart: no Signature in the DSig namespace beside the element gives ausente,
// a check that fails gives invalida with its reason, and the rest gives valida with the signer's
// certificate.
Verificacao verificar(xmlDoc* doc, xmlNode* elemento)
{
    xmlNode* pai = elemento ? elemento->parent : nullptr;
    xmlNode* assinatura = XmlSim::filho(pai, "Signature");
    if (assinatura == nullptr || !XmlSim::noNamespace(assinatura, XmlSim::kNamespaceDsig)) {
        Verificacao v;
        v.resultado = Verificacao::Resultado::ausente;
        v.detalhe = QStringLiteral("Signature ausente.");
        return v;
    }

    const QString id = XmlSim::atributo(elemento, "Id");
    if (id.isEmpty())
        return invalida(QStringLiteral("O elemento assinado não tem Id."));
    // Has to come before xmlGetID and the verification, since both look the Id up in the
    // document's table of registered ids.
    registrarIds(doc);
    const QByteArray idUtf8 = id.toUtf8();
    xmlAttr* registrado = xmlGetID(doc, xc(idUtf8.constData()));
    // The Id must lead back to the element the caller is going to read. If another node with the
    // same Id answered, the digest would be computed over that node instead.
    if (registrado == nullptr || registrado->parent != elemento)
        return invalida(QStringLiteral("O Id ") + id + QStringLiteral(" não identifica um único elemento."));

    xmlNode* infoAssinada = XmlSim::filho(assinatura, "SignedInfo");
    // Counts the references and keeps the last URI. With exactly one allowed, that URI is the one
    // compared: for Id "DPS1" it must be "#DPS1". An absent SignedInfo leaves the count at 0 and
    // is refused by the same test.
    int referencias = 0;
    QString uri;
    for (xmlNode* no = infoAssinada ? infoAssinada->children : nullptr; no; no = no->next) {
        if (no->type == XML_ELEMENT_NODE && XmlSim::nomeLocal(no) == "Reference") {
            ++referencias;
            uri = XmlSim::atributo(no, "URI");
        }
    }
    if (referencias != 1 || uri != QLatin1Char('#') + id)
        return invalida(QStringLiteral("A assinatura deve ter uma única referência, a #") + id +
                        QLatin1Char('.'));

    // The Base64 text may be wrapped over several lines. simplified() turns each run of white
    // space into one space, and removing the spaces leaves a single unbroken string.
    const QByteArray der =
        QByteArray::fromBase64(XmlSim::textoEm(assinatura, {"KeyInfo", "X509Data", "X509Certificate"})
                                   .simplified()
                                   .remove(QLatin1Char(' '))
                                   .toLatin1());
    // d2i_X509 moves the pointer it is given past what it read, so it gets a copy and not the
    // array's own pointer. Empty or unreadable data gives a null certificate.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::shared_ptr<X509> certificado(d2i_X509(nullptr, &p, der.size()), X509_free);
    if (!certificado)
        return invalida(QStringLiteral("KeyInfo não traz o certificado X.509 do signatário."));

    ContextoDSig contexto(xmlSecDSigCtxCreate(nullptr));
    if (!contexto || !restringirAlgoritmos(contexto.get()))
        return invalida(QStringLiteral("Falha interna ao preparar a verificação."));
    // The context owns this key and frees it when it is destroyed, while the certificate keeps its
    // own reference to the public key.
    contexto->signKey = chaveXmlSec(X509_get0_pubkey(certificado.get()));
    if (contexto->signKey == nullptr)
        return invalida(QStringLiteral("A chave pública do certificado não pôde ser lida."));
    // Drops the text of an earlier call on this thread, which would otherwise be reported as the
    // reason for this one.
    t_ultimoErro.clear();
    // A negative return means the signature could not be processed. A wrong digest or value still
    // returns zero and shows only in the status, so both tests are needed.
    if (xmlSecDSigCtxVerify(contexto.get(), assinatura) < 0)
        return invalida(t_ultimoErro.isEmpty() ? QStringLiteral("Assinatura ilegível.") : t_ultimoErro);
    if (contexto->status != xmlSecDSigStatusSucceeded)
        return invalida(t_ultimoErro.isEmpty()
                            ? QStringLiteral("O valor da assinatura ou o resumo não confere.")
                            : t_ultimoErro);

    Verificacao v;
    v.resultado = Verificacao::Resultado::valida;
    v.certificado = std::move(certificado);
    return v;
}

// Works on the tree in place: the Signature becomes the last child of `pai`, and xmlsec writes the
// digest and the value into its empty nodes.
QString assinar(xmlDoc* doc, xmlNode* pai, xmlNode* elemento, EVP_PKEY* chave, X509* certificado)
{
    const QByteArray uri = (QStringLiteral("#") + XmlSim::atributo(elemento, "Id")).toUtf8();
    xmlNode* assinatura =
        xmlSecTmplSignatureCreate(doc, xmlSecTransformExclC14NId, xmlSecTransformRsaSha256Id, nullptr);
    if (assinatura == nullptr)
        return QStringLiteral("modelo de assinatura não criado");
    // The template joins the tree before signing because the enveloped transform and the "#Id"
    // lookup both work on the document the Signature belongs to.
    xmlAddChild(pai, assinatura);
    xmlNode* referencia = xmlSecTmplSignatureAddReference(assinatura, xmlSecTransformSha256Id, nullptr,
                                                          xc(uri.constData()), nullptr);
    // The order counts: the enveloped transform first takes the Signature out of the referenced
    // content, then exclusive C14N turns the rest into the bytes that are digested.
    if (referencia == nullptr || !xmlSecTmplReferenceAddTransform(referencia, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(referencia, xmlSecTransformExclC14NId))
        return QStringLiteral("referência da assinatura não criada");
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(assinatura, nullptr);
    if (keyInfo == nullptr)
        return QStringLiteral("KeyInfo não criado");
    registrarIds(doc);

    ContextoDSig contexto(xmlSecDSigCtxCreate(nullptr));
    if (!contexto)
        return QStringLiteral("contexto de assinatura não criado");
    contexto->signKey = chaveXmlSec(chave);
    if (contexto->signKey == nullptr)
        return QStringLiteral("chave de assinatura inválida");
    t_ultimoErro.clear();
    if (xmlSecDSigCtxSign(contexto.get(), assinatura) < 0)
        return QStringLiteral("falha ao assinar: ") + t_ultimoErro;

    // KeyInfo lies outside what is signed, so the certificate goes in afterwards.
    const int tamanho = i2d_X509(certificado, nullptr);
    // The first i2d_X509 call only measures the DER form; the second writes it into a buffer of
    // that size. It also advances its pointer, hence the separate p.
    if (tamanho <= 0)
        return QStringLiteral("certificado de assinatura ilegível");
    QByteArray der(tamanho, Qt::Uninitialized);
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(certificado, &p);
    xmlNode* dadosX509 = xmlSecTmplKeyInfoAddX509Data(keyInfo);
    xmlNode* noCertificado = dadosX509 ? xmlSecTmplX509DataAddCertificate(dadosX509) : nullptr;
    if (noCertificado == nullptr)
        return QStringLiteral("X509Certificate não criado");
    xmlNodeSetContent(noCertificado, xc(der.toBase64().constData()));
    return {};
}

} // namespace AssinaturaXml
