/*
 * Supplies the base repository with the services table and its row reader, and inserts new rows
 * straight through the database.
 */
#include "data/repositories/ServicoRepo.h"

ServicoRepo::ServicoRepo(AppDatabase& db)
    : BaseAtivoRepo(db, {&db.servicos(), &RecordReaders::servico, QStringLiteral("descricao"), QStringLiteral("Servico")})
{
}

qint64 ServicoRepo::inserir(const ServicosCompanion& companion)
{
    return m_db.insert(m_db.servicos(), companion.columns());
}
