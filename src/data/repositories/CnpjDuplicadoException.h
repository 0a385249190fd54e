#pragma once

#include "core/errors/BaseException.h"
#include "data/db/Records.h"

// Outside the AppException family on purpose: it carries the company that
// already holds the CNPJ, so the configuration screen can name it. Its
// message and text form are the same sentence:
// "CNPJ já cadastrado para <razão social> (id <id>)."
class CnpjDuplicadoException : public BaseException
{
public:
    explicit CnpjDuplicadoException(Empresa existente);
    const Empresa& existente() const { return m_existente; }

private:
    Empresa m_existente;
};
