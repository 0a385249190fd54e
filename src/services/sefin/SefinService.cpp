/*
 * Sends signed DPS and cancellation XML to the national NFS-e API and asks it about DPS, NFS-e and
 * events it already holds. Outgoing XML is packed by _gzipBase64 into one JSON member, and XML in
 * the answers is unpacked by _gunzipBase64. The queries and cancelar first run _ensureConfigurado,
 * while emitir relies on a transport configured beforehand. The transport throws
 * SefinHttpException for failed connections and for statuses outside 2xx, so error bodies are read
 * in the catch blocks, where _extrairErros helps decide between a rejection record and an
 * exception.
 */
#include "services/sefin/SefinService.h"

#include "core/errors/AppException.h"
#include "core/errors/DiagnosticoErro.h"
#include "services/certificates/CertificadoService.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/sefin/SefinClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <stdexcept>
#include <zlib.h>

namespace {
const QString kLog = QStringLiteral("[SefinService] ");
const QByteArray kContentType = QByteArrayLiteral("application/json; charset=utf-8");
// A packed NFS-e is a few kilobytes; refuse to inflate anything near this.
constexpr qsizetype kMaxXml = 64 * 1024 * 1024;

// A member that is present and not null, as text.
std::optional<QString> membro(const QJsonObject& objeto, std::initializer_list<const char*> nomes)
{
    // The order of the names is their priority: the first member that is present and not null ends
    // the search. An empty string is not null, so it ends the search too, and callers that need
    // content also test isEmpty().
    for (const char* nome : nomes) {
        const QJsonValue valor = objeto.value(QLatin1String(nome));
        if (!valor.isNull() && !valor.isUndefined())
            return SefinCorpo::textoDe(valor);
    }
    return std::nullopt;
}

// Missing members get defaults, so a caller can show any error: {"codigo":"X1","mensagem":"Falha"}
// becomes X1 / Falha, and {} becomes E001 with the general sentence.
SefinErro erroDe(const QJsonValue& elemento)
{
    if (!elemento.isObject())
        throw std::invalid_argument("elemento da lista de erros não é um objeto: " +
                                    SefinCorpo::textoDe(elemento).toStdString());
    const QJsonObject objeto = elemento.toObject();
    // The official error object spells its members in lower case and also
    // carries "complemento" and "mensagem"; the capitalised and "message"
    // forms come from other gateways.
    return SefinErro{
        membro(objeto, {"Codigo", "codigo"}).value_or(QStringLiteral("E001")),
        membro(objeto, {"Descricao", "descricao", "Complemento", "complemento", "message", "mensagem"})
            .value_or(QStringLiteral("Erro ao processar a solicitação."))};
}

// An array gives one entry per element and a single object a list of one. A missing, null or
// scalar value gives an empty list, which _extrairErros takes as a sign to look elsewhere.
QList<SefinErro> errosDe(const QJsonValue& valor)
{
    QList<SefinErro> erros;
    if (valor.isArray()) {
        for (const QJsonValue& elemento : valor.toArray())
            erros << erroDe(elemento);
    } else if (valor.isObject()) {
        erros << erroDe(valor);
    }
    return erros;
}

// ISO 8601 date-times as the API writes them ("2025-12-31T21:43:24.2716862-03:00"),
// also without separators, with a space for the "T", a comma before the
// fraction, or only a date. Without an offset the time is local. Whole seconds.
std::optional<QDateTime> parseIso8601(const QString& texto)
{
    // The groups are year, month, day, hour, minute, second and offset. The optional parts are
    // nested, so "2025-12-31T21" is accepted and an offset can follow only a time. The fraction
    // has no group of its own and is dropped.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,]\d+)?)?)? ?(Z|z|[+-]\d\d(?::?\d\d)?)?)?$)"));
    const QRegularExpressionMatch m = re.match(texto.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate data(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Groups that took no part in the match are empty and toInt() makes them 0, so a date alone
    // means midnight. Month 13 or hour 24 match the pattern but fail the isValid() tests below.
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!data.isValid() || !hora.isValid())
        return std::nullopt;
    const QString zona = m.captured(7);
    QDateTime instante;
    if (zona.isEmpty()) {
        instante = QDateTime(data, hora);
    } else if (zona.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        instante = QDateTime(data, hora, QTimeZone::utc());
    } else {
        // "-03:00" becomes "0300": 3 hours, 0 minutes and sign -1, an offset of -10800 seconds.
        // "+0530" gives 5 * 3600 + 30 * 60 = 19800, and a bare "-03" has two digits and takes 0
        // minutes.
        const QString digitos = zona.mid(1).remove(QLatin1Char(':'));
        const int horas = digitos.left(2).toInt();
        const int minutos = digitos.size() > 2 ? digitos.mid(2).toInt() : 0;
        if (horas > 23 || minutos > 59)
            return std::nullopt;
        const int sinal = zona.startsWith(QLatin1Char('-')) ? -1 : 1;
        instante = QDateTime(data, hora, QTimeZone(sinal * (horas * 3600 + minutos * 60)));
    }
    if (!instante.isValid())
        return std::nullopt;
    // Accepted texts leave in local time whatever offset they carried: 21:43:24-03:00 and
    // 00:43:24Z of the next day give the same instant.
    return instante.toLocalTime();
}

} // namespace

SefinService::SefinService(SefinClient& client, CertificadoService& certificados,
                           std::shared_ptr<const Clock> clock, const AppLogger& logger)
    : SefinService(client, certificados, std::move(clock), logger, Tempos{})
{
}

// The client, the certificate service and the logger are held by reference, so they must outlive
// this object; the clock is shared.
SefinService::SefinService(SefinClient& client, CertificadoService& certificados,
                           std::shared_ptr<const Clock> clock, const AppLogger& logger, Tempos tempos)
    : m_client(client), m_certificados(certificados), m_clock(std::move(clock)), m_logger(logger),
      m_tempos(tempos)
{
}

QString SefinService::mensagemNaoConfigurado()
{
    return QStringLiteral(
        "Certificado digital não configurado. Configure o certificado antes de usar a API.");
}

QString SefinService::mensagemErroConsulta()
{
    return QStringLiteral("Não foi possível consultar o Sistema Nacional NFS-e.");
}

QString SefinService::mensagemCertificadoNaoEncontrado()
{
    return QStringLiteral(
        "Certificado digital não encontrado. Importe um certificado A1 antes de comunicar com a "
        "API nacional.");
}

QString SefinService::mensagemErroComunicacao()
{
    return QStringLiteral("Erro de comunicação com o Sistema Nacional NFS-e.");
}

QString SefinService::mensagemErroInesperadoEmissao()
{
    return QStringLiteral("Erro inesperado ao emitir NFS-e.");
}

QString SefinService::mensagemErroCancelamento()
{
    return QStringLiteral("Erro ao cancelar NFS-e.");
}

QString SefinService::mensagemErroInesperadoCancelamento()
{
    return QStringLiteral("Erro inesperado ao cancelar NFS-e.");
}

// Returns a record for a 2xx answer or an explained refusal, and throws when there is no
// explanation to pass on. With no company or environment parameter, it uses whatever transport
// m_client currently offers.
EmissaoResult SefinService::emitir(const QString& xmlAssinado)
{
    try {
        const QString pacote = _gzipBase64(xmlAssinado);
        m_logger.info(kLog + QStringLiteral("emitir: POST /nfse, dpsXml=") +
                      QString::number(xmlAssinado.size()) + QStringLiteral(" chars, b64=") +
                      QString::number(pacote.size()) + QStringLiteral(" chars"));
        const auto transport = m_client.transport();
        if (!transport)
            throw CertificateException(mensagemNaoConfigurado());
        const QByteArray corpo = QJsonDocument(QJsonObject{{QStringLiteral("dpsXmlGZipB64"), pacote}})
                                     .toJson(QJsonDocument::Compact);
        try {
            const SefinHttpResposta resposta = transport->post(QStringLiteral("/nfse"), corpo, kContentType,
                                                               m_tempos.envio, m_tempos.recebimento);
            m_logger.info(kLog + QStringLiteral("resposta: statusCode=") + QString::number(resposta.status) +
                          QStringLiteral(", dataLength=") +
                          QString::number(SefinCorpo::de(resposta).textForm().size()));
            return _processarRespostaEmissao(resposta);
        } catch (const SefinHttpException& e) {
            m_logger.info(kLog + e.tipoTexto() + QStringLiteral(": ") + e.mensagem());
            m_logger.info(kLog + QStringLiteral("error=") + e.erro().value_or(QString()));
            m_logger.info(kLog + QStringLiteral("response=") + SefinCorpo::de(e.resposta()).textForm());
            m_logger.info(kLog + QStringLiteral("stack: ") + DiagnosticoErro::pilha());
            // A body that names at least one error makes this a rejection, returned as a record,
            // with desfechoIncerto telling whether the DPS may still have been processed. A 400
            // with {"erros":[{"codigo":"X1","descricao":"Y"}]} takes this path; a 502 whose JSON
            // object has none of the known error members goes on to the throw below.
            if (e.resposta()) {
                EmissaoResult rejeicao = _processarRespostaEmissao(e.resposta());
                if (rejeicao.erros && !rejeicao.erros->isEmpty()) {
                    rejeicao.desfechoIncerto = e.podeTerSidoProcessado();
                    return rejeicao;
                }
            }
            // The error code marks a DPS that may already have arrived, so a caller can query the
            // API before sending it again. The detail prefers the low-level error, then the
            // exception's message, then a fixed text.
            throw NetworkException(mensagemErroComunicacao(),
                                   e.podeTerSidoProcessado() ? std::optional(codigoEnvioIncerto())
                                                             : std::nullopt,
                                   e.erro()                  ? *e.erro()
                                   : !e.mensagem().isEmpty() ? e.mensagem()
                                                             : QStringLiteral("Erro desconhecido."));
        }
    } catch (const NetworkException&) {
        // Rethrown unchanged, because the std::exception handler below would replace the message
        // and lose codigoEnvioIncerto().
        throw;
    } catch (const std::exception& e) {
        // The CertificateException for a missing transport also ends here, so callers of emitir
        // see it as a NetworkException.
        m_logger.info(kLog + QStringLiteral("erro inesperado: ") + DiagnosticoErro::texto(e) +
                      QStringLiteral(" (") + DiagnosticoErro::nomeDoTipo(e) + QLatin1Char(')'));
        m_logger.info(kLog + QStringLiteral("stack: ") + DiagnosticoErro::pilha());
        throw NetworkException(mensagemErroInesperadoEmissao(), std::nullopt, DiagnosticoErro::texto(e));
    }
}

SefinCancelamentoResult SefinService::cancelar(int ambiente, const QString& chaveAcesso, qint64 empresaId,
                                               const QString& motivo, const QString& xmlAssinado)
{
    try {
        // transport() must be asked after this call, since it may configure the client for another
        // company, environment or certificate.
        _ensureConfigurado(empresaId, ambiente);
        const QString caminho = QStringLiteral("/nfse/") + chaveAcesso + QStringLiteral("/eventos");
        const QString pacote = _gzipBase64(xmlAssinado);
        m_logger.info(kLog + QStringLiteral("cancelar: POST ") + caminho + QStringLiteral(", motivo=\"") +
                      motivo + QStringLiteral("\", xml=") + QString::number(xmlAssinado.size()) +
                      QStringLiteral(" chars"));
        const auto transport = m_client.transport();
        if (!transport)
            throw CertificateException(mensagemNaoConfigurado());
        const QByteArray corpo =
            QJsonDocument(QJsonObject{{QStringLiteral("pedidoRegistroEventoXmlGZipB64"), pacote}})
                .toJson(QJsonDocument::Compact);
        try {
            const SefinHttpResposta resposta =
                transport->post(caminho, corpo, kContentType, m_tempos.envio, m_tempos.recebimento);
            m_logger.info(kLog + QStringLiteral("cancelar resposta: status=") +
                          QString::number(resposta.status));
            // The transport returns any 2xx status, but just 200 and 201 count as a registered
            // event. Another one, such as 202, gives a record marked as not accepted, with
            // whatever errors the body names.
            if (resposta.status == 200 || resposta.status == 201) {
                SefinCancelamentoResult aceito{true, {}, std::nullopt};
                const SefinCorpo corpo = SefinCorpo::de(resposta);
                const std::optional<QString> pacote =
                    corpo.ehObjeto() ? membro(corpo.objeto(), {"eventoXmlGZipB64"}) : std::nullopt;
                if (pacote && !pacote->isEmpty()) {
                    // The API has already accepted the event, so a package that cannot be unpacked
                    // must not turn the cancellation into a failure. The problem is logged and
                    // xmlEvento stays empty.
                    try {
                        aceito.xmlEvento = _gunzipBase64(*pacote);
                    } catch (const std::exception& e) {
                        m_logger.info(kLog + QStringLiteral("erro ao decodificar eventoXmlGZipB64: ") +
                                      DiagnosticoErro::texto(e));
                    }
                }
                return aceito;
            }
            return SefinCancelamentoResult{false, _extrairErros(SefinCorpo::de(resposta)), std::nullopt};
        } catch (const SefinHttpException& e) {
            const long status = e.resposta() ? e.resposta()->status : 0;
            m_logger.info(kLog + QStringLiteral("cancelar ") + e.tipoTexto() + QStringLiteral(" status=") +
                          QString::number(status) + QStringLiteral(": ") + e.mensagem());
            const SefinCorpo corpoErro = SefinCorpo::de(e.resposta());
            m_logger.info(kLog + QStringLiteral("cancelar response=") + corpoErro.textForm());
            m_logger.info(kLog + QStringLiteral("cancelar stack: ") + DiagnosticoErro::pilha());
            if (e.resposta()) {
                const QList<SefinErro> erros = _extrairErros(corpoErro);
                if (!erros.isEmpty()) {
                    QStringList descricoes;
                    for (const SefinErro& erro : erros)
                        descricoes << erro.descricao;
                    m_logger.info(kLog + QStringLiteral("cancelar erros SEFIN: ") +
                                  descricoes.join(QStringLiteral("; ")));
                    return SefinCancelamentoResult{false, erros, std::nullopt};
                }
            }
            throw NetworkException(mensagemErroCancelamento(),
                                   e.podeTerSidoProcessado() ? std::optional(codigoEnvioIncerto())
                                                             : std::nullopt,
                                   e.erro()                  ? *e.erro()
                                   : !e.mensagem().isEmpty() ? e.mensagem()
                                                             : QStringLiteral("Erro desconhecido."));
        }
    } catch (const CertificateException&) {
        // Certificate problems keep their own type here, unlike in emitir, so a caller can tell
        // them from a communication failure.
        throw;
    } catch (const NetworkException&) {
        throw;
    } catch (const std::exception& e) {
        m_logger.info(kLog + QStringLiteral("cancelar erro inesperado: ") + DiagnosticoErro::texto(e) +
                      QStringLiteral(" (") + DiagnosticoErro::nomeDoTipo(e) + QLatin1Char(')'));
        m_logger.info(kLog + QStringLiteral("cancelar stack: ") + DiagnosticoErro::pilha());
        throw NetworkException(mensagemErroInesperadoCancelamento(), std::nullopt, DiagnosticoErro::texto(e));
    }
}

// Shared path of the four queries, with three outcomes: a 2xx answer, nothing for a 404, or an
// exception. An empty optional therefore means that the API has no such record, not that the
// question failed.
std::optional<SefinHttpResposta> SefinService::_consultar(qint64 empresaId, int ambiente,
                                                          const QString& caminho, bool somenteCabecalho)
{
    _ensureConfigurado(empresaId, ambiente);
    const auto transport = m_client.transport();
    if (!transport)
        throw CertificateException(mensagemNaoConfigurado());
    m_logger.info(
        kLog + (somenteCabecalho ? QStringLiteral("consultar: HEAD ") : QStringLiteral("consultar: GET ")) +
        caminho);
    try {
        SefinHttpResposta resposta = somenteCabecalho ? transport->head(caminho, m_tempos.recebimento)
                                                      : transport->get(caminho, m_tempos.recebimento);
        m_logger.info(kLog + QStringLiteral("consultar resposta: status=") +
                      QString::number(resposta.status));
        return resposta;
    } catch (const SefinHttpException& e) {
        const long status = e.resposta() ? e.resposta()->status : 0;
        m_logger.info(kLog + QStringLiteral("consultar ") + e.tipoTexto() + QStringLiteral(" status=") +
                      QString::number(status) + QStringLiteral(": ") + e.mensagem());
        // The transport reports a 404 by exception like other statuses outside 2xx; here it
        // becomes an ordinary "not found" again. When no answer came, status is 0 and does not
        // match.
        if (status == 404)
            return std::nullopt;
        QString detalhe = e.erro() ? *e.erro() : e.mensagem();
        // Descriptions sent by the API replace the transport's own detail; "A" and "B" are joined
        // as "A; B".
        if (e.resposta()) {
            QStringList descricoes;
            for (const SefinErro& erro : _extrairErros(SefinCorpo::de(e.resposta())))
                descricoes << erro.descricao;
            if (!descricoes.isEmpty())
                detalhe = descricoes.join(QStringLiteral("; "));
        }
        throw NetworkException(mensagemErroConsulta(), std::nullopt, detalhe);
    }
}

std::optional<QString> SefinService::consultarDps(qint64 empresaId, int ambiente, const QString& idDps)
{
    const auto resposta = _consultar(empresaId, ambiente, QStringLiteral("/dps/") + idDps, false);
    if (!resposta)
        return std::nullopt;
    const SefinCorpo corpo = SefinCorpo::de(resposta);
    const std::optional<QString> chave =
        corpo.ehObjeto() ? membro(corpo.objeto(), {"chaveAcesso"}) : std::nullopt;
    // A 2xx answer without a key is a failure, because an empty optional would tell the caller
    // that this DPS never became an NFS-e.
    if (!chave || chave->isEmpty())
        throw NetworkException(mensagemErroConsulta(), std::nullopt,
                               QStringLiteral("Resposta sem chave de acesso: ") + corpo.textForm());
    return chave;
}

bool SefinService::dpsEmitida(qint64 empresaId, int ambiente, const QString& idDps)
{
    // HEAD is enough because the status alone decides. A failed request throws, so false is not
    // mistaken for a lost connection.
    return _consultar(empresaId, ambiente, QStringLiteral("/dps/") + idDps, true).has_value();
}

std::optional<NfseConsultada> SefinService::consultarNfse(qint64 empresaId, int ambiente,
                                                          const QString& chaveAcesso)
{
    const auto resposta = _consultar(empresaId, ambiente, QStringLiteral("/nfse/") + chaveAcesso, false);
    if (!resposta)
        return std::nullopt;
    const SefinCorpo corpo = SefinCorpo::de(resposta);
    const std::optional<QString> pacote =
        corpo.ehObjeto() ? membro(corpo.objeto(), {"nfseXmlGZipB64"}) : std::nullopt;
    NfseConsultada nfse;
    nfse.chaveAcesso = chaveAcesso;
    try {
        // Thrown inside the try so that a missing package and a damaged one reach the caller as
        // the same NetworkException, with the cause in its detail.
        if (!pacote || pacote->isEmpty())
            throw std::invalid_argument("resposta sem nfseXmlGZipB64");
        nfse.xmlNfse = _gunzipBase64(*pacote);
    } catch (const std::exception& e) {
        throw NetworkException(mensagemErroConsulta(), std::nullopt, DiagnosticoErro::texto(e));
    }
    // Stays empty when no date member can be read; unlike _extrairSucesso, a query does not put
    // the current time in its place.
    nfse.dataHoraProcessamento = _parseDataEmissao(corpo);
    return nfse;
}

std::optional<QString> SefinService::consultarEvento(qint64 empresaId, int ambiente,
                                                     const QString& chaveAcesso, int tipoEvento,
                                                     int sequencia)
{
    const auto resposta =
        _consultar(empresaId, ambiente,
                   QStringLiteral("/nfse/") + chaveAcesso + QStringLiteral("/eventos/") +
                       QString::number(tipoEvento) + QLatin1Char('/') + QString::number(sequencia),
                   false);
    if (!resposta)
        return std::nullopt;
    const SefinCorpo corpo = SefinCorpo::de(resposta);
    const std::optional<QString> pacote =
        corpo.ehObjeto() ? membro(corpo.objeto(), {"eventoXmlGZipB64"}) : std::nullopt;
    // The XML is the whole result here, so a package that cannot be unpacked is an error, whereas
    // cancelar just logs it.
    try {
        if (!pacote || pacote->isEmpty())
            throw std::invalid_argument("resposta sem eventoXmlGZipB64");
        return _gunzipBase64(*pacote);
    } catch (const std::exception& e) {
        throw NetworkException(mensagemErroConsulta(), std::nullopt, DiagnosticoErro::texto(e));
    }
}

void SefinService::_ensureConfigurado(qint64 empresaId, int ambiente)
{
    // Read every time: a certificate imported again since the last call, or
    // another environment, must not go out with the old configuration.
    const std::optional<CertificadoService::Segredos> segredos = m_certificados.lerSegredos(empresaId);
    if (!segredos)
        throw CertificateException(mensagemCertificadoNaoEncontrado());
    // Company, environment and PKCS#12 content are compared together, and a difference in one of
    // them leads to a new configuration. A match spares configuring the client again before each
    // request.
    if (m_client.estaConfiguradoPara(empresaId, ambiente, segredos->pkcs12.view()))
        return;
    m_client.configurar(ambiente, segredos->pkcs12, empresaId, segredos->senhaUtf8);
    m_logger.info(kLog + QStringLiteral("ensureConfigurado: cliente configurado"));
}

EmissaoResult SefinService::_processarRespostaEmissao(const std::optional<SefinHttpResposta>& resposta) const
{
    const long status = resposta ? resposta->status : 500;
    const SefinCorpo corpo = SefinCorpo::de(resposta);
    m_logger.info(kLog + QStringLiteral("processar: status=") + QString::number(status) +
                  QStringLiteral(", data type=") + corpo.tipoNome());
    if (status == 200 || status == 201)
        return _extrairSucesso(corpo);
    EmissaoResult resultado;
    resultado.sucesso = false;
    resultado.erros = _extrairErros(corpo);
    // On failure this field holds the answer's body as text, not an NFS-e, so sucesso must be
    // checked before it is treated as XML.
    resultado.xmlNfse = corpo.textForm();
    return resultado;
}

// Fills the record from the weaker source to the stronger: first the members of the JSON answer,
// then the number and processing time inside the NFS-e XML, which overwrite them where present.
// Unpacking and parsing errors are logged and do not fail the call, since the API has already
// accepted the DPS.
EmissaoResult SefinService::_extrairSucesso(const SefinCorpo& corpo) const
{
    EmissaoResult resultado;
    resultado.sucesso = true;
    std::optional<QString> xml;
    if (corpo.ehObjeto()) {
        const QJsonObject objeto = corpo.objeto();
        resultado.chaveAcesso = membro(objeto, {"chaveAcesso"});
        resultado.numeroNfse = membro(objeto, {"nNFSe", "numeroNfse"});
        const std::optional<QString> pacote = membro(objeto, {"nfseXmlGZipB64"});
        if (pacote && !pacote->isEmpty()) {
            try {
                xml = _gunzipBase64(*pacote);
            } catch (const std::exception& e) {
                m_logger.info(kLog + QStringLiteral("erro ao decodificar nfseXmlGZipB64: ") +
                              DiagnosticoErro::texto(e));
            }
        }
        resultado.dataEmissao = _parseDataEmissao(corpo);
    }
    // The answer itself carries no number and only the processing instant:
    // the NFS-e's own nNFSe and dhProc come first.
    if (xml && !xml->isEmpty()) {
        try {
            const NfseIdentificacao nfse = NfseXmlParser().extrairIdentificacao(*xml);
            if (nfse.numeroNfse)
                resultado.numeroNfse = nfse.numeroNfse;
            if (nfse.dhProc)
                resultado.dataEmissao = nfse.dhProc;
        } catch (const std::exception& e) {
            m_logger.info(kLog + QStringLiteral("NFS-e retornada não lida: ") + DiagnosticoErro::texto(e));
        }
    }
    // The clock is the last resort, so a success record leaves here with dataEmissao set.
    if (!resultado.dataEmissao) {
        resultado.dataEmissao = m_clock->now();
        m_logger.info(kLog + QStringLiteral("dataEmissao não retornada pela API — usando DateTime.now() como "
                                            "fallback"));
    }
    resultado.xmlNfse = xml ? *xml : corpo.textForm();
    return resultado;
}

QList<SefinErro> SefinService::_extrairErros(const SefinCorpo& corpo)
{
    // Tries the known shapes in order and stops at the first that yields something: a non-empty
    // "erros" array, "erro", "message", then a plain text body.
    // {"erros":[],"erro":{"codigo":"X1","descricao":"Y"}} passes over the empty array and gives
    // one error, X1 / Y. When the result is empty, the catch blocks of emitir and cancelar throw
    // instead of returning a refusal.
    if (corpo.ehObjeto()) {
        const QJsonObject objeto = corpo.objeto();
        const QJsonValue erros = objeto.value(QStringLiteral("erros"));
        if (erros.isArray() && !erros.toArray().isEmpty())
            return errosDe(erros);
        // Event answers carry one "erro", an object (or, from some versions, a list).
        const QList<SefinErro> erro = errosDe(objeto.value(QStringLiteral("erro")));
        if (!erro.isEmpty())
            return erro;
        const std::optional<QString> mensagem = membro(objeto, {"message"});
        if (mensagem && !mensagem->isEmpty())
            return {SefinErro{QStringLiteral("E001"), *mensagem}};
        return {};
    }
    if (corpo.ehTexto() && !corpo.texto().isEmpty())
        return {SefinErro{QStringLiteral("E001"), corpo.texto()}};
    return {};
}

std::optional<QDateTime> SefinService::_parseDataEmissao(const SefinCorpo& corpo)
{
    if (!corpo.ehObjeto())
        return std::nullopt;
    const QJsonObject objeto = corpo.objeto();
    // The order is the priority, and a member that is empty or cannot be parsed gives way to the
    // next: {"dhEmissao":"x","dhAutori":"2025-12-31"} gives local midnight of 31 December.
    for (const char* nome : {"dataEmissao", "dhEmissao", "dhAutori", "dataHoraProcessamento"}) {
        const std::optional<QString> texto = membro(objeto, {nome});
        if (!texto || texto->isEmpty())
            continue;
        if (const auto instante = parseIso8601(*texto))
            return instante;
    }
    return std::nullopt;
}

QString SefinService::_gzipBase64(const QString& texto)
{
    const QByteArray entrada = texto.toUtf8();
    z_stream zs{};
    // For zlib, 16 added to the 15 window bits asks for a gzip header and trailer instead of the
    // zlib ones.
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib: deflateInit2 falhou");
    // deflateBound gives the largest size the output can reach with these settings, so a single
    // deflate call with Z_FINISH can complete the stream and no loop is needed.
    QByteArray saida(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(entrada.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entrada.constData()));
    zs.avail_in = static_cast<uInt>(entrada.size());
    zs.next_out = reinterpret_cast<Bytef*>(saida.data());
    zs.avail_out = static_cast<uInt>(saida.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto total = static_cast<qsizetype>(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("zlib: deflate não terminou o fluxo gzip");
    // The buffer was sized for the worst case; without the cut its unused zero bytes would be
    // encoded behind the gzip data.
    saida.truncate(total);
    return QString::fromLatin1(saida.toBase64());
}

QString SefinService::_gunzipBase64(const QString& texto)
{
    // Without the abort flag Qt skips characters outside the Base64 alphabet, and a damaged
    // package would go on to zlib.
    const auto decodificado =
        QByteArray::fromBase64Encoding(texto.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decodificado.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw std::invalid_argument("Base64 inválido");
    const QByteArray& gz = decodificado.decoded;

    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) // gzip or zlib header, detected
        throw std::runtime_error("zlib: inflateInit2 falhou");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    zs.avail_in = static_cast<uInt>(gz.size());
    QByteArray saida;
    char bloco[64 * 1024];
    int rc = Z_OK;
    // Each round takes up to one 64 KiB block of output: 150000 bytes of XML come out as 65536,
    // 65536 and 18928. Z_STREAM_END arrives after zlib has checked the trailer, so an incomplete
    // stream never leaves the loop normally.
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(bloco);
        zs.avail_out = sizeof bloco;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Input that ends early gives Z_BUF_ERROR once no progress is possible, with no zlib
        // message set, hence the fallback text. Empty input ends here in the first round.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const std::string motivo = zs.msg ? zs.msg : "fluxo truncado";
            inflateEnd(&zs);
            throw std::invalid_argument("gzip inválido: " + motivo);
        }
        saida.append(bloco, static_cast<qsizetype>(sizeof bloco - zs.avail_out));
        // Tested after each block, so saida passes kMaxXml by at most one block, however far a
        // small package would expand.
        if (saida.size() > kMaxXml) {
            inflateEnd(&zs);
            throw std::invalid_argument("conteúdo descompactado grande demais");
        }
    }
    inflateEnd(&zs);

    // Stateless makes a character cut off at the end count as an error instead of being held for a
    // further call. ConvertInitialBom keeps a leading byte order mark in the text. hasError() has
    // to be asked after the conversion, which runs when the result is assigned to the QString.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString resultado = utf8(saida);
    if (utf8.hasError())
        throw std::invalid_argument("conteúdo descompactado não é UTF-8");
    return resultado;
}
