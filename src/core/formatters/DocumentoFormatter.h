#pragma once

#include <QString>

// A CPF or CNPJ for display, chosen by its number of digits.
class DocumentoFormatter
{
public:
    DocumentoFormatter() = delete;

    // 11 digits: the CPF mask; 14: the CNPJ mask; otherwise the text as given.
    static QString format(const QString& documento);
};
