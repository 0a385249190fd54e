#pragma once

#include "core/errors/BaseException.h"

#include <QByteArray>
#include <QString>
#include <optional>

// A failed call of the CNPJ lookup: the transport gave up, or the service
// answered with a status outside 200-299. Not part of the AppException family:
// CnpjWsService turns it into the user's message. Text form:
// "CnpjWsClientError: " + the description.
class CnpjWsClientError : public BaseException
{
public:
    enum class Tipo
    {
        status,        // an answer came, with an error status
        tempoEsgotado, // connecting, sending or waiting for the answer took too long
        conexao,       // no connection: name not resolved, refused, reset, TLS handshake failed
        outro,
    };

    CnpjWsClientError(Tipo tipo, QString descricao, std::optional<long> status = std::nullopt,
                      QByteArray corpo = {});

    Tipo tipo() const { return m_tipo; }
    std::optional<long> status() const { return m_status; }
    // The body of an error answer (for the developer log), empty otherwise.
    const QByteArray& corpo() const { return m_corpo; }
    // The message: what went wrong, in the transport's words.
    const QString& descricao() const { return mensagem(); }

private:
    Tipo m_tipo;
    std::optional<long> m_status;
    QByteArray m_corpo;
};
