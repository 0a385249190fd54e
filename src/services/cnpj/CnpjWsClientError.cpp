/*
 * Passes the fixed type name and the description to BaseException and keeps kind, status and body.
 */
#include "services/cnpj/CnpjWsClientError.h"

CnpjWsClientError::CnpjWsClientError(Tipo tipo, QString descricao, std::optional<long> status,
                                     QByteArray corpo)
    : BaseException("CnpjWsClientError", std::move(descricao)), m_tipo(tipo), m_status(status),
      m_corpo(std::move(corpo))
{
}
