#pragma once

#include <QString>

// A CPF or CNPJ for display, chosen by its characters.
class DocumentoFormatter
{
public:
    DocumentoFormatter() = delete;

    // 11 digits: the CPF mask; 14 digits, or an alphanumeric CNPJ: the CNPJ
    // mask; otherwise the text as given.
    static QString format(const QString& documento);
};
