/*
 * Reads and writes the certificate metadata of a company. Both lookups go through one helper, and
 * saving looks for the company's row first to choose between insert and update, then returns the
 * row as stored.
 */
#include "data/repositories/CertificadoMetaRepo.h"

#include "data/db/AppDatabase.h"
#include "data/db/RecordReaders.h"

namespace {
// The condition must hold exactly one placeholder, which arg fills; no matching row gives an empty
// optional.
std::optional<CertificadoMetaData> one(AppDatabase& db, const QString& where, qint64 arg)
{
    std::optional<CertificadoMetaData> result;
    db.select(QStringLiteral("SELECT %1 FROM certificado_meta WHERE %2 LIMIT 1")
                  .arg(RecordReaders::selectList(db.certificadoMeta()), where),
              {arg}, [&](SQLite::Statement& st) { result = RecordReaders::certificadoMeta(st); });
    return result;
}
} // namespace

std::optional<CertificadoMetaData> CertificadoMetaRepo::obterPorEmpresa(qint64 empresaId)
{
    return one(m_db, QStringLiteral("empresa_id = ?"), empresaId);
}

std::optional<CertificadoMetaData> CertificadoMetaRepo::porId(qint64 id)
{
    return one(m_db, QStringLiteral("id = ?"), id);
}

CertificadoMetaData CertificadoMetaRepo::salvarPorEmpresa(qint64 empresaId, const CertificadoMetaCompanion& companion)
{
    // The lookup and the write share a transaction, so the choice between insert and update rests
    // on the state that is written to.
    return m_db.transaction([&] {
        const auto existente = obterPorEmpresa(empresaId);
        if (!existente) {
            CertificadoMetaCompanion novo = companion;
            // A new row takes neither id nor import time from the caller, and its company is the
            // one passed as empresaId, whatever the companion says.
            novo.id = Value<qint64>::absent();
            novo.importadoEm = Value<QDateTime>::absent();
            novo.empresaId = empresaId;
            const qint64 id = m_db.insert(m_db.certificadoMeta(), novo.columns());
            return *porId(id);
        }
        m_db.update(m_db.certificadoMeta(), companion.columns(), QStringLiteral("id = ?"), {existente->id});
        return *porId(existente->id);
    });
}

void CertificadoMetaRepo::removerPorEmpresa(qint64 empresaId)
{
    m_db.deleteWhere(m_db.certificadoMeta(), QStringLiteral("empresa_id = ?"), {empresaId});
}
