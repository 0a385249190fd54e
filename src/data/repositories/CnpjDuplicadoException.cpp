/*
 * Words the duplicate-CNPJ error from the name and id of the existing company.
 */
#include "data/repositories/CnpjDuplicadoException.h"

namespace {
QString frase(const Empresa& existente)
{
    return QStringLiteral("CNPJ já cadastrado para ") + existente.razaoSocial + QStringLiteral(" (id ") +
           QString::number(existente.id) + QStringLiteral(").");
}
} // namespace

// The base is initialised before the member, so both sentences are built before the move.
CnpjDuplicadoException::CnpjDuplicadoException(Empresa existente)
    : BaseException("CnpjDuplicadoException", frase(existente), frase(existente)),
      m_existente(std::move(existente))
{
}
