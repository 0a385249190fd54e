#pragma once

#include <QHash>
#include <QString>

// The names the API writes into an NFS-e beside the codes of the DPS
// (municipality, national service item, NBS), from the program's own copies
// of the official tables (assets/tabelas). A table that is missing leaves its
// names empty; the simulator then writes the code in their place.
class TabelasSim
{
public:
    TabelasSim() = default;
    // `pasta` holds municipios.json, ctribnac.json and nbs.json.
    explicit TabelasSim(const QString& pasta);

    QString municipio(const QString& codigoIbge) const { return m_municipios.value(codigoIbge); }
    QString servicoNacional(const QString& cTribNac) const { return m_servicos.value(cTribNac); }
    QString nbs(const QString& cNbs) const { return m_nbs.value(cNbs); }
    bool vazia() const { return m_municipios.isEmpty() && m_servicos.isEmpty() && m_nbs.isEmpty(); }

    // The assets folder of an installed program or build tree, from the
    // simulator's own location: FISCORA_ASSETS_DIR when set, else "assets"
    // next to the executable or one or two folders above it. Empty when none exists.
    static QString pastaPadrao(const QString& pastaDoExecutavel);

private:
    QHash<QString, QString> m_municipios;
    QHash<QString, QString> m_servicos;
    QHash<QString, QString> m_nbs;
};
