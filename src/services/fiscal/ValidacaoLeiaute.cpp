/*
 * Validates a signed document with libxml2 and turns the first complaint into one Portuguese
 * sentence. The environment selects the schema folder, esquema() supplies the compiled schema from
 * a process-wide cache, and the parsed document runs against it with a callback that records where
 * and why it failed. That record is then cleaned of namespaces and translated by
 * motivoEmPortugues. A document the schema rejects is a returned text, while an unusable schema or
 * malformed XML is an exception.
 */
#include "services/fiscal/ValidacaoLeiaute.h"

#include "core/errors/AppException.h"
#include "data/db/CodeSets.h"
#include "services/fiscal/LeiautesAmbiente.h"
#include "services/nfse/SafeXmlDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <libxml/xmlschemas.h>
#include <mutex>
#include <vector>

namespace {

// Deleter for the shared pointer: the schema came from libxml2 and must go back through its own
// free function, once the last holder lets go.
struct SchemaFree
{
    void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};
using Esquema = std::shared_ptr<xmlSchema>;

// Error callback for compiling a schema; destino is the QStringList given at registration, and
// every message is kept because together they explain a broken schema.
void juntar(void* destino, xmlErrorPtr erro)
{
    if (erro && erro->message)
        static_cast<QStringList*>(destino)->append(QString::fromUtf8(erro->message).trimmed());
}

// Compiled once per file for the whole process; a compiled schema is only
// read while validating, so threads share it.
Esquema esquema(const QString& caminho)
{
    static std::mutex mutex;
    static QHash<QString, Esquema> compilados;
    // Held while compiling too, so a schema is compiled once even when several threads ask
    // together; the others wait, whichever file they want.
    const std::lock_guard trava(mutex);
    if (const auto it = compilados.constFind(caminho); it != compilados.constEnd())
        return *it;
    // Checked separately so that a missing file and an unreadable one carry different error codes.
    if (!QFileInfo::exists(caminho))
        throw AppException(QStringLiteral("Esquema oficial não encontrado: ") + caminho + QLatin1Char('.'),
                           QStringLiteral("ESQUEMA_AUSENTE"));
    QStringList problemas;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(QFile::encodeName(caminho).constData());
    // Must be registered before parsing starts. The list is declared before the parser and
    // outlives it, as the callback writes through its address.
    xmlSchemaSetParserStructuredErrors(parser, &juntar, &problemas);
    xmlSchema* compilado = xmlSchemaParse(parser);
    // Freed before the result is examined, so the failure path releases it too; the compiled
    // schema does not depend on it.
    xmlSchemaFreeParserCtxt(parser);
    if (!compilado)
        throw AppException(QStringLiteral("Esquema oficial ilegível: ") + caminho + QLatin1Char('.'),
                           QStringLiteral("ESQUEMA_INVALIDO"), problemas.join(QLatin1Char('\n')));
    Esquema e(compilado, SchemaFree{});
    // Only a successful compilation is stored, so a failed one is tried again on the next call. A
    // file replaced under the same path after that is not noticed until the process restarts.
    compilados.insert(caminho, e);
    return e;
}

// One complaint as libxml2 worded it, still in English and with namespaces; _recusa translates it
// when composing the answer.
struct Queixa
{
    QString mensagem;
    QString caminho; // "prest/CNPJ", below the signed element
};

// State the validation callback writes to; it stays empty when libxml2 reports nothing.
struct Coleta
{
    std::optional<Queixa> primeira;
};

// Climbs from the node to the document, putting each name in front, and stops at the signed
// element. A bad CNPJ in DPS/infDPS/prest gives "prest/CNPJ", and the Id of infDPS gives
// "infDPS/@Id". A node outside the signed element keeps its path from the root, and a null node
// gives an empty path.
QString caminhoDo(const xmlNode* no)
{
    QStringList partes;
    for (const xmlNode* n = no; n && n->type != XML_DOCUMENT_NODE; n = n->parent) {
        // libxml2 attributes share the leading fields of xmlNode, so name and parent can be read
        // through this pointer, and the climb goes on at the owning element.
        if (n->type == XML_ATTRIBUTE_NODE) {
            partes.prepend(QLatin1Char('@') + QString::fromUtf8(reinterpret_cast<const char*>(n->name)));
            continue;
        }
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const QString nome = SafeXmlDocument::localName(n);
        // Below the signed element its name says nothing the user needs; an
        // attribute of its own (the Id) is named with it.
        if (nome == QLatin1String("infDPS") || nome == QLatin1String("infPedReg")) {
            // Empty means the complaint is about the signed element itself; a leading "@" means it
            // is about one of its attributes. With a child's name in front, the signed element is
            // left out.
            if (partes.isEmpty() || partes.front().startsWith(QLatin1Char('@')))
                partes.prepend(nome);
            break;
        }
        partes.prepend(nome);
    }
    return partes.join(QLatin1Char('/'));
}

// Keeps the first complaint and ignores the later ones, which may only follow from it. Text and
// path are copied at once, because the error belongs to libxml2 and is lent just for this call.
void primeiraQueixa(void* destino, xmlErrorPtr erro)
{
    auto* coleta = static_cast<Coleta*>(destino);
    if (!erro || !erro->message || coleta->primeira)
        return;
    coleta->primeira = Queixa{QString::fromUtf8(erro->message).trimmed(),
                              caminhoDo(static_cast<const xmlNode*>(erro->node))};
}

// Takes the text by value since remove() edits in place. Each match ends at the first closing
// brace, so in a list of expected names every one loses only its own namespace.
QString semNamespace(QString texto)
{
    // Namespaces only ("{http://…}"): a pattern's quantifier ("{42}") stays.
    static const QRegularExpression ns(QStringLiteral("\\{[^}]*://[^}]*\\}"));
    return texto.remove(ns);
}

} // namespace

