#pragma once

#include "services/tabelas/ItemTabela.h"

#include <QList>
#include <QString>
#include <QStringList>

// The search over an official code table that the autocomplete fields and
// fiscora-cli's `tabelas buscar` share, so both find the same entries for the
// same text. A search folds the text and each description alike (lower case,
// trimmed, the twelve Portuguese accented letters plain); codes are compared
// as they are. Tables hold thousands of entries, so the folded descriptions
// are computed once per table, not once per keystroke.
class BuscaTabela
{
public:
    static constexpr int maximoDeResultados = 20;

    explicit BuscaTabela(QList<ItemTabela> itens = {});

    const QList<ItemTabela>& itens() const { return m_itens; }

    // The entries whose code contains the folded text, or else whose folded
    // description does; in table order, at most `limite`; nothing for a text
    // that is empty once trimmed.
    QList<ItemTabela> buscar(const QString& texto, int limite = maximoDeResultados) const;

    // The same over a table searched once.
    static QList<ItemTabela> buscar(const QList<ItemTabela>& itens, const QString& texto,
                                    int limite = maximoDeResultados);

    // Lower-cased, trimmed, and á é í ó ú â ê ô ã õ ç à folded to their plain
    // letter; every other character kept (è, ü, ñ stay).
    static QString normalizar(const QString& texto);

private:
    QList<ItemTabela> m_itens;
    QStringList m_descricoesNormalizadas;
};
