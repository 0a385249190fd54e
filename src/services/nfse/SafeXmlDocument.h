#pragma once

#include "core/errors/BaseException.h"

#include <QString>
#include <exception>
#include <initializer_list>
#include <libxml/tree.h>
#include <memory>

// The text is not well-formed XML, or it carries a document type declaration,
// which user-chosen and network-received files are never allowed to use.
FISCORA_EXCEPTION(XmlSyntaxException)

// A parsed XML document read without network access, without a DTD and without
// entity substitution, with lookups by local name: "ns:NFSe" and "NFSe" match
// alike, so prefixed and unprefixed documents read the same.
class SafeXmlDocument
{
public:
    // Raises XmlSyntaxException.
    static SafeXmlDocument parse(const QString& text);

    xmlNodePtr root() const;

    // The part of the element's qualified name after the first ":".
    static QString localName(const xmlNode* node);
    static bool hasLocalName(const xmlNode* node, const char* name);
    // The namespace URI of the element, empty when it has none.
    static QString namespaceUri(const xmlNode* node);
    // The first direct child element with that local name; nullptr from nullptr.
    static xmlNodePtr child(const xmlNode* node, const char* name);
    // Follows the names child by child; a missing step gives nullptr.
    static xmlNodePtr childPath(const xmlNode* node, std::initializer_list<const char*> names);
    // The first element with that local name among all descendants, in document order.
    static xmlNodePtr firstDescendant(const xmlNode* node, const char* name);
    // The whole text content, untrimmed; empty for nullptr.
    static QString text(const xmlNode* node);

private:
    struct DocFree
    {
        void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    };
    explicit SafeXmlDocument(xmlDoc* doc) : m_doc(doc) {}
    std::unique_ptr<xmlDoc, DocFree> m_doc;
};
