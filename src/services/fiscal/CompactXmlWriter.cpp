/*
 * Appends markup straight to one string and keeps a stack of the open element names. startElement
 * pushes a name and endElement pops it, so they must be called in pairs before toString();
 * textElement and emptyElement write whole elements and leave the stack alone. Values are escaped
 * on the way in, while element and attribute names go out as given.
 */
#include "services/fiscal/CompactXmlWriter.h"

#include <QtGlobal>

namespace {

bool permitidoEmXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QString escapar(QStringView texto, bool emAtributo)
{
    QString saida;
    saida.reserve(texto.size() + 16);
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        // A proper pair encodes a character from U+10000 to U+10FFFF, a range XML allows in full,
        // so both halves are copied as they are; a lone half is dropped below.
        if (c.isHighSurrogate() && i + 1 < texto.size() && texto[i + 1].isLowSurrogate()) {
            saida += c;
            saida += texto[++i];
            continue;
        }
        if (c.isSurrogate() || !permitidoEmXml(c.unicode()))
            continue;
        switch (c.unicode()) {
        case '&':
            saida += QStringLiteral("&amp;");
            break;
        case '<':
            saida += QStringLiteral("&lt;");
            break;
        case '>':
            saida += QStringLiteral("&gt;");
            break;
        // Parsers turn a raw carriage return into a line feed, and a raw tab or line feed in an
        // attribute into a space; only character references survive.
        case '\r':
            saida += QStringLiteral("&#13;");
            break;
        case '"':
            saida += emAtributo ? QStringLiteral("&quot;") : QStringLiteral("\"");
            break;
        case '\n':
            saida += emAtributo ? QStringLiteral("&#10;") : QStringLiteral("\n");
            break;
        case '\t':
            saida += emAtributo ? QStringLiteral("&#9;") : QStringLiteral("\t");
            break;
        default:
            saida += c;
        }
    }
    return saida;
}

} // namespace

CompactXmlWriter::CompactXmlWriter() : m_saida(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
{
}

void CompactXmlWriter::startElement(QStringView nome, std::initializer_list<Atributo> atributos)
{
    m_saida += QLatin1Char('<') + nome;
    for (const auto& [chave, valor] : atributos)
        m_saida +=
            QLatin1Char(' ') + chave + QStringLiteral("=\"") + escapeAttribute(valor) + QLatin1Char('"');
    m_saida += QLatin1Char('>');
    // Stored as a copy, since the view need not outlive this call.
    m_abertos.append(nome.toString());
}

void CompactXmlWriter::endElement()
{
    Q_ASSERT(!m_abertos.isEmpty());
    m_saida += QStringLiteral("</") + m_abertos.takeLast() + QLatin1Char('>');
}

void CompactXmlWriter::textElement(QStringView nome, QStringView texto)
{
    const QString conteudo = escapeText(texto);
    // Tested after escaping, so text made only of dropped characters also gives an empty element.
    if (conteudo.isEmpty()) {
        emptyElement(nome);
        return;
    }
    m_saida += QLatin1Char('<') + nome + QLatin1Char('>') + conteudo + QStringLiteral("</") + nome +
               QLatin1Char('>');
}

void CompactXmlWriter::emptyElement(QStringView nome)
{
    m_saida += QLatin1Char('<') + nome + QStringLiteral("/>");
}

QString CompactXmlWriter::toString() const
{
    Q_ASSERT(m_abertos.isEmpty());
    return m_saida;
}

QString CompactXmlWriter::escapeText(QStringView texto)
{
    return escapar(texto, false);
}

QString CompactXmlWriter::escapeAttribute(QStringView texto)
{
    return escapar(texto, true);
}
