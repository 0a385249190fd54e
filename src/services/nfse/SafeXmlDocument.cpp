/*
 * Parses already decoded text into a libxml2 tree and looks elements up by local name. The text
 * goes in as UTF-8, through a parser whose DOCTYPE callback stops it at once; parse then either
 * throws XmlSyntaxException or hands the tree to the returned object, which frees it. The lookups
 * return pointers into that tree, so they are valid only while the SafeXmlDocument lives. A null
 * node gives null, false or an empty string, so calls can be chained and only the last result
 * tested.
 */
#include "services/nfse/SafeXmlDocument.h"

#include <cstring>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <mutex>

namespace {
// Lives on the stack of parse and is reached through the context's _private, so the C callback can
// report back without a global.
struct ParseState
{
    bool doctypeFound = false;
};

// A document type declaration opens the door to external entities and entity
// expansion bombs; nothing this program reads has one, so parsing stops there.
void refuseDoctype(void* userData, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    static_cast<ParseState*>(ctxt->_private)->doctypeFound = true;
    // Stopping alone would look like any other failed parse; the flag set before it is what gives
    // the DOCTYPE its own message.
    xmlStopParser(ctxt);
}

struct CtxtFree
{
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

const char* localPart(const xmlChar* qname)
{
    const char* name = reinterpret_cast<const char*>(qname);
    if (!name)
        return "";
    // libxml2 leaves the prefix inside the name when it is undeclared: "ns:NFSe" gives "NFSe"
    // here.
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}
} // namespace

SafeXmlDocument SafeXmlDocument::parse(const QString& text)
{
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { xmlInitParser(); });

    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw std::bad_alloc();
    ParseState state;
    ctxt->_private = &state;
    // The handler table belongs to this context, so the replacement affects this parse only.
    ctxt->sax->internalSubset = refuseDoctype;

    const QByteArray utf8 = text.toUtf8();
    // The text is already decoded: the declaration's encoding no longer applies.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
    // The options keep errors off stderr, but the context still records the last one, which is
    // read below.
    xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), utf8.constData(), static_cast<int>(utf8.size()), nullptr,
                                    "UTF-8", options);
    if (state.doctypeFound) {
        xmlFreeDoc(doc);
        throw XmlSyntaxException(QStringLiteral("Declaração de tipo de documento (DOCTYPE) não é aceita."));
    }
    // Without the recover option malformed text gives no tree; xmlFreeDoc accepts null.
    if (!doc || !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        const xmlError* error = xmlCtxtGetLastError(ctxt.get());
        QString detalhe = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                                  : QStringLiteral("documento vazio");
        if (error && error->line > 0)
            detalhe += QStringLiteral(" (linha ") + QString::number(error->line) + QStringLiteral(")");
        throw XmlSyntaxException(QStringLiteral("XML malformado: ") + detalhe);
    }
    return SafeXmlDocument(doc);
}

xmlNodePtr SafeXmlDocument::root() const
{
    return xmlDocGetRootElement(m_doc.get());
}

QString SafeXmlDocument::localName(const xmlNode* node)
{
    return node ? QString::fromUtf8(localPart(node->name)) : QString();
}

bool SafeXmlDocument::hasLocalName(const xmlNode* node, const char* name)
{
    // The type test comes first because text nodes also have a name, "text", which could match an
    // element name.
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(localPart(node->name), name) == 0;
}

QString SafeXmlDocument::namespaceUri(const xmlNode* node)
{
    if (!node || !node->ns || !node->ns->href)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(node->ns->href));
}

xmlNodePtr SafeXmlDocument::child(const xmlNode* node, const char* name)
{
    if (!node)
        return nullptr;
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (hasLocalName(c, name))
            return c;
    }
    return nullptr;
}

xmlNodePtr SafeXmlDocument::childPath(const xmlNode* node, std::initializer_list<const char*> names)
{
    const xmlNode* current = node;
    // A missing step turns current into null, and child keeps it null for the remaining names. An
    // empty list gives the starting node itself.
    for (const char* name : names)
        current = child(current, name);
    return const_cast<xmlNodePtr>(current);
}

xmlNodePtr SafeXmlDocument::firstDescendant(const xmlNode* node, const char* name)
{
    if (!node)
        return nullptr;
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (hasLocalName(c, name))
            return c;
        // Searching below c before moving to its next sibling is what makes the result first in
        // document order.
        if (xmlNodePtr found = firstDescendant(c, name))
            return found;
    }
    return nullptr;
}

QString SafeXmlDocument::text(const xmlNode* node)
{
    if (!node)
        return {};
    // Joins the text of all nested elements in a newly allocated string, which must be released
    // with xmlFree.
    xmlChar* content = xmlNodeGetContent(node);
    const QString result = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return result;
}
