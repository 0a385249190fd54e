#include "services/cnpj/CnpjWsClientError.h"

CnpjWsClientError::CnpjWsClientError(Tipo tipo, QString descricao, std::optional<long> status,
                                     QByteArray corpo)
    : m_tipo(tipo), m_descricao(std::move(descricao)), m_status(status), m_corpo(std::move(corpo)),
      m_what(toString().toUtf8())
{
}

QString CnpjWsClientError::toString() const
{
    return QStringLiteral("CnpjWsClientError: ") + m_descricao;
}
