#pragma once

#include "core/errors/BaseException.h"

#include <QByteArray>
#include <QString>
#include <optional>

// One answer of the national API as the transport received it.
struct SefinHttpResposta
{
    long status = 0;
    QByteArray corpo;
    // The Content-Type header as sent; empty when there was none.
    QString contentType;

    // application/json, text/json or any "+json" media type.
    bool declaraJson() const;
};

// A request to the national API that did not end in a 2xx answer: the
// transport gave up (time-out, connection, TLS) or the server answered with an
// error status. Not part of the AppException family: SefinService turns it
// into a rejection or a NetworkException. Its message is what the transport
// says happened, in Portuguese; the text form is
// "SefinHttpException(tipo): mensagem", then " (erro)" when there is one.
class SefinHttpException : public BaseException
{
public:
    enum class Tipo
    {
        connectionTimeout, // no TCP or TLS connection within the connect time-out
        sendTimeout,       // the request was not sent within the send time-out
        receiveTimeout,    // no answer (or no further bytes of it) within the receive time-out
        badCertificate,    // a certificate was refused: the server's, or ours by the server
        badResponse,       // an answer came, with a status outside 200-299
        connectionError,   // refused, reset, name not resolved, TLS handshake failed
        unknown,
    };

    // `pedidoEnviado`: whether the request (or part of it) left the client;
    // when not given, judged by the kind.
    SefinHttpException(Tipo tipo, QString mensagem, std::optional<QString> erro = std::nullopt,
                       std::optional<SefinHttpResposta> resposta = std::nullopt,
                       std::optional<bool> pedidoEnviado = std::nullopt);

    Tipo tipo() const { return m_tipo; }
    // The kind as the developer log names it, e.g. "receiveTimeout".
    QString tipoTexto() const { return tipoTexto(m_tipo); }
    static QString tipoTexto(Tipo tipo);
    // The underlying library's error text, when there was one (never for
    // time-outs and error statuses).
    const std::optional<QString>& erro() const { return m_erro; }
    // The answer, when one came.
    const std::optional<SefinHttpResposta>& resposta() const { return m_resposta; }
    // Whether the server may have acted on the request even though no usable
    // answer came: a time-out after the request went out, a connection lost
    // after it was written, a 5xx. False only when the request certainly never
    // reached the server's processing (no connection, a refused certificate)
    // or the server answered with a status below 500.
    bool podeTerSidoProcessado() const;

private:
    Tipo m_tipo;
    std::optional<QString> m_erro;
    std::optional<SefinHttpResposta> m_resposta;
    std::optional<bool> m_pedidoEnviado;
};
