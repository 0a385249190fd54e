/*
 * Narrows the base repository to services: `atualizar` here hides the inherited one, so calls
 * through this type take a ServicosCompanion.
 */
#pragma once

#include "data/db/Companions.h"
#include "data/repositories/BaseAtivoRepo.h"

class ServicoRepo final : public BaseAtivoRepo<Servico>
{
public:
    explicit ServicoRepo(AppDatabase& db);

    qint64 inserir(const ServicosCompanion& companion);
    void atualizar(qint64 id, const ServicosCompanion& companion) { BaseAtivoRepo::atualizar(id, companion); }
};
