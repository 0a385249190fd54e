#pragma once

#include "services/tabelas/ItemTabela.h"

#include <QList>
#include <mutex>
#include <optional>

// The official NBS and national tax-code (cTribNac) tables shipped as assets.
// Each table is read once and then served from memory; a failed read keeps
// nothing, so the next call tries again. Safe to call from several threads.
class TabelasOficiaisService
{
public:
    // Raise AppException when the asset is missing or not a valid table.
    QList<ItemTabela> nbs();
    QList<ItemTabela> ctribnac();

private:
    struct Tabela
    {
        const char* asset;
        std::mutex mutex;
        std::optional<QList<ItemTabela>> itens;
    };
    static QList<ItemTabela> carregar(Tabela& tabela);

    Tabela m_nbs{"tabelas/nbs.json", {}, {}};
    Tabela m_ctribnac{"tabelas/ctribnac.json", {}, {}};
};
