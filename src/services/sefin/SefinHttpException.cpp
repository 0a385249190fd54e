/*
 * Decides whether an answer declares JSON and whether a failed request may still have taken
 * effect. The constructor composes the text form for BaseException and keeps the kind, answer and
 * sent flag, which podeTerSidoProcessado weighs later. Where these leave doubt, it answers true.
 */
#include "services/sefin/SefinHttpException.h"

bool SefinHttpResposta::declaraJson() const
{
    // Drops parameters and case: "Application/JSON; charset=utf-8" compares as "application/json".
    const QString tipo = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return tipo == QLatin1String("application/json") || tipo == QLatin1String("text/json") ||
           tipo.endsWith(QLatin1String("+json"));
}

// The base is initialised before the members, so erro is still intact when the text form reads it
// and is moved only afterwards.
SefinHttpException::SefinHttpException(Tipo tipo, QString mensagem, std::optional<QString> erro,
                                       std::optional<SefinHttpResposta> resposta,
                                       std::optional<bool> pedidoEnviado)
    : BaseException("SefinHttpException", mensagem,
                    QStringLiteral("SefinHttpException(") + tipoTexto(tipo) + QStringLiteral("): ") +
                        mensagem + (erro ? QStringLiteral(" (") + *erro + QLatin1Char(')') : QString())),
      m_tipo(tipo), m_erro(std::move(erro)), m_resposta(std::move(resposta)), m_pedidoEnviado(pedidoEnviado)
{
}

bool SefinHttpException::podeTerSidoProcessado() const
{
    switch (m_tipo) {
    case Tipo::connectionTimeout:
    case Tipo::badCertificate:
        return false;
    case Tipo::badResponse:
        // A 422 gives false and a 503 true; without a stored answer the status is unknown, so
        // true.
        return !m_resposta || m_resposta->status >= 500;
    case Tipo::connectionError:
        // An absent flag counts as sent.
        return m_pedidoEnviado.value_or(true);
    case Tipo::sendTimeout:
    case Tipo::receiveTimeout:
    case Tipo::unknown:
        break;
    }
    return true;
}

QString SefinHttpException::tipoTexto(Tipo tipo)
{
    switch (tipo) {
    case Tipo::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case Tipo::sendTimeout:
        return QStringLiteral("sendTimeout");
    case Tipo::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case Tipo::badCertificate:
        return QStringLiteral("badCertificate");
    case Tipo::badResponse:
        return QStringLiteral("badResponse");
    case Tipo::connectionError:
        return QStringLiteral("connectionError");
    case Tipo::unknown:
        break;
    }
    return QStringLiteral("unknown");
}
