#include "core/errors/AppException.h"
#include "services/fiscal/PemKeyInfo.h"
#include "services/fiscal/XmlSigner.h"
#include "support/CertificateFactory.h"
#include "support/XmlSignatureVerifier.h"
#include "support/XsdValidator.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrent>
#include <functional>
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

const QString kMensagemDps = QStringLiteral("Falha ao assinar a DPS. Verifique o certificado digital.");
const QString kMensagemEvento =
    QStringLiteral("Falha ao assinar o pedido de evento. Verifique o certificado digital.");

const QString kIdDps = QStringLiteral("DPS355030821234567800019500001000000000000042");

// An unsigned DPS as the builder writes it: compact, escaped text, accents.
QString dpsSemAssinatura(const QString& descricao = QStringLiteral(
                             "Desenvolvimento de sistemas &lt;módulo fiscal&gt; &amp; manutenção"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<DPS versao=\"1.01\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"
                          "<infDPS Id=\"") +
           kIdDps +
           QStringLiteral(
               "\"><tpAmb>2</tpAmb><dhEmi>2026-03-14T10:22:05-03:00</dhEmi><verAplic>1.0.0</verAplic>"
               "<serie>00001</serie><nDPS>42</nDPS><dCompet>2026-03-01</dCompet><tpEmit>1</tpEmit>"
               "<finNFSe>0</finNFSe><cLocEmi>3550308</cLocEmi><prest><CNPJ>12345678000195</CNPJ>"
               "<regTrib><opSimpNac>3</opSimpNac><regApTribSN>1</regApTribSN><regEspTrib>0</regEspTrib>"
               "</regTrib></prest><toma><CNPJ>11222333000181</CNPJ><xNome>Cliente &amp; Filhos Ltda</xNome>"
               "<end><endNac><cMun>3550308</cMun><CEP>01310100</CEP></endNac><xLgr>Avenida Paulista</xLgr>"
               "<nro>1000</nro><xBairro>Bela Vista</xBairro></end></toma><serv><locPrest>"
               "<cLocPrestacao>3550308</cLocPrestacao></locPrest><cServ><cTribNac>010101</cTribNac>"
               "<cNBS>115021000</cNBS><xDescServ>") +
           descricao +
           QStringLiteral(
               "</xDescServ></cServ></serv><valores><vServPrest><vServ>1500.00</vServ></vServPrest>"
               "<trib><tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>1</tpRetISSQN></tribMun><tribFed/>"
               "<totTrib><pTotTribSN>6.00</pTotTribSN></totTrib></trib></valores></infDPS></DPS>");
}

const QString kChave = QStringLiteral("35503082212345678000195000000000000042603123456789");

QString eventoSemAssinatura(const QString& motivo = QStringLiteral("Valor do serviço digitado errado"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<pedRegEvento versao=\"1.00\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"
                          "<infPedReg Id=\"PRE") +
           kChave +
           QStringLiteral("101101\"><tpAmb>2</tpAmb><verAplic>1.0.0</verAplic>"
                          "<dhEvento>2026-03-15T09:00:00-03:00</dhEvento><CNPJAutor>12345678000195</"
                          "CNPJAutor><chNFSe>") +
           kChave +
           QStringLiteral(
               "</chNFSe><e101101><xDesc>Cancelamento de NFS-e</xDesc><cMotivo>9</cMotivo><xMotivo>") +
           motivo + QStringLiteral("</xMotivo></e101101></infPedReg></pedRegEvento>");
}

struct Signatario
{
    QByteArray chavePem;
    QByteArray certificadoDer;
    QList<QByteArray> confiaveis; // for xmlsec1 --verify
};

const Signatario& signatario()
{
    static const Signatario s = [] {
        const auto a1 = CertificateFactory::a1();
        return Signatario{a1.key.pkcs1Pem(), a1.cert.der(), {a1.ca.pem()}};
    }();
    return s;
}

