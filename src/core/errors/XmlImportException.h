#pragma once

#include "core/errors/AppException.h"

#include <QStringList>

// Why an NFS-e or DPS file could not be read as a company's data. The screen
// that imports the file shows its own text per category.
enum class XmlImportErroCategoria
{
    arquivoNaoXml,
    xmlCorrompido,
    formatoNaoReconhecido,
    campoObrigatorioAusente,
};

class XmlImportException : public AppException
{
public:
    // The message is the category's default one; `campos` names the missing
    // fields and is kept only for campoObrigatorioAusente.
    explicit XmlImportException(XmlImportErroCategoria categoria, QStringList campos = {},
                                std::optional<QString> detalheTecnico = std::nullopt);

    XmlImportErroCategoria categoria() const { return m_categoria; }
    const QStringList& campos() const { return m_campos; }

    static QString mensagemPadrao(XmlImportErroCategoria categoria, const QStringList& campos = {});

private:
    XmlImportErroCategoria m_categoria;
    QStringList m_campos;
};
