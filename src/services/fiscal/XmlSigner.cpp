/*
 * Signs an XML text and returns it with the signature inside. The key and certificate are first
 * checked against each other, then the text is parsed into a libxml2 tree, a signature template is
 * hung on the root, xmlsec fills in the digests and the signature value, and the result is spliced
 * back into the input text. sign and signEvento pick the XPaths and the failure message; _assinar
 * runs the steps in order. Helpers give up by throwing FalhaInterna, which _assinar turns into
 * SefinException. Signings share the one-time library setup, while the first xmlsec error is kept
 * per thread.
 */
#include "services/fiscal/XmlSigner.h"

#include "core/errors/AppException.h"
#include "services/fiscal/PemKeyInfo.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <memory>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <vector>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace {

// Wide enough that no Base64 text of a signature ever wraps.
constexpr int kBase64SemQuebra = 1 << 24;

// Only a cast: the result points at the caller's bytes and lives no longer than they do.
const xmlChar* xc(const char* texto)
{
    return reinterpret_cast<const xmlChar*>(texto);
}

// Copies the text, so the caller still owns and frees the libxml2 string. Null gives a null
// QString.
QString deXml(const xmlChar* texto)
{
    return texto ? QString::fromUtf8(reinterpret_cast<const char*>(texto)) : QString();
}

// The reason a signing failed, in technical terms; it becomes detalheTecnico.
// Never carries key or certificate bytes.
struct FalhaInterna
{
    QString detalhe;
};

// Being [[noreturn]], it can end a function that must return a value, as in identificar. The
// thrown type does not derive from std::exception, so a handler for that alone would miss it.
[[noreturn]] void falhar(QString detalhe)
{
    throw FalhaInterna{std::move(detalhe)};
}

// xmlsec reports through one process-wide callback; each thread keeps the
// first report of its current signing (later reports are consequences of it).
thread_local QString t_erroXmlSec;

void registrarErroXmlSec(const char* /*file*/, int /*line*/, const char* func, const char* errorObject,
                         const char* errorSubject, int reason, const char* msg)
{
    if (!t_erroXmlSec.isEmpty())
        return;
    const auto texto = [](const char* s) { return s ? QString::fromUtf8(s) : QStringLiteral("?"); };
    const char* motivo = nullptr;
    // xmlsec passes just a numeric reason, so its text is looked up in the library's own table,
    // which is walked until the code matches or the messages run out. A reason that is not found
    // is shown as "?".
    for (xmlSecSize i = 0; i < XMLSEC_ERRORS_MAX_NUMBER && xmlSecErrorsGetMsg(i); ++i) {
        if (xmlSecErrorsGetCode(i) == reason) {
            motivo = xmlSecErrorsGetMsg(i);
            break;
        }
    }
    t_erroXmlSec = QStringLiteral("xmlsec: ") + texto(func) + QStringLiteral(" [") + texto(errorObject) +
                   QLatin1Char('/') + texto(errorSubject) + QStringLiteral("] ") + texto(motivo) +
                   (msg ? QStringLiteral(": ") + QString::fromUtf8(msg) : QString());
}

// Adds the recorded xmlsec report in parentheses to the step that failed, or returns the step
// alone if nothing was recorded. It must run on the thread that signed, because the record is
// thread-local.
QString detalheXmlSec(const QString& etapa)
{
    return t_erroXmlSec.isEmpty() ? etapa : etapa + QStringLiteral(" (") + t_erroXmlSec + QLatin1Char(')');
}

QString erroOpenSsl()
{
    // Takes the oldest queued error, which is nearest to the cause, and drops the rest so that
    // they cannot be blamed on a later call. The text starts with a space so that it can be
    // appended to a message; with no error queued it is empty.
    const unsigned long codigo = ERR_get_error();
    ERR_clear_error();
    if (codigo == 0)
        return QString();
    char texto[256];
    ERR_error_string_n(codigo, texto, sizeof texto);
    return QStringLiteral(" (") + QString::fromUtf8(texto) + QLatin1Char(')');
}

