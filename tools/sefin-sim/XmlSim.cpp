/*
 * Wraps libxml2 for parsing, walking, extending, writing and validating XML. ler() hands over an
 * owned document, while the nodes found in it are borrowed and die with it. The reading helpers
 * accept null, so a long path needs one check at its end. Schemas are compiled apart from any
 * document and then applied to a parsed one.
 */
#include "XmlSim.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <stdexcept>

namespace {

const xmlChar* xc(const char* texto)
{
    return reinterpret_cast<const xmlChar*>(texto);
}

QString qs(const xmlChar* texto)
{
    return texto ? QString::fromUtf8(reinterpret_cast<const char*>(texto)) : QString();
}

void juntarErro(void* destino, xmlErrorPtr erro)
{
    if (erro == nullptr || erro->message == nullptr)
        return;
    QString linha = QString::fromUtf8(erro->message).trimmed();
    if (erro->line > 0)
        linha = QStringLiteral("linha ") + QString::number(erro->line) + QStringLiteral(": ") + linha;
    static_cast<QStringList*>(destino)->append(linha);
}

} // namespace

namespace XmlSim {

void LiberaDocumento::operator()(xmlDoc* doc) const
{
    xmlFreeDoc(doc);
}

Leitura ler(const QByteArray& xml)
{
    Leitura leitura;
    xmlParserCtxtPtr contexto = xmlNewParserCtxt();
    if (contexto == nullptr) {
        leitura.erro = QStringLiteral("sem memória para ler o XML");
        return leitura;
    }
    // NOERROR and NOWARNING only stop libxml2 from printing; the error stays in the context for
    // the lookup below.
    leitura.doc.reset(xmlCtxtReadMemory(contexto, xml.constData(), static_cast<int>(xml.size()), nullptr,
                                        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!leitura.doc) {
        // The error belongs to the context, so its text is copied before the context is freed.
        const xmlError* erro = xmlCtxtGetLastError(contexto);
        leitura.erro = erro && erro->message ? QString::fromUtf8(erro->message).trimmed()
                                             : QStringLiteral("XML malformado");
    }
    xmlFreeParserCtxt(contexto);
    return leitura;
}

QByteArray serializar(xmlDoc* doc)
{
    xmlChar* texto = nullptr;
    int tamanho = 0;
    xmlDocDumpFormatMemoryEnc(doc, &texto, &tamanho, "UTF-8", 0);
    QByteArray saida(reinterpret_cast<const char*>(texto), tamanho);
    xmlFree(texto);
    return saida;
}

xmlNode* raiz(xmlDoc* doc)
{
    return doc ? xmlDocGetRootElement(doc) : nullptr;
}

// The view points into the node's own name and must not outlive the node.
std::string_view nomeLocal(const xmlNode* no)
{
    return no && no->name ? std::string_view(reinterpret_cast<const char*>(no->name)) : std::string_view();
}

// Compares the namespace URI, so the prefix a document chose makes no difference.
bool noNamespace(const xmlNode* no, const char* ns)
{
    return no && no->ns && no->ns->href && xmlStrEqual(no->ns->href, xc(ns));
}

xmlNode* filho(const xmlNode* pai, std::string_view nome)
{
    if (pai == nullptr)
        return nullptr;
    // Direct children only. libxml2 names text nodes "text", so without the type check they could
    // match an element of that name.
    for (xmlNode* no = pai->children; no; no = no->next)
        if (no->type == XML_ELEMENT_NODE && nomeLocal(no) == nome)
            return no;
    return nullptr;
}

// A missing step turns `atual` null and filho() passes the null along; an empty list returns `de`
// itself.
xmlNode* caminho(const xmlNode* de, std::initializer_list<std::string_view> nomes)
{
    const xmlNode* atual = de;
    for (const std::string_view nome : nomes)
        atual = filho(atual, nome);
    return const_cast<xmlNode*>(atual);
}

QString texto(const xmlNode* no)
{
    if (no == nullptr)
        return {};
    // Joins the text of all descendants, not just the node's own; libxml2 allocates the string, so
    // it is freed after the copy.
    xmlChar* conteudo = xmlNodeGetContent(no);
    const QString resultado = qs(conteudo);
    xmlFree(conteudo);
    return resultado;
}

QString textoEm(const xmlNode* de, std::initializer_list<std::string_view> nomes)
{
    return texto(caminho(de, nomes));
}

QString atributo(const xmlNode* no, const char* nome)
{
    if (no == nullptr)
        return {};
    // An absent attribute and an empty one both come back as an empty string.
    xmlChar* valor = xmlGetProp(no, xc(nome));
    const QString resultado = qs(valor);
    xmlFree(valor);
    return resultado;
}

xmlNode* adicionar(xmlNode* pai, const char* nome, const QString& texto)
{
    // Children are appended, so the order of calls is the order of elements. The text is added
    // separately because xmlNodeAddContent takes it raw, and an "&" in a name is then escaped on
    // output.
    xmlNode* no = xmlNewChild(pai, pai->ns, xc(nome), nullptr);
    if (!texto.isEmpty())
        xmlNodeAddContent(no, xc(texto.toUtf8().constData()));
    return no;
}

} // namespace XmlSim

EsquemaXsd::EsquemaXsd(const std::string& arquivo)
{
    xmlSchemaParserCtxtPtr contexto = xmlSchemaNewParserCtxt(arquivo.c_str());
    if (contexto == nullptr)
        throw std::runtime_error("não foi possível abrir o esquema " + arquivo);
    QStringList erros;
    xmlSchemaSetParserStructuredErrors(contexto, &juntarErro, &erros);
    m_esquema = xmlSchemaParse(contexto);
    // Freed before the result is tested, so the throw below leaks nothing; `erros` already holds
    // its own copies.
    xmlSchemaFreeParserCtxt(contexto);
    if (m_esquema == nullptr)
        throw std::runtime_error("esquema inválido " + arquivo + ": " +
                                 erros.join(QStringLiteral("; ")).toStdString());
}

EsquemaXsd::~EsquemaXsd()
{
    xmlSchemaFree(m_esquema);
}

QStringList EsquemaXsd::validar(xmlDoc* doc) const
{
    QStringList erros;
    // Each call has its own context and only reads the compiled schema, which is what lets threads
    // share one EsquemaXsd.
    xmlSchemaValidCtxtPtr contexto = xmlSchemaNewValidCtxt(m_esquema);
    if (contexto == nullptr)
        return {QStringLiteral("sem memória para validar o XML")};
    xmlSchemaSetValidStructuredErrors(contexto, &juntarErro, &erros);
    const int resultado = xmlSchemaValidateDoc(contexto, doc);
    xmlSchemaFreeValidCtxt(contexto);
    // A failure can come without a message, and an empty list would then read as valid.
    if (resultado != 0 && erros.isEmpty())
        erros.append(QStringLiteral("documento fora do esquema"));
    return erros;
}
