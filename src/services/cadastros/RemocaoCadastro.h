#pragma once

#include <QtGlobal>

class NotaRepo;
class ServicoRepo;
class TomadorRepo;

// A client or service named by any note (whatever its status or environment)
// is kept, not even deactivated, so the notes' fiscal history stays whole;
// one named by none is deactivated, never deleted. The count and the
// deactivation are two statements, not one transaction.
struct ResultadoRemocao
{
    // Notes that name the record; above zero, nothing was changed.
    qint64 notas = 0;
    // A row was deactivated (false also for an id that names no row).
    bool removido = false;

    bool operator==(const ResultadoRemocao&) const = default;
};

class RemocaoCadastro
{
public:
    RemocaoCadastro() = delete;

    static ResultadoRemocao removerTomador(NotaRepo& notas, TomadorRepo& tomadores, qint64 id);
    static ResultadoRemocao removerServico(NotaRepo& notas, ServicoRepo& servicos, qint64 id);
};
