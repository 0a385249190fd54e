/*
 * Gives the base repository the clients table and its row reader, and adds an insert and a capped
 * text search.
 */
#include "data/repositories/TomadorRepo.h"

TomadorRepo::TomadorRepo(AppDatabase& db)
    : BaseAtivoRepo(db, {&db.tomadores(), &RecordReaders::tomadore, QStringLiteral("nome_razao_social"),
                         QStringLiteral("Tomadore")})
{
}

qint64 TomadorRepo::inserir(const TomadoresCompanion& companion)
{
    return m_db.insert(m_db.tomadores(), companion.columns());
}

QList<Tomadore> TomadorRepo::buscar(const QString& texto, qint64 empresaId)
{
    const QString pattern = QLatin1Char('%') + texto + QLatin1Char('%');
    // The parentheses keep the OR inside the active and company conditions; without them a
    // document match would bring in other companies' clients.
    return select(QStringLiteral("ativo = 1 AND empresa_id = ? AND (nome_razao_social LIKE ? OR documento LIKE ?) "
                                 "ORDER BY nome_razao_social ASC LIMIT 20"),
                  {empresaId, pattern, pattern});
}