struct DocLiberado
{
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocLiberado>;

Doc lerXml(const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    return Doc(
        xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8", XML_PARSE_NONET));
}

// Exclusive C14N (no comments) of the element with that local name, in the
// context of its ancestors, computed by libxml2 alone.
QByteArray canonico(xmlDoc* doc, const QString& nomeLocal)
{
    const QByteArray expressao =
        QStringLiteral("(//. | //@* | //namespace::*)[ancestor-or-self::*[local-name()='%1']]")
            .arg(nomeLocal)
            .toUtf8();
    xmlXPathContextPtr contexto = xmlXPathNewContext(doc);
    xmlXPathObjectPtr nos =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expressao.constData()), contexto);
    xmlChar* saida = nullptr;
    const int tamanho =
        xmlC14NDocDumpMemory(doc, nos->nodesetval, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, &saida);
    QByteArray resultado(reinterpret_cast<const char*>(saida), tamanho);
    xmlFree(saida);
    xmlXPathFreeObject(nos);
    xmlXPathFreeContext(contexto);
    return resultado;
}

QString entre(const QString& texto, const QString& abre, const QString& fecha)
{
    const qsizetype inicio = texto.indexOf(abre);
    const qsizetype fim = texto.indexOf(fecha, inicio + abre.size());
    if (inicio < 0 || fim < 0)
        return QString();
    return texto.mid(inicio + abre.size(), fim - inicio - abre.size());
}

bool verificaRsaSha256(const QByteArray& certificadoDer, const QByteArray& dados,
                       const QByteArray& assinatura)
{
    const auto* p = reinterpret_cast<const unsigned char*>(certificadoDer.constData());
    X509* cert = d2i_X509(nullptr, &p, certificadoDer.size());
    EVP_PKEY* publica = X509_get0_pubkey(cert);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, publica) == 1 &&
                    EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(assinatura.constData()),
                                     static_cast<size_t>(assinatura.size()),
                                     reinterpret_cast<const unsigned char*>(dados.constData()),
                                     static_cast<size_t>(dados.size())) == 1;
    EVP_MD_CTX_free(md);
    X509_free(cert);
    return ok;
}

// The exact signature the profile prescribes, around the given values.
QString assinaturaEsperada(const QString& id, const QString& digest, const QString& valor,
                           const QString& certificado)
{
    return QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                          "<CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
                          "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
                          "<Reference URI=\"#") +
           id +
           QStringLiteral(
               "\"><Transforms>"
               "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
               "<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></Transforms>"
               "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>") +
           digest + QStringLiteral("</DigestValue></Reference></SignedInfo><SignatureValue>") + valor +
           QStringLiteral("</SignatureValue><KeyInfo><X509Data><X509Certificate>") + certificado +
           QStringLiteral("</X509Certificate></X509Data></KeyInfo></Signature>");
}

struct Caso
{
    const char* nome;
    std::function<QString(const XmlSigner&, const Signatario&, const QString&)> assinar;
    QString documento;
    QString raiz;
    QString elementoAssinado;
    QString id;
    const XsdValidator& (*esquema)();
};

std::vector<Caso> casos()
{
    return {
        {"dps",
         [](const XmlSigner& s, const Signatario& a, const QString& x) {
             return s.sign(a.certificadoDer, a.chavePem, x);
         },
         dpsSemAssinatura(), QStringLiteral("DPS"), QStringLiteral("infDPS"), kIdDps, &XsdValidator::dps},
        {"evento",
         [](const XmlSigner& s, const Signatario& a, const QString& x) {
             return s.signEvento(a.certificadoDer, a.chavePem, x);
         },
         eventoSemAssinatura(), QStringLiteral("pedRegEvento"), QStringLiteral("infPedReg"),
         QStringLiteral("PRE") + kChave + QStringLiteral("101101"), &XsdValidator::pedRegEvento},
    };
}

} // namespace

