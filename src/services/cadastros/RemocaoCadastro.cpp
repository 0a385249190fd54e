/*
 * Both removals count the record's notes first and share one template, which returns before
 * touching the record's repository when that count is above zero.
 */
#include "services/cadastros/RemocaoCadastro.h"

#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"

namespace {

template <class Repo> ResultadoRemocao removerSemNotas(qint64 notas, Repo& repo, qint64 id)
{
    if (notas > 0)
        return {notas, false};
    // The affected row count becomes the flag, so zero rows gives false.
    return {0, repo.remover(id) > 0};
}

} // namespace

ResultadoRemocao RemocaoCadastro::removerTomador(NotaRepo& notas, TomadorRepo& tomadores, qint64 id)
{
    return removerSemNotas(notas.contarPorTomador(id), tomadores, id);
}

ResultadoRemocao RemocaoCadastro::removerServico(NotaRepo& notas, ServicoRepo& servicos, qint64 id)
{
    return removerSemNotas(notas.contarPorServico(id), servicos, id);
}
