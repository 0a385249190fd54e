#pragma once

#include "data/db/Companions.h"
#include "data/db/Records.h"

#include <optional>

class AppDatabase;

// The one metadata row per company that describes its A1 certificate.
class CertificadoMetaRepo
{
public:
    explicit CertificadoMetaRepo(AppDatabase& db) : m_db(db) {}

    std::optional<CertificadoMetaData> obterPorEmpresa(qint64 empresaId);
    // Inserts the company's row, or updates the present columns of the one it
    // has (its id and importado_em stay those of the first save).
    CertificadoMetaData salvarPorEmpresa(qint64 empresaId, const CertificadoMetaCompanion& companion);
    void removerPorEmpresa(qint64 empresaId);

private:
    std::optional<CertificadoMetaData> porId(qint64 id);
    AppDatabase& m_db;
};
