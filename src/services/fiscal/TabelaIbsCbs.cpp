/*
 * Answers lookups from a hash filled from the built-in rows on first use; concurrent first callers
 * wait for that one fill. Version and source come straight from the constants, without building
 * the hash.
 */
#include "services/fiscal/TabelaIbsCbs.h"

#include "services/fiscal/generated/TabelaIbsCbsDados.h"

#include <QHash>

namespace {

const QHash<QString, QString>& tabela()
{
    static const QHash<QString, QString> mapa = [] {
        QHash<QString, QString> m;
        m.reserve(static_cast<qsizetype>(TabelaIbsCbsDados::kQuantidade));
        for (std::size_t i = 0; i < TabelaIbsCbsDados::kQuantidade; ++i) {
            const auto& linha = TabelaIbsCbsDados::kLinhas[i];
            // Inserting replaces, so of two rows with one key the later wins and quantidade()
            // counts it once.
            m.insert(QString::fromLatin1(linha.chave), QString::fromLatin1(linha.valor));
        }
        return m;
    }();
    return mapa;
}

} // namespace

std::optional<QString> TabelaIbsCbs::valor(const QString& chave)
{
    const auto& m = tabela();
    const auto it = m.constFind(chave);
    if (it == m.constEnd())
        return std::nullopt;
    return *it;
}

qsizetype TabelaIbsCbs::quantidade()
{
    return tabela().size();
}

QString TabelaIbsCbs::versao()
{
    return QString::fromLatin1(TabelaIbsCbsDados::kVersao);
}

QString TabelaIbsCbs::fonte()
{
    return QString::fromUtf8(TabelaIbsCbsDados::kFonte);
}
