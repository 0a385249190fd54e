#pragma once

#include "core/logging/AppLogger.h"
#include "services/cnpj/CnpjWsClient.h"
#include "services/cnpj/CnpjWsData.h"

#include <QJsonObject>
#include <QString>
#include <memory>

class CnpjWsClientError;

// Fills a client's registration data from its CNPJ through the public lookup.
// Blocking: run it off the UI thread. Every failure is an AppException with a
// message and a hint for the user: ValidationException for a CNPJ that cannot
// be right or a field the answer lacks, BusinessException for a CNPJ the
// service does not know, NetworkException for the rest. Nothing is retried.
class CnpjWsService
{
public:
    explicit CnpjWsService(std::shared_ptr<const CnpjWsClient> client = std::make_shared<CnpjWsClient>(),
                           const AppLogger& logger = GetAppLogger::instance());

    // Accepts the CNPJ with or without its mask; a CNPJ whose check digits do
    // not match, or an alphanumeric one (which the service does not know),
    // never reaches the service.
    CnpjWsData consultar(const QString& cnpj) const;

private:
    [[noreturn]] static void lancarErroDeTransporte(const CnpjWsClientError& erro);
    static CnpjWsData lerResposta(const QJsonObject& raiz);

    std::shared_ptr<const CnpjWsClient> m_client;
    const AppLogger& m_logger;
};