// The signed text is the input with exactly the profile's signature appended as
// the last child of the root: digest and signature checked with libxml2's own
// C14N and OpenSSL, the whole with xmlsec1 and the official schema.
TEST(XmlSigner, AppendsExactlyTheProfilesSignatureAndItVerifies)
{
    const XmlSigner signer;
    const Signatario& a = signatario();
    for (const Caso& caso : casos()) {
        SCOPED_TRACE(caso.nome);
        const QString assinado = caso.assinar(signer, a, caso.documento);

        const QString fechamento = QStringLiteral("</") + caso.raiz + QLatin1Char('>');
        ASSERT_TRUE(caso.documento.endsWith(fechamento));
        const QString prefixo = caso.documento.chopped(fechamento.size());
        ASSERT_TRUE(assinado.startsWith(prefixo)) << qPrintable(assinado.left(400));

        Doc original = lerXml(caso.documento);
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(canonico(original.get(), caso.elementoAssinado),
                                                         QCryptographicHash::Sha256)
                                    .toBase64());
        const QString valor =
            entre(assinado, QStringLiteral("<SignatureValue>"), QStringLiteral("</SignatureValue>"));
        const QString certificado = QString::fromLatin1(a.certificadoDer.toBase64());
        EXPECT_EQ(assinado, prefixo + assinaturaEsperada(caso.id, digest, valor, certificado) + fechamento);

        // SignatureValue: RSA-SHA256 over the canonical SignedInfo where it stands.
        Doc doc = lerXml(assinado);
        const QByteArray assinatura = QByteArray::fromBase64(valor.toLatin1());
        EXPECT_EQ(assinatura.size(), 256); // a 2048-bit modulus
        EXPECT_TRUE(verificaRsaSha256(a.certificadoDer, canonico(doc.get(), QStringLiteral("SignedInfo")),
                                      assinatura));

        EXPECT_FALSE(assinado.contains(QLatin1Char('\n')));
        EXPECT_EQ(caso.esquema().report(assinado), "");
        const XmlSignatureCheck check =
            XmlSignatureVerifier::verify(assinado, a.confiaveis, caso.elementoAssinado);
        EXPECT_TRUE(check.ok()) << qPrintable(check.output);
    }
}

TEST(XmlSigner, SameDocumentAndKeyGiveTheSameSignatureAnOtherInstantAnother)
{
    const XmlSigner signer;
    const Signatario& a = signatario();
    const QString primeiro = signer.sign(a.certificadoDer, a.chavePem, dpsSemAssinatura());
    EXPECT_EQ(signer.sign(a.certificadoDer, a.chavePem, dpsSemAssinatura()), primeiro);

    QString outroInstante = dpsSemAssinatura();
    outroInstante.replace(QStringLiteral("10:22:05"), QStringLiteral("10:22:06"));
    const QString segundo = signer.sign(a.certificadoDer, a.chavePem, outroInstante);
    const auto digest = [](const QString& s) {
        return entre(s, QStringLiteral("<DigestValue>"), QStringLiteral("</DigestValue>"));
    };
    EXPECT_NE(digest(segundo), digest(primeiro));
    EXPECT_NE(entre(segundo, QStringLiteral("<SignatureValue>"), QStringLiteral("</SignatureValue>")),
              entre(primeiro, QStringLiteral("<SignatureValue>"), QStringLiteral("</SignatureValue>")));
}