ValidacaoLeiaute::ValidacaoLeiaute(std::shared_ptr<const LeiautesAmbiente> leiautes)
    : m_leiautes(std::move(leiautes))
{
}

std::optional<QString> ValidacaoLeiaute::recusaDps(const QString& xmlAssinado, qint64 ambiente) const
{
    // The noun phrase and the participle are passed together because they must agree in gender: "A
    // DPS … enviada", "O pedido … enviado".
    return _recusa(xmlAssinado, ambiente, "DPS_v1.01.xsd", QStringLiteral("A DPS"),
                   QStringLiteral("enviada"));
}

std::optional<QString> ValidacaoLeiaute::recusaEvento(const QString& xmlAssinado, qint64 ambiente) const
{
    return _recusa(xmlAssinado, ambiente, "pedRegEvento_v1.01.xsd",
                   QStringLiteral("O pedido de cancelamento"), QStringLiteral("enviado"));
}

std::optional<QString> ValidacaoLeiaute::_recusa(const QString& xml, qint64 ambiente,
                                                 const char* arquivoEsquema, const QString& documento,
                                                 const QString& enviado) const
{
    // Without a given set the program's own is fetched at each call, not in the constructor, so a
    // read failure surfaces here. The local pointer also keeps the entry referenced below alive.
    const std::shared_ptr<const LeiautesAmbiente> leiautes =
        m_leiautes ? m_leiautes : LeiautesAmbiente::padrao();
    // An environment the file does not name raises ValidationException here, before any schema is
    // touched.
    const LeiautesAmbiente::Ambiente& conjunto = leiautes->de(ambiente);
    const Esquema compilado =
        esquema(QDir(conjunto.pastaEsquemas).filePath(QString::fromLatin1(arquivoEsquema)));

    const QString prefixo = documento + QStringLiteral(" não atende ao leiaute do ambiente ") +
                            Ambiente::nome(ambiente) + QStringLiteral(" (esquemas ") + conjunto.nomeEsquemas +
                            QStringLiteral(") e não foi ") + enviado;
    // The lambda lets the document be initialised directly while a syntax error is still caught.
    // Text that is not XML is raised under its own code, as there is no field to name.
    SafeXmlDocument doc = [&] {
        try {
            return SafeXmlDocument::parse(xml);
        } catch (const XmlSyntaxException&) {
            throw AppException(documento + QStringLiteral(" montado(a) não é um XML válido."),
                               QStringLiteral("XML_INVALIDO"));
        }
    }();
    Coleta coleta;
    // The context holds the state of one run, so each call makes its own; only the compiled schema
    // is shared between threads.
    xmlSchemaValidCtxtPtr validador = xmlSchemaNewValidCtxt(compilado.get());
    xmlSchemaSetValidStructuredErrors(validador, &primeiraQueixa, &coleta);
    // Zero means valid, a positive number is an error code, and a negative one an internal failure
    // of the validator.
    const int resultado = xmlSchemaValidateDoc(validador, doc.root()->doc);
    xmlSchemaFreeValidCtxt(validador);
    if (resultado == 0)
        return std::nullopt;
    // A failure may come without a usable message, so the code is reported instead of letting the
    // document pass as valid.
    if (!coleta.primeira)
        return prefixo + QStringLiteral(": o validador recusou o documento (código ") +
               QString::number(resultado) + QStringLiteral(").");
    QString campo = coleta.primeira->caminho;
    // libxml2 names an attribute in its text and may point at its element.
    static const QRegularExpression atributo(QStringLiteral("^Element '[^']*', attribute '([^']*)'"));
    // For "Element '{ns}infDPS', attribute 'Id': …" reported at the element, the path "infDPS"
    // becomes "infDPS/@Id". Without an attribute in the message the capture is empty and the path
    // stays; a path that already has "@" is not extended.
    const QString nomeAtributo = atributo.match(coleta.primeira->mensagem).captured(1);
    if (!nomeAtributo.isEmpty() && !campo.contains(QLatin1Char('@')))
        campo += QStringLiteral("/@") + nomeAtributo;
    return prefixo + QStringLiteral(": campo ") + (campo.isEmpty() ? QStringLiteral("(raiz)") : campo) +
           QStringLiteral(" — ") + motivoEmPortugues(coleta.primeira->mensagem) + QLatin1Char('.');
}

