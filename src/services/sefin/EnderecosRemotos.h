#pragma once

#include <QList>
#include <QString>

// The addresses of the outside services, as this run will use them. Any
// FISCORA_* override means the program is not talking to the real national
// API or the real CNPJ lookup (tests, sandbox, a simulator): the window says
// so and the activity log records where it talks to.
namespace EnderecosRemotos {
struct Substituicao
{
    QString variavel;
    QString valor;
};

// The overrides set (and not empty), in a fixed order.
QList<Substituicao> substituicoes();
bool usaSimulador();
// One line for the activity log: every address in use, overridden or not.
QString descricao();
} // namespace EnderecosRemotos
