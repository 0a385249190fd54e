/*
 * Compiles an XSD file with libxml2 when a validator is built, then checks XML texts against that
 * compiled schema. Compiling and validating both report through the same callback, which appends
 * lines to a QStringList passed as its context. The constructor throws when the file is missing or
 * does not compile, so a validator that exists holds a usable schema. The shared instances are
 * function-local statics, each built at its first use.
 */
#include "support/XsdValidator.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <stdexcept>

namespace {

QString diretorioDosEsquemas(const char* conjunto)
{
    return QDir(QString::fromUtf8(FISCORA_REFERENCE_DIR))
        .filePath(QStringLiteral("xsd/") + QString::fromLatin1(conjunto));
}

// `destino` must be the QStringList registered along with this callback. The text is trimmed
// because libxml2 ends its messages with a line break.
void coletar(void* destino, xmlErrorPtr erro)
{
    if (!erro || !erro->message)
        return;
    static_cast<QStringList*>(destino)->append(
        QStringLiteral("linha %1: %2").arg(erro->line).arg(QString::fromUtf8(erro->message).trimmed()));
}

} // namespace

XsdValidator::XsdValidator(const QString& schema, const char* conjunto)
    : m_path(QDir(diretorioDosEsquemas(conjunto)).filePath(schema))
{
    if (!QFileInfo::exists(m_path))
        throw std::runtime_error(("official schema not found: " + m_path.toStdString() +
                                  " (is the reference folder mounted? FISCORA_REFERENCE_DIR)"));
    QStringList problemas;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(m_path.toUtf8().constData());
    // Has to come before xmlSchemaParse, or the reasons for a failed compilation would be missing
    // from the exception below.
    xmlSchemaSetParserStructuredErrors(parser, &coletar, &problemas);
    m_schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (!m_schema)
        throw std::runtime_error(QString(QStringLiteral("official schema could not be compiled: ") + m_path +
                                         QLatin1Char('\n') + problemas.join(QLatin1Char('\n')))
                                     .toStdString());
}

XsdValidator::~XsdValidator()
{
    xmlSchemaFree(m_schema);
}

const XsdValidator& XsdValidator::dps()
{
    static const XsdValidator v(QStringLiteral("DPS_v1.01.xsd"));
    return v;
}

const XsdValidator& XsdValidator::pedRegEvento()
{
    static const XsdValidator v(QStringLiteral("pedRegEvento_v1.01.xsd"));
    return v;
}

const XsdValidator& XsdValidator::dps20260209()
{
    static const XsdValidator v(QStringLiteral("DPS_v1.01.xsd"), k20260209);
    return v;
}

const XsdValidator& XsdValidator::pedRegEvento20260209()
{
    static const XsdValidator v(QStringLiteral("pedRegEvento_v1.01.xsd"), k20260209);
    return v;
}

const XsdValidator& XsdValidator::dpsDoAmbiente(qint64 ambiente)
{
    return ambiente == 1 ? dps20260209() : dps();
}

QStringList XsdValidator::errors(const QString& xml) const
{
    QStringList problemas;
    const QByteArray bytes = xml.toUtf8();
    // NONET forbids network access while parsing, and the other two flags keep libxml2 from
    // printing. A malformed text gives a null document, reported as one complaint.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return {QStringLiteral("o documento não é XML bem formado")};
    xmlSchemaValidCtxtPtr validador = xmlSchemaNewValidCtxt(m_schema);
    xmlSchemaSetValidStructuredErrors(validador, &coletar, &problemas);
    const int resultado = xmlSchemaValidateDoc(validador, doc);
    xmlSchemaFreeValidCtxt(validador);
    xmlFreeDoc(doc);
    // A nonzero result can come without any message, for instance on an internal error. An empty
    // list means valid to the caller, so the code is reported instead.
    if (resultado != 0 && problemas.isEmpty())
        problemas.append(QStringLiteral("validação falhou (código %1)").arg(resultado));
    return problemas;
}
