#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// The forms of the DPS the builder knows how to write. A new official layout
// that an existing form satisfies needs only the data file; one that does
// not needs a new form here and its branch in DpsBuilder.
enum class LeiauteDps
{
    // 2026-02-09 set: finNFSe inside the IBS/CBS group, cNBS after the
    // description, CST and cClassTrib under gIBSCBS.
    v20260209,
    // NT 009 (2026-10-20): finNFSe in infDPS after tpEmit, cNBS before the
    // description, CST and cClassTrib directly under the group's trib.
    nt009_20261020,
};

// Which official schema set each environment of the national API validates,
// and the layout the DPS is written in for it: data, read from the assets
// (xsd/ambientes.json), so that following the national system when it moves
// an environment to a new set is a change of that file.
class LeiautesAmbiente
{
public:
    struct Ambiente
    {
        QString pastaEsquemas; // absolute folder of the set
        QString nomeEsquemas;  // the set's folder name, e.g. "nt009-20261020"
        LeiauteDps leiaute = LeiauteDps::nt009_20261020;
    };

    // Reads `arquivo` (the JSON described in the assets) whose set folders
    // lie beside it. Raises AppException when it is missing or malformed.
    explicit LeiautesAmbiente(const QString& arquivo);

    // The program's own file, read once (thread-safe); raises as above.
    static std::shared_ptr<const LeiautesAmbiente> padrao();

    // Raises ValidationException for an environment the file does not name.
    const Ambiente& de(qint64 ambiente) const;

private:
    QHash<qint64, Ambiente> m_ambientes;
};