// xmlsec and its OpenSSL backend are set up once for the whole process; after
// that every signing works on its own document and context, so signings may
// run on several threads at once.
void garantirXmlSec()
{
    static std::once_flag uma;
    static bool pronto = false;
    // A failed setup returns normally from the lambda, so call_once counts it as done and does not
    // try again: pronto stays false and each later signing fails at once. The order matters, as
    // the crypto backend needs libxml2 and the xmlsec core to be up first.
    std::call_once(uma, [] {
        xmlInitParser();
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1)
            return;
        if (xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            return;
        // Installed after the initialization steps, so a setup failure is reported with the fixed
        // text below and not through t_erroXmlSec.
        xmlSecErrorsSetCallback(&registrarErroXmlSec);
        // Templates and Base64 texts come out compact: no line feeds between
        // the signature's elements and no wrapped digests.
        xmlSecSetDefaultLineFeed(xc(""));
        xmlSecBase64SetDefaultLineSize(kBase64SemQuebra);
        pronto = true;
    });
    if (!pronto)
        falhar(QStringLiteral("a biblioteca xmlsec não pôde ser inicializada"));
}

// These deleters let unique_ptr own the C objects, so that a throw from falhar at any step still
// frees what was already acquired. unique_ptr does not call its deleter on null, so failed
// allocations need no special case.
struct LiberaBio
{
    void operator()(BIO* b) const { BIO_free(b); }
};
struct LiberaChave
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberaX509
{
    void operator()(X509* c) const { X509_free(c); }
};
struct LiberaParser
{
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct LiberaDoc
{
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct LiberaXPathCtx
{
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct LiberaXPathObj
{
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
struct LiberaDSig
{
    void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
struct LiberaBuffer
{
    void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};
struct LiberaXmlChar
{
    // xmlChar texts come from libxml2's allocator and must go back through xmlFree, not delete or
    // free.
    void operator()(xmlChar* t) const { xmlFree(t); }
};

// An encrypted PEM must fail instead of prompting for a passphrase.
int semSenha(char* /*buf*/, int /*size*/, int /*rwflag*/, void* /*u*/)
{
    return -1;
}

// Returns an owned RSA key or throws. The caller's bytes must stay alive during the call, because
// the BIO only points at them.
std::unique_ptr<EVP_PKEY, LiberaChave> lerChavePrivada(QByteArrayView pem)
{
    if (pem.isEmpty())
        falhar(QStringLiteral("a chave privada está vazia"));
    // The BIO reads the caller's bytes in place: no copy of the key to scrub.
    std::unique_ptr<BIO, LiberaBio> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        falhar(QStringLiteral("sem memória para ler a chave privada"));
    // Errors left over from earlier OpenSSL calls on this thread would otherwise be reported as
    // the reason for this one.
    ERR_clear_error();
    std::unique_ptr<EVP_PKEY, LiberaChave> chave(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, &semSenha, nullptr));
    if (!chave)
        falhar(QStringLiteral("a chave privada não é um PEM legível") + erroOpenSsl());
    // The template names RSA-SHA256 as its signature method, so a key of another type, such as EC,
    // is turned away here with a clear reason instead of failing later inside xmlsec.
    if (EVP_PKEY_is_a(chave.get(), "RSA") != 1)
        falhar(QStringLiteral("a chave privada não é RSA; só RSA-SHA256 é aceito"));
    return chave;
}

// Makes sure the certificate that goes into KeyInfo belongs to the signing key. With a mismatched
// pair the signature would still be computed, but nobody could verify it with the certificate sent
// along.
void conferirCertificado(const QByteArray& der, EVP_PKEY* chave)
{
    const auto* inicio = reinterpret_cast<const unsigned char*>(der.constData());
    const unsigned char* p = inicio;
    ERR_clear_error();
    // d2i_X509 moves p past the bytes it consumed, so p must end exactly at the end of the input.
    // This rejects a valid certificate followed by extra bytes; in that case the OpenSSL queue may
    // be empty and the detail has no suffix.
    std::unique_ptr<X509, LiberaX509> certificado(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!certificado || p != inicio + der.size())
        falhar(QStringLiteral("o certificado não é um X.509 em DER") + erroOpenSsl());
    if (X509_check_private_key(certificado.get(), chave) != 1)
        falhar(QStringLiteral("o certificado não corresponde à chave privada") + erroOpenSsl());
}

// Returns a parsed document that has a root element and no DTD. Blank text nodes are kept, because
// white space inside the signed element is part of what gets digested.
std::unique_ptr<xmlDoc, LiberaDoc> lerDocumento(const QByteArray& texto)
{
    std::unique_ptr<xmlParserCtxt, LiberaParser> contexto(xmlNewParserCtxt());
    if (!contexto)
        falhar(QStringLiteral("sem memória para ler o documento"));
    // No network, no entity substitution, no DTD loading.
    const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The text reaches this point already converted from QString to UTF-8, so the encoding is
    // forced and whatever the XML declaration states is overridden.
    std::unique_ptr<xmlDoc, LiberaDoc> doc(xmlCtxtReadMemory(
        contexto.get(), texto.constData(), static_cast<int>(texto.size()), nullptr, "UTF-8", opcoes));
    if (!doc) {
        // Parser messages are kept off stderr by the options above and are read from the context
        // instead. libxml2 ends them with a line feed, hence the trimming.
        const xmlError* erro = xmlCtxtGetLastError(contexto.get());
        falhar(QStringLiteral("o documento não é XML bem formado") +
               (erro && erro->message ? QStringLiteral(": ") + QString::fromUtf8(erro->message).trimmed()
                                      : QString()));
    }
    if (doc->intSubset || doc->extSubset)
        falhar(QStringLiteral("o documento declara uma DTD, o que não é aceito"));
    if (!xmlDocGetRootElement(doc.get()))
        falhar(QStringLiteral("o documento não tem elemento raiz"));
    return doc;
}

// Returns the elements matching an XPath and never an empty list, so callers may use front()
// directly. The nodes belong to doc and are valid only while it lives; freeing the XPath result
// leaves them alone.
std::vector<xmlNodePtr> localizar(xmlDocPtr doc, const char* caminho)
{
    std::unique_ptr<xmlXPathContext, LiberaXPathCtx> contexto(xmlXPathNewContext(doc));
    if (!contexto)
        falhar(QStringLiteral("sem memória para localizar elementos"));
    std::unique_ptr<xmlXPathObject, LiberaXPathObj> resultado(
        xmlXPathEvalExpression(xc(caminho), contexto.get()));
    std::vector<xmlNodePtr> nos;
    // An expression that cannot be evaluated gives a null result and ends in the same failure as
    // one that matches nothing.
    if (resultado && resultado->type == XPATH_NODESET && resultado->nodesetval) {
        for (int i = 0; i < resultado->nodesetval->nodeNr; ++i) {
            xmlNodePtr no = resultado->nodesetval->nodeTab[i];
            if (no && no->type == XML_ELEMENT_NODE)
                nos.push_back(no);
        }
    }
    if (nos.empty())
        falhar(QStringLiteral("nenhum elemento corresponde a ") + QString::fromUtf8(caminho));
    return nos;
}

// The element's Id, ID or id attribute, in that order; registered as an XML
// ID so that the reference "#…" resolves to it.
QString identificar(xmlDocPtr doc, xmlNodePtr elemento)
{
    for (const char* nome : {"Id", "ID", "id"}) {
        std::unique_ptr<xmlChar, LiberaXmlChar> valor(xmlGetNoNsProp(elemento, xc(nome)));
        // An empty attribute counts as absent, and the next spelling is tried.
        if (valor && valor.get()[0] != '\0') {
            const xmlChar* atributos[] = {xc(nome), nullptr};
            // Without a DTD libxml2 treats Id as an ordinary attribute, so a "#…" reference would
            // find nothing when xmlsec computes the digest. The name list must end in null.
            xmlSecAddIDs(doc, elemento, atributos);
            return deXml(valor.get());
        }
    }
    falhar(QStringLiteral("o elemento ") + deXml(elemento->name) + QStringLiteral(" não tem atributo Id"));
}

// RSA signatures are as long as the modulus; a shorter value (leading zero
// bytes dropped somewhere) is padded back, and the text is written on one line.
void normalizarValorDaAssinatura(xmlNodePtr assinatura, int bytesDoModulo)
{
    xmlNodePtr no = xmlSecFindChild(assinatura, xmlSecNodeSignatureValue, xmlSecDSigNs);
    if (!no)
        falhar(QStringLiteral("SignatureValue ausente após a assinatura"));
    std::unique_ptr<xmlChar, LiberaXmlChar> conteudo(xmlNodeGetContent(no));
    QByteArray base64 = conteudo ? QByteArray(reinterpret_cast<const char*>(conteudo.get())) : QByteArray();
    // Line breaks and spaces are legal in XML Base64 but would make the strict decoding below
    // fail.
    base64.replace('\n', QByteArray()).replace('\r', QByteArray()).replace(' ', QByteArray());
    const auto decodificado = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decodificado || decodificado.decoded.isEmpty() || decodificado.decoded.size() > bytesDoModulo)
        falhar(QStringLiteral("SignatureValue inesperado"));
    QByteArray valor = decodificado.decoded;
    // For a 2048-bit key the modulus has 256 bytes: a decoded value of 255 bytes gets one zero
    // byte in front, which leaves the number unchanged, and encodes to 344 characters. A value
    // longer than the modulus was already refused above.
    if (valor.size() < bytesDoModulo)
        valor.prepend(QByteArray(bytesDoModulo - valor.size(), '\0'));
    const QByteArray compacto = valor.toBase64();
    // Rewriting this text does not disturb the signature, which covers SignedInfo only.
    // xmlNodeSetContent expects escaped text, and the Base64 alphabet has nothing to escape.
    xmlNodeSetContent(no, xc(compacto.constData()));
}

void acrescentarKeyInfo(xmlNodePtr assinatura, const PemKeyInfo& keyInfo)
{
    // Reusing the signature's namespace keeps KeyInfo in the same vocabulary without declaring it
    // again.
    xmlNodePtr no = xmlNewChild(assinatura, assinatura->ns, xc("KeyInfo"), nullptr);
    if (!no)
        falhar(QStringLiteral("sem memória para KeyInfo"));
    const QByteArray conteudo = keyInfo.getKeyInfo(QString()).toUtf8();
    xmlNodePtr filhos = nullptr;
    // Parsing in the context of the new node lets the fragment inherit the namespaces in scope
    // there, so unprefixed elements join the signature's default namespace. The parsed nodes stay
    // unattached, and ours to free, until xmlAddChildList links them.
    const xmlParserErrors resultado =
        xmlParseInNodeContext(no, conteudo.constData(), static_cast<int>(conteudo.size()),
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING, &filhos);
    if (resultado != XML_ERR_OK || !filhos) {
        xmlFreeNodeList(filhos);
        falhar(QStringLiteral("KeyInfo não pôde ser montado"));
    }
    xmlAddChildList(no, filhos);
}

// Always states UTF-8, whatever encoding the input declared. libxml2 keeps standalone as 1 or 0
// when it was stated and as a negative number otherwise, in which case it is left out.
QString declaracaoXml(xmlDocPtr doc)
{
    QString declaracao = QStringLiteral("<?xml version=\"") +
                         (doc->version ? deXml(doc->version) : QStringLiteral("1.0")) +
                         QStringLiteral("\" encoding=\"UTF-8\"");
    if (doc->standalone == 1)
        declaracao += QStringLiteral(" standalone=\"yes\"");
    else if (doc->standalone == 0)
        declaracao += QStringLiteral(" standalone=\"no\"");
    return declaracao + QStringLiteral("?>");
}

QString escrever(xmlDocPtr doc, xmlNodePtr no)
{
    std::unique_ptr<xmlBuffer, LiberaBuffer> buffer(xmlBufferCreate());
    if (!buffer)
        falhar(QStringLiteral("sem memória para escrever o documento"));
    // The node alone, unindented: dumping the whole document would add line
    // feeds around the root.
    if (xmlNodeDump(buffer.get(), doc, no, 0, 0) < 0)
        falhar(QStringLiteral("o documento assinado não pôde ser escrito"));
    return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                             static_cast<qsizetype>(xmlBufferLength(buffer.get())));
}

// The signed text. The signature is the only change to the tree and it is the
// root's last child, so it is written into the input text just before the
// root's end tag: everything else stays byte for byte as the input had it
// (declaration, attribute order — libxml2 would put xmlns before versao —,
// escapes). Should anything but white space follow the root, the whole
// document is written again instead.
QString documentoAssinado(const QString& entrada, xmlDocPtr doc, xmlNodePtr raiz, xmlNodePtr assinatura)
{
    // The end tag in the text carries the prefix, so it has to be part of the search: a root DPS
    // with prefix n is looked for as "</n:DPS".
    const QString nomeDaRaiz = raiz->ns && raiz->ns->prefix
                                   ? deXml(raiz->ns->prefix) + QLatin1Char(':') + deXml(raiz->name)
                                   : deXml(raiz->name);
    const QString etiquetaFinal = QStringLiteral("</") + nomeDaRaiz;
    // The last match is the root's end tag only if ">" and then nothing but white space follow,
    // which the checks below confirm. "</DPS >" passes. A trailing comment that contains "</DPS>"
    // does not, since "-->" comes after it, and the tree is written out instead.
    const qsizetype inicio = entrada.lastIndexOf(etiquetaFinal);
    if (inicio >= 0) {
        qsizetype i = inicio + etiquetaFinal.size();
        while (i < entrada.size() && entrada.at(i).isSpace())
            ++i;
        if (i < entrada.size() && entrada.at(i) == QLatin1Char('>') &&
            QStringView(entrada).mid(i + 1).trimmed().isEmpty())
            return entrada.left(inicio) + escrever(doc, assinatura) + entrada.mid(inicio);
    }
    QStringView semBom(entrada);
    if (semBom.startsWith(QChar(0xFEFF)))
        semBom = semBom.mid(1);
    // A declaration is written only if the input had one. A leading byte-order mark is skipped for
    // this test, as it would hide the "<?xml".
    const bool comDeclaracao = semBom.startsWith(QLatin1String("<?xml"));
    return (comDeclaracao ? declaracaoXml(doc) : QString()) + escrever(doc, raiz);
}

} // namespace

QString XmlSigner::sign(const QByteArray& certificateDer, const QByteArray& privateKeyPem,
                        const QString& xml) const
{
    // local-name() matches with or without a namespace prefix. The paths start at the root, so a
    // document of another kind matches nothing and ends in this target's failure message.
    static const Alvo dps{"/*[local-name()='DPS']/*[local-name()='infDPS']", "/*[local-name()='DPS']",
                          "Falha ao assinar a DPS. Verifique o certificado digital."};
    return _assinar(dps, certificateDer, privateKeyPem, xml);
}

QString XmlSigner::signEvento(const QByteArray& certificateDer, const QByteArray& privateKeyPem,
                              const QString& xml) const
{
    // Same signing as for a DPS, with only the paths and the message changed.
    static const Alvo evento{"/*[local-name()='pedRegEvento']/*[local-name()='infPedReg']",
                             "/*[local-name()='pedRegEvento']",
                             "Falha ao assinar o pedido de evento. Verifique o certificado digital."};
    return _assinar(evento, certificateDer, privateKeyPem, xml);
}

QString XmlSigner::_assinar(const Alvo& alvo, const QByteArray& certificateDer,
                            const QByteArray& privateKeyPem, const QString& xml) const
{
    try {
        garantirXmlSec();
        // Removes what an earlier signing on this thread left behind; since only the first report
        // is kept, a stale one would hide the new one.
        t_erroXmlSec.clear();

        const PemKeyInfo keyInfo(privateKeyPem, certificateDer);
        auto chave = lerChavePrivada(keyInfo.getKey());
        conferirCertificado(certificateDer, chave.get());
        // The modulus length in bytes, for example 256 for a 2048-bit key. It has to be read now,
        // because chave gives up the key before signing.
        const int bytesDoModulo = EVP_PKEY_get_size(chave.get());

        auto doc = lerDocumento(xml.toUtf8());

        const std::vector<xmlNodePtr> assinados = localizar(doc.get(), alvo.elementoAssinado);
        xmlNodePtr pai = localizar(doc.get(), alvo.paiDaAssinatura).front();
        // documentoAssinado inserts the signature before the root's end tag, so any other parent
        // would make the text differ from the tree that was signed.
        if (pai != xmlDocGetRootElement(doc.get()))
            falhar(QStringLiteral("a assinatura só pode ser posta na raiz do documento"));

        xmlNodePtr assinatura = xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformExclC14NId,
                                                          xmlSecTransformRsaSha256Id, nullptr);
        if (!assinatura)
            falhar(detalheXmlSec(QStringLiteral("o modelo da assinatura não pôde ser criado")));
        // Once added, the signature belongs to doc and is freed with it. Until then it has no
        // owner, so a failed add must free it by hand.
        if (!xmlAddChild(pai, assinatura)) {
            xmlFreeNode(assinatura);
            falhar(QStringLiteral("a assinatura não pôde ser posta no documento"));
        }
        for (xmlNodePtr elemento : assinados) {
            const QByteArray uri = (QLatin1Char('#') + identificar(doc.get(), elemento)).toUtf8();
            xmlNodePtr referencia = xmlSecTmplSignatureAddReference(assinatura, xmlSecTransformSha256Id,
                                                                    nullptr, xc(uri.constData()), nullptr);
            // The order of the transforms counts: the enveloped one removes the signature from the
            // node set, and canonicalization then turns the remaining nodes into the bytes to
            // hash.
            if (!referencia || !xmlSecTmplReferenceAddTransform(referencia, xmlSecTransformEnvelopedId) ||
                !xmlSecTmplReferenceAddTransform(referencia, xmlSecTransformExclC14NId))
                falhar(detalheXmlSec(QStringLiteral("a referência não pôde ser criada")));
        }

        // No keys manager is passed, since the key is set on the context directly. The context is
        // declared after doc and so is destroyed before the tree it works on.
        std::unique_ptr<xmlSecDSigCtx, LiberaDSig> contexto(xmlSecDSigCtxCreate(nullptr));
        if (!contexto)
            falhar(detalheXmlSec(QStringLiteral("o contexto de assinatura não pôde ser criado")));
        contexto->signKey = xmlSecKeyCreate(); // owned by the context from here on
        if (!contexto->signKey)
            falhar(detalheXmlSec(QStringLiteral("a chave não pôde ser preparada")));
        // If adoption fails, the key still belongs to chave and is freed there. Releasing it
        // before the null check would leak it, and not releasing it after a success would free it
        // twice.
        xmlSecKeyDataPtr dadosDaChave = xmlSecOpenSSLEvpKeyAdopt(chave.get());
        if (!dadosDaChave)
            falhar(detalheXmlSec(QStringLiteral("a chave não pôde ser preparada")));
        chave.release(); // adopted by dadosDaChave
        // The key data belongs to signKey only if this succeeds, so a failure has to destroy it
        // here.
        if (xmlSecKeySetValue(contexto->signKey, dadosDaChave) < 0) {
            xmlSecKeyDataDestroy(dadosDaChave);
            falhar(detalheXmlSec(QStringLiteral("a chave não pôde ser preparada")));
        }

        // The call can return without an error and still leave the signature unfinished, so the
        // status is checked as well.
        if (xmlSecDSigCtxSign(contexto.get(), assinatura) < 0 ||
            contexto->status != xmlSecDSigStatusSucceeded)
            falhar(detalheXmlSec(QStringLiteral("o cálculo da assinatura falhou")));

        // Both steps come after signing and change only parts of Signature outside SignedInfo, so
        // digests and signature value still hold. They must come before the text is written.
        normalizarValorDaAssinatura(assinatura, bytesDoModulo);
        acrescentarKeyInfo(assinatura, keyInfo);
        return documentoAssinado(xml, doc.get(), pai, assinatura);
    } catch (const FalhaInterna& falha) {
        throw SefinException(QString::fromUtf8(alvo.mensagemFalha), std::nullopt, falha.detalhe);
    } catch (const std::exception& erro) {
        throw SefinException(QString::fromUtf8(alvo.mensagemFalha), std::nullopt,
                             QString::fromUtf8(erro.what()));
    }
}