// The declaration is written back only when the input carried one; line
// breaks inside text survive and no line break is added anywhere.
TEST(XmlSigner, KeepsTheInputsDeclarationAndText)
{
    const XmlSigner signer;
    const Signatario& a = signatario();
    const QString motivo =
        QStringLiteral("Serviço cancelado a pedido\ndo cliente: R&amp;D &lt;urgente&gt; \"já\"");
    const QString comDeclaracao =
        signer.signEvento(a.certificadoDer, a.chavePem, eventoSemAssinatura(motivo));
    EXPECT_TRUE(comDeclaracao.startsWith(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><pedRegEvento versao=\"1.00\" ")));
    EXPECT_TRUE(comDeclaracao.contains(QStringLiteral("<xMotivo>") + motivo + QStringLiteral("</xMotivo>")));
    EXPECT_EQ(comDeclaracao.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(XmlSignatureVerifier::verify(comDeclaracao, a.confiaveis, QStringLiteral("infPedReg")).ok());

    QString semDeclaracao = eventoSemAssinatura(motivo);
    semDeclaracao.remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(signer.signEvento(a.certificadoDer, a.chavePem, semDeclaracao)
                    .startsWith(QStringLiteral("<pedRegEvento versao=\"1.00\" ")));

    // Something after the root: the document is written again from the tree.
    const QString comComentario = signer.signEvento(a.certificadoDer, a.chavePem,
                                                    eventoSemAssinatura() + QStringLiteral("<!-- fim -->"));
    EXPECT_TRUE(
        comComentario.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><pedRegEvento ")));
    EXPECT_TRUE(comComentario.endsWith(QStringLiteral("</Signature></pedRegEvento>")));
    const XmlSignatureCheck check =
        XmlSignatureVerifier::verify(comComentario, a.confiaveis, QStringLiteral("infPedReg"));
    EXPECT_TRUE(check.ok()) << qPrintable(check.output);
}

// RSASSA-PKCS1-v1_5 values below 2^2040 start with a zero byte (about one in
// 256); the Base64 must still carry all 256 bytes.
TEST(XmlSigner, SignatureValueAlwaysHasTheModulusLength)
{
    const XmlSigner signer;
    const Signatario& a = signatario();
    bool viuZeroInicial = false;
    for (int i = 0; i < 5000 && !viuZeroInicial; ++i) {
        const QString assinado = signer.signEvento(a.certificadoDer, a.chavePem,
                                                   eventoSemAssinatura(QStringLiteral("Motivo %1").arg(i)));
        const QByteArray valor = QByteArray::fromBase64(
            entre(assinado, QStringLiteral("<SignatureValue>"), QStringLiteral("</SignatureValue>"))
                .toLatin1());
        ASSERT_EQ(valor.size(), 256) << i;
        if (valor.at(0) == '\0') {
            viuZeroInicial = true;
            const XmlSignatureCheck check =
                XmlSignatureVerifier::verify(assinado, a.confiaveis, QStringLiteral("infPedReg"));
            EXPECT_TRUE(check.ok()) << qPrintable(check.output);
        }
    }
    EXPECT_TRUE(viuZeroInicial) << "no signature with a leading zero byte in 5000 tries";
}

TEST(XmlSigner, SignsFromManyThreadsAtOnce)
{
    const XmlSigner signer;
    const Signatario& a = signatario();
    QList<int> numeros;
    for (int i = 0; i < 24; ++i)
        numeros.append(i);
    const auto assinar = [&](int i) {
        return signer.signEvento(a.certificadoDer, a.chavePem,
                                 eventoSemAssinatura(QStringLiteral("Motivo %1").arg(i)));
    };
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const QList<QString> paralelos =
        QtConcurrent::blockingMapped(&pool, numeros, std::function<QString(int)>(assinar));
    for (int i = 0; i < numeros.size(); ++i)
        EXPECT_EQ(paralelos[i], assinar(i)) << i;
}

TEST(PemKeyInfo, WritesTheCertificateOnOneLineWithOrWithoutPrefix)
{
    const QByteArray der(3000, '\x5a'); // Base64 longer than any default line
    const PemKeyInfo info(QByteArrayView("-----BEGIN RSA PRIVATE KEY-----"), der);
    const QString b64 = QString::fromLatin1(der.toBase64());
    EXPECT_EQ(info.getKeyInfo(QString()), QStringLiteral("<X509Data><X509Certificate>") + b64 +
                                              QStringLiteral("</X509Certificate></X509Data>"));
    EXPECT_EQ(info.getKeyInfo(QStringLiteral("ds")),
              QStringLiteral("<ds:X509Data><ds:X509Certificate>") + b64 +
                  QStringLiteral("</ds:X509Certificate></ds:X509Data>"));
    EXPECT_EQ(info.getKey(), QByteArrayView("-----BEGIN RSA PRIVATE KEY-----"));
}

namespace {

QByteArray pemDeChaveEc()
{
    EVP_PKEY* chave = EVP_EC_gen("P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, chave, nullptr, nullptr, 0, nullptr, nullptr);
    char* dados = nullptr;
    const long tamanho = BIO_get_mem_data(bio, &dados);
    QByteArray pem(dados, tamanho);
    BIO_free(bio);
    EVP_PKEY_free(chave);
    return pem;
}

QByteArray pemCifrado(const TestKey& chave)
{
    BIO* bio = BIO_new(BIO_s_mem());
    char senha[] = "segredo";
    PEM_write_bio_PrivateKey(bio, chave.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr, senha);
    char* dados = nullptr;
    const long tamanho = BIO_get_mem_data(bio, &dados);
    QByteArray pem(dados, tamanho);
    BIO_free(bio);
    return pem;
}

} // namespace

// Every failure is the operation's message with the technical reason beside
// it, and that reason never repeats key material.
TEST(XmlSigner, FailuresBecomeTheOperationsSefinException)
{
    const XmlSigner signer;
    const Signatario& a = signatario();
    const QByteArray outroCertificado = CertificateFactory::selfSigned(TestKey::shared(2)).der();
    QString semId = dpsSemAssinatura();
    semId.replace(QStringLiteral(" Id=\"") + kIdDps + QLatin1Char('"'), QString());
    QString comDtd = dpsSemAssinatura();
    comDtd.replace(QStringLiteral("?><DPS "), QStringLiteral("?><!DOCTYPE DPS [<!ENTITY x \"y\">]><DPS "));

    struct Falha
    {
        const char* nome;
        bool evento;
        QByteArray certificado;
        QByteArray chave;
        QString xml;
    };
    const std::vector<Falha> falhas{
        {"chave que não é PEM", false, a.certificadoDer, QByteArray("não é uma chave"), dpsSemAssinatura()},
        {"chave vazia", false, a.certificadoDer, QByteArray(), dpsSemAssinatura()},
        {"chave EC", false, a.certificadoDer, pemDeChaveEc(), dpsSemAssinatura()},
        {"PEM cifrado", false, a.certificadoDer, pemCifrado(TestKey::shared(0)), dpsSemAssinatura()},
        {"certificado de outra chave", false, outroCertificado, a.chavePem, dpsSemAssinatura()},
        {"certificado ilegível", false, QByteArray("xyz"), a.chavePem, dpsSemAssinatura()},
        {"evento entregue a sign", false, a.certificadoDer, a.chavePem, eventoSemAssinatura()},
        {"DPS entregue a signEvento", true, a.certificadoDer, a.chavePem, dpsSemAssinatura()},
        {"XML mal formado", false, a.certificadoDer, a.chavePem, dpsSemAssinatura().chopped(3)},
        {"documento vazio", true, a.certificadoDer, a.chavePem, QString()},
        {"infDPS sem Id", false, a.certificadoDer, a.chavePem, semId},
        {"DTD", false, a.certificadoDer, a.chavePem, comDtd},
    };
    for (const Falha& f : falhas) {
        SCOPED_TRACE(f.nome);
        try {
            if (f.evento)
                signer.signEvento(f.certificado, f.chave, f.xml);
            else
                signer.sign(f.certificado, f.chave, f.xml);
            ADD_FAILURE() << "signed anyway";
        } catch (const SefinException& e) {
            EXPECT_EQ(e.mensagem(), f.evento ? kMensagemEvento : kMensagemDps);
            ASSERT_TRUE(e.detalheTecnico().has_value());
            EXPECT_FALSE(e.detalheTecnico()->isEmpty());
            EXPECT_FALSE(e.detalheTecnico()->contains(QStringLiteral("PRIVATE KEY")));
            EXPECT_FALSE(e.detalheTecnico()->contains(QString::fromLatin1(a.chavePem.mid(40, 30))));
        }
    }
}