QString ValidacaoLeiaute::motivoEmPortugues(const QString& mensagemLibxml)
{
    // "Element '{ns}x': rest" or "Element '{ns}x', attribute 'y': rest".
    static const QRegularExpression cabecalho(QStringLiteral("^Element '[^']*'(?:, attribute '[^']*')?: "));
    QString m = mensagemLibxml;
    // The header has to go first, since the patterns below are anchored at the start of the reason
    // itself.
    m.remove(cabecalho);
    m = semNamespace(m);

    struct Traducao
    {
        QRegularExpression padrao;
        QString modelo; // \1, \2 replaced by the captures
    };
    // Built on the first call and kept. Each pattern spans the whole reason, so a message with
    // extra wording is not half translated. The closing period is optional and left out of the
    // templates, because _recusa ends the sentence itself.
    static const std::vector<Traducao> traducoes = [] {
        const auto re = [](const char* p) {
            QRegularExpression r(QString::fromLatin1(p));
            r.optimize();
            return r;
        };
        return std::vector<Traducao>{
            {re("^\\[facet 'pattern'\\] The value '(.*)' is not accepted by the pattern '(.*)'\\.?$"),
             QStringLiteral("o valor \"\\1\" não segue o formato exigido (\\2)")},
            {re("^\\[facet 'maxLength'\\] The value has a length of '(\\d+)'; this exceeds the allowed "
                "maximum "
                "length of '(\\d+)'\\.?$"),
             QStringLiteral("o texto tem \\1 caracteres, acima do máximo de \\2")},
            {re("^\\[facet 'minLength'\\] The value has a length of '(\\d+)'; this underruns the allowed "
                "minimum length of '(\\d+)'\\.?$"),
             QStringLiteral("o texto tem \\1 caracteres, abaixo do mínimo de \\2")},
            {re("^\\[facet 'length'\\] The value has a length of '(\\d+)'; this differs from the allowed "
                "length of '(\\d+)'\\.?$"),
             QStringLiteral("o texto tem \\1 caracteres, e o exigido é \\2")},
            {re("^\\[facet 'enumeration'\\] The value '(.*)' is not an element of the set \\{(.*)\\}\\.?$"),
             QStringLiteral("o valor \"\\1\" não está entre os aceitos (\\2)")},
            {re("^'(.*)' is not a valid value of the (?:local )?(?:atomic|union|list) type '?([^']*)'?\\.?$"),
             QStringLiteral("o valor \"\\1\" não é válido para o tipo \\2")},
            {re("^This element is not expected\\. Expected is (?:one of )?\\( (.*) \\)\\.?$"),
             QStringLiteral("elemento fora do lugar ou não previsto; esperado: \\1")},
            {re("^This element is not expected\\.?$"), QStringLiteral("elemento não previsto neste ponto")},
            {re("^Missing child element\\(s\\)\\. Expected is (?:one of )?\\( (.*) \\)\\.?$"),
             QStringLiteral("falta elemento obrigatório: \\1")},
            {re("^The attribute '(.*)' is required but missing\\.?$"),
             QStringLiteral("falta o atributo obrigatório \\1")},
            {re("^No matching global declaration available for the validation root\\.?$"),
             QStringLiteral("o documento não é deste leiaute")},
        };
    }();
    // The first match decides. A length of '130' against a maximum of '115' becomes "o texto tem
    // 130 caracteres, acima do máximo de 115".
    for (const Traducao& t : traducoes) {
        const QRegularExpressionMatch encontrado = t.padrao.match(m);
        if (!encontrado.hasMatch())
            continue;
        QString texto = t.modelo;
        // Goes from the last capture down, so the value put in for \1 is not searched again for a
        // \2 it might contain.
        for (int i = encontrado.lastCapturedIndex(); i >= 1; --i)
            texto.replace(QStringLiteral("\\") + QString::number(i), encontrado.captured(i));
        return texto;
    }
    // A reason outside the table is still shown, in libxml2's English, so the user does not lose
    // it.
    return QStringLiteral("o esquema recusou: ") + m;
}
