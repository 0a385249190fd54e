#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>
#include <utility>

// Writes the fiscal documents the way the national API and the signer expect
// them: an XML declaration followed directly by the root, no indentation, no
// line breaks between elements, an element without content as <x/>.
//
// Text is escaped exactly as libxml2 writes it back (&, <, > and carriage
// return; in attributes also ", tab and line feed), so signing a document
// changes nothing but the appended signature. Characters that XML 1.0 does not
// allow at all (control characters other than tab, line feed and carriage
// return, unpaired surrogates, U+FFFE and U+FFFF) cannot be escaped and are
// dropped, so a pasted control character never makes a document unreadable.
class CompactXmlWriter
{
public:
    using Atributo = std::pair<QStringView, QStringView>;

    CompactXmlWriter();

    void startElement(QStringView nome, std::initializer_list<Atributo> atributos = {});
    void endElement();
    // <nome>texto</nome>, or <nome/> when the text is empty.
    void textElement(QStringView nome, QStringView texto);
    void emptyElement(QStringView nome);

    // The document; every element must have been closed.
    QString toString() const;

    static QString escapeText(QStringView texto);
    static QString escapeAttribute(QStringView texto);

private:
    QString m_saida;
    QStringList m_abertos;
};
