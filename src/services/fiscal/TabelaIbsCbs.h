#pragma once

#include <QString>
#include <optional>

// The IBS/CBS classification of a service by its service-list item and NBS
// code, from the official correlation table built into the program (see
// generated/TabelaIbsCbsDados.cpp for its version and source). Loaded once,
// read-only afterwards, safe from any thread.
class TabelaIbsCbs
{
public:
    TabelaIbsCbs() = delete;

    // Key: item as "NN.NN", "|", the 9-digit NBS ("01.01|115021000").
    // Value: cIndOp, "|", cClassTrib ("100301|000001"); nothing when absent.
    static std::optional<QString> valor(const QString& chave);
    static qsizetype quantidade();
    static QString versao();
    static QString fonte();
};
