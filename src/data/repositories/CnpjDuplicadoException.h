#pragma once

#include "data/db/Records.h"

#include <QString>

#include <exception>

// Outside the AppException family on purpose: it carries the company that
// already holds the CNPJ, so the configuration screen can name it.
class CnpjDuplicadoException : public std::exception
{
public:
    explicit CnpjDuplicadoException(Empresa existente);
    const Empresa& existente() const { return m_existente; }
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Empresa m_existente;
    QByteArray m_what;
};
