/*
 * Loads the JSON that ties each environment number to a schema folder and a DPS layout, and
 * answers lookups from memory. The constructor checks every entry before an object exists, so a
 * loaded instance has no half-read environments. padrao() shares one such instance across the
 * process, and de() hands out entries from it.
 */
#include "services/fiscal/LeiautesAmbiente.h"

#include "core/errors/AppException.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

namespace {

// Every load failure ends here under one error code; the detail text tells the causes apart.
[[noreturn]] void falhar(const QString& arquivo, const QString& detalhe)
{
    throw AppException(QStringLiteral("Não foi possível ler os leiautes da API nacional em ") + arquivo +
                           QLatin1Char('.'),
                       QStringLiteral("LEIAUTES_INVALIDOS"), detalhe);
}

// Names must match exactly. An unknown one refuses the load, so a new layout name in the data file
// also needs a branch here.
std::optional<LeiauteDps> leiautePorNome(const QString& nome)
{
    if (nome == QLatin1String("20260209"))
        return LeiauteDps::v20260209;
    if (nome == QLatin1String("nt009-20261020"))
        return LeiauteDps::nt009_20261020;
    return std::nullopt;
}

} // namespace

LeiautesAmbiente::LeiautesAmbiente(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        falhar(arquivo, f.errorString());
    QJsonParseError erro{};
    const QJsonDocument json = QJsonDocument::fromJson(f.readAll(), &erro);
    if (erro.error != QJsonParseError::NoError || !json.isObject())
        falhar(arquivo, erro.errorString());
    // Qt returns an empty object for a missing key or a value of another type, so the check below
    // covers both, as well as an empty list.
    const QJsonObject ambientes = json.object().value(QLatin1String("ambientes")).toObject();
    if (ambientes.isEmpty())
        falhar(arquivo, QStringLiteral("sem \"ambientes\""));
    // Made absolute now, so a later change of the working directory does not move the schema
    // folders.
    const QDir pasta = QFileInfo(arquivo).absoluteDir();
    for (auto it = ambientes.begin(); it != ambientes.end(); ++it) {
        bool numero = false;
        const qint64 codigo = it.key().toLongLong(&numero);
        // An entry that is not an object becomes empty here and is refused below for its empty
        // folder name.
        const QJsonObject valor = it.value().toObject();
        const QString esquemas = valor.value(QLatin1String("esquemas")).toString();
        const QString nomeLeiaute = valor.value(QLatin1String("leiaute")).toString();
        const std::optional<LeiauteDps> leiaute = leiautePorNome(nomeLeiaute);
        // One bad entry refuses the whole file, even if the environment in use is another. A name
        // with "/" is refused because the folder is expected directly beside the file.
        if (!numero || esquemas.isEmpty() || esquemas.contains(QLatin1Char('/')) || !leiaute)
            falhar(arquivo, QStringLiteral("ambiente \"") + it.key() +
                                QStringLiteral("\": esperado {\"esquemas\": pasta, \"leiaute\": ") +
                                QStringLiteral("20260209 | nt009-20261020}, lido \"") + esquemas +
                                QStringLiteral("\", \"") + nomeLeiaute + QStringLiteral("\""));
        m_ambientes.insert(codigo, Ambiente{pasta.filePath(esquemas), esquemas, *leiaute});
    }
}

std::shared_ptr<const LeiautesAmbiente> LeiautesAmbiente::padrao()
{
    // Read on first use and kept; a failed read is tried again next time, so
    // a fixed asset folder needs no restart.
    static std::mutex mutex;
    static std::shared_ptr<const LeiautesAmbiente> lidos;
    // Held during the read as well, so simultaneous first callers wait for a single load.
    const std::lock_guard trava(mutex);
    if (!lidos)
        lidos = std::make_shared<const LeiautesAmbiente>(Paths::asset(QStringLiteral("xsd/ambientes.json")));
    return lidos;
}

// The reference points into this object's table, so the caller must keep the LeiautesAmbiente
// alive while using it.
const LeiautesAmbiente::Ambiente& LeiautesAmbiente::de(qint64 ambiente) const
{
    const auto it = m_ambientes.constFind(ambiente);
    if (it == m_ambientes.constEnd())
        throw ValidationException(QStringLiteral("Ambiente sem leiaute conhecido: ") +
                                      QString::number(ambiente) + QLatin1Char('.'),
                                  QStringLiteral("ambiente"));
    return *it;
}
