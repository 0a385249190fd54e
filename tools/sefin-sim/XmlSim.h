#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;
typedef struct _xmlSchema xmlSchema;

// The few libxml2 operations the simulator needs, with the document owned by
// a smart pointer. Elements are found by local name, as the API's own
// readers do.
namespace XmlSim {

inline constexpr const char* kNamespaceNfse = "http://www.sped.fazenda.gov.br/nfse";
inline constexpr const char* kNamespaceDsig = "http://www.w3.org/2000/09/xmldsig#";

struct LiberaDocumento
{
    void operator()(xmlDoc* doc) const;
};
using Documento = std::unique_ptr<xmlDoc, LiberaDocumento>;

struct Leitura
{
    Documento doc;
    QString erro; // libxml2's complaint when doc is null
};

// Parses without touching the network, loading a DTD or expanding entities,
// and keeps every blank: the signatures inside depend on the exact text.
Leitura ler(const QByteArray& xml);
// UTF-8 with the XML declaration, no indentation added.
QByteArray serializar(xmlDoc* doc);

xmlNode* raiz(xmlDoc* doc);
// The first child element with this local name, or null.
xmlNode* filho(const xmlNode* pai, std::string_view nome);
// Follows child after child; null as soon as one step is missing.
xmlNode* caminho(const xmlNode* de, std::initializer_list<std::string_view> nomes);
std::string_view nomeLocal(const xmlNode* no);
bool noNamespace(const xmlNode* no, const char* ns);
// Text content, or empty for a null node.
QString texto(const xmlNode* no);
QString textoEm(const xmlNode* de, std::initializer_list<std::string_view> nomes);
QString atributo(const xmlNode* no, const char* nome);

// A new child element in the parent's namespace, with text when given.
xmlNode* adicionar(xmlNode* pai, const char* nome, const QString& texto = {});

} // namespace XmlSim

// One compiled XML schema. Compiling the national schemas takes a while, so
// the simulator compiles each once at start; validating is then safe from
// any number of threads.
class EsquemaXsd
{
public:
    // Raises std::runtime_error when the file cannot be read or compiled.
    explicit EsquemaXsd(const std::string& arquivo);
    ~EsquemaXsd();
    EsquemaXsd(const EsquemaXsd&) = delete;
    EsquemaXsd& operator=(const EsquemaXsd&) = delete;

    // The schema's complaints, one per entry; empty when the document is valid.
    QStringList validar(xmlDoc* doc) const;

private:
    xmlSchema* m_esquema = nullptr;
};
