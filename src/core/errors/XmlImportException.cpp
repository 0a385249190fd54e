/*
 * Builds an import error from its category, which picks the message and decides whether the field
 * list is kept.
 */
#include "core/errors/XmlImportException.h"

namespace {
QStringList camposDaCategoria(XmlImportErroCategoria categoria, QStringList campos)
{
    return categoria == XmlImportErroCategoria::campoObrigatorioAusente ? std::move(campos) : QStringList{};
}
} // namespace

// The base is initialised before the members, so the message reads `campos` while it is still
// full; only then is the list moved into m_campos. Moving it any earlier would leave the message
// without its field names.
XmlImportException::XmlImportException(XmlImportErroCategoria categoria, QStringList campos,
                                       std::optional<QString> detalheTecnico)
    : AppException("XmlImportException", mensagemPadrao(categoria, campos), std::nullopt,
                   std::move(detalheTecnico), std::nullopt),
      m_categoria(categoria), m_campos(camposDaCategoria(categoria, std::move(campos)))
{
}

QString XmlImportException::mensagemPadrao(XmlImportErroCategoria categoria, const QStringList& campos)
{
    switch (categoria) {
    case XmlImportErroCategoria::arquivoNaoXml:
        return QStringLiteral("Arquivo selecionado não é um XML válido.");
    case XmlImportErroCategoria::xmlCorrompido:
        return QStringLiteral("O XML está corrompido.");
    case XmlImportErroCategoria::formatoNaoReconhecido:
        return QStringLiteral("Formato do XML não reconhecido como NFS-e do Sistema Nacional.");
    case XmlImportErroCategoria::campoObrigatorioAusente:
        return QStringLiteral("Campo(s) obrigatório(s) ausente(s): ") + campos.join(QStringLiteral(", "));
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // about a category lacking a message.
    return {};
}
