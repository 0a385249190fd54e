#pragma once

#include "data/db/Companions.h"
#include "data/repositories/BaseAtivoRepo.h"

class TomadorRepo final : public BaseAtivoRepo<Tomadore>
{
public:
    explicit TomadorRepo(AppDatabase& db);

    qint64 inserir(const TomadoresCompanion& companion);
    void atualizar(qint64 id, const TomadoresCompanion& companion) { BaseAtivoRepo::atualizar(id, companion); }
    // Active clients of the company whose name or document contains the text
    // (LIKE, so "%" and "_" act as wildcards), by name, at most 20.
    QList<Tomadore> buscar(const QString& texto, qint64 empresaId);
};
