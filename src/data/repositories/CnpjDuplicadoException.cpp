#include "data/repositories/CnpjDuplicadoException.h"

CnpjDuplicadoException::CnpjDuplicadoException(Empresa existente)
    : m_existente(std::move(existente)), m_what(toString().toUtf8())
{
}

QString CnpjDuplicadoException::toString() const
{
    return QStringLiteral("CNPJ já cadastrado para ") + m_existente.razaoSocial + QStringLiteral(" (id ") +
           QString::number(m_existente.id) + QStringLiteral(").");
}
