/*
 * Reads three JSON tables into in-memory hashes once, in the constructor, so that later lookups
 * touch no file. Municipalities come as one object of code to name, the other two as arrays of
 * objects with "codigo" and "descricao". An unreadable or malformed file gives an empty hash, with
 * no error raised.
 */
#include "TabelasSim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonDocument lerJson(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(arquivo.readAll());
}

QHash<QString, QString> lista(const QString& caminho)
{
    QHash<QString, QString> mapa;
    for (const QJsonValue& item : lerJson(caminho).array()) {
        const QJsonObject objeto = item.toObject();
        // A code that appears twice keeps its last description.
        mapa.insert(objeto.value(QStringLiteral("codigo")).toString(),
                    objeto.value(QStringLiteral("descricao")).toString());
    }
    return mapa;
}

} // namespace

TabelasSim::TabelasSim(const QString& pasta)
{
    const QDir dir(pasta);
    const QJsonObject municipios = lerJson(dir.filePath(QStringLiteral("municipios.json"))).object();
    // Keys beginning with an underscore are left out, so they never answer as a municipality code.
    for (auto it = municipios.begin(); it != municipios.end(); ++it)
        if (!it.key().startsWith(QLatin1Char('_')))
            m_municipios.insert(it.key(), it.value().toString());
    m_servicos = lista(dir.filePath(QStringLiteral("ctribnac.json")));
    m_nbs = lista(dir.filePath(QStringLiteral("nbs.json")));
}

QString TabelasSim::pastaPadrao(const QString& pastaDoExecutavel)
{
    const QString variavel = qEnvironmentVariable("FISCORA_ASSETS_DIR");
    if (!variavel.isEmpty())
        return QDir(variavel).filePath(QStringLiteral("tabelas"));
    for (const char* relativo : {"assets", "../assets", "../../assets"}) {
        const QString candidata =
            QDir(pastaDoExecutavel).filePath(QString::fromLatin1(relativo) + QStringLiteral("/tabelas"));
        // From /opt/x/bin, the second candidate is returned as /opt/x/assets/tabelas once
        // cleanPath folds the "..".
        if (QFileInfo::exists(candidata))
            return QDir::cleanPath(candidata);
    }
    return {};
}
