#pragma once

#include <QString>

// The messages of the national rules (annexes I and II of the national
// NFS-e documentation) for the codes the simulator answers with, word for
// word as the API sends them.
namespace CodigosErro {

// The official message of `codigo`; empty for a code outside the table.
QString descricao(const QString& codigo);

} // namespace CodigosErro
