#pragma once

#include "core/logging/AppLogger.h"
#include "core/utils/Clock.h"
#include "services/sefin/SefinCorpo.h"
#include "services/sefin/SefinHttpException.h"
#include "services/sefin/SefinResultados.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class CertificadoService;
class SefinClient;

// The two operations the program needs from the national NFS-e API:
// submitting a signed DPS (answered with the NFS-e) and registering a signed
// cancellation event. Packs the XML into the API's JSON body (gzip, then
// Base64), sends it through SefinClient's transport, and turns every answer,
// rejection or transport failure into a result record or a NetworkException /
// CertificateException. Blocking: run it off the UI thread. Changes no stored
// state.
class SefinService
{
public:
    struct Tempos
    {
        std::chrono::milliseconds envio{30'000};
        std::chrono::milliseconds recebimento{60'000};
    };

    SefinService(SefinClient& client, CertificadoService& certificados,
                 std::shared_ptr<const Clock> clock = Clock::system(),
                 const AppLogger& logger = GetAppLogger::instance());
    // Shorter time-outs, for tests.
    SefinService(SefinClient& client, CertificadoService& certificados, std::shared_ptr<const Clock> clock,
                 const AppLogger& logger, Tempos tempos);

    // POST /nfse. The caller configures the transport first. Raises NetworkException.
    EmissaoResult emitir(const QString& xmlAssinado);
    // POST /nfse/{chaveAcesso}/eventos, configuring the transport for the
    // company and environment when it is not already. `motivo` only goes to
    // the log. Raises NetworkException or CertificateException.
    SefinCancelamentoResult cancelar(int ambiente, const QString& chaveAcesso, qint64 empresaId,
                                     const QString& motivo, const QString& xmlAssinado);

    // GET /dps/{idDps}: the access key of the NFS-e the API made from that
    // DPS, or nothing when it made none (404). HEAD /dps/{idDps}: only whether
    // it made one. GET /nfse/{chave}: the NFS-e, or nothing (404). GET
    // /nfse/{chave}/eventos/{tipo}/{seq}: the event's XML, or nothing (404).
    // Each configures the transport for the company and environment when it
    // is not already. Any other answer or failure raises NetworkException
    // (mensagemErroConsulta) or CertificateException.
    std::optional<QString> consultarDps(qint64 empresaId, int ambiente, const QString& idDps);
    bool dpsEmitida(qint64 empresaId, int ambiente, const QString& idDps);
    std::optional<NfseConsultada> consultarNfse(qint64 empresaId, int ambiente, const QString& chaveAcesso);
    std::optional<QString> consultarEvento(qint64 empresaId, int ambiente, const QString& chaveAcesso,
                                           int tipoEvento, int sequencia);

    // codigoErro of the NetworkException raised when the DPS or the event
    // may have reached the API although no usable answer came back (a
    // time-out after it was written, a connection lost, a 5xx).
    static QString codigoEnvioIncerto() { return QStringLiteral("ENVIO_INCERTO"); }

    static QString mensagemNaoConfigurado();
    static QString mensagemErroConsulta();
    static QString mensagemCertificadoNaoEncontrado();
    static QString mensagemErroComunicacao();
    static QString mensagemErroInesperadoEmissao();
    static QString mensagemErroCancelamento();
    static QString mensagemErroInesperadoCancelamento();

    // The steps below are internal; they are public so that tests can feed
    // them answers directly.

    // Configures the transport unless it already serves this company, in this
    // environment, with the certificate now in the key store.
    void _ensureConfigurado(qint64 empresaId, int ambiente);
    // `resposta` absent counts as status 500 with no body.
    EmissaoResult _processarRespostaEmissao(const std::optional<SefinHttpResposta>& resposta) const;
    EmissaoResult _extrairSucesso(const SefinCorpo& corpo) const;
    // An element of an error list that is not an object raises std::invalid_argument.
    static QList<SefinErro> _extrairErros(const SefinCorpo& corpo);
    static std::optional<QDateTime> _parseDataEmissao(const SefinCorpo& corpo);
    // UTF-8, gzip (deflate level 6, 15-bit window, memory level 8), standard
    // Base64 with padding and no line breaks.
    static QString _gzipBase64(const QString& texto);
    // The reverse; raises std::invalid_argument on bad Base64, a broken gzip
    // stream or text that is not UTF-8.
    static QString _gunzipBase64(const QString& texto);

private:
    // The answer to a GET or HEAD, or nothing for a 404.
    std::optional<SefinHttpResposta> _consultar(qint64 empresaId, int ambiente, const QString& caminho,
                                                bool somenteCabecalho);

    SefinClient& m_client;
    CertificadoService& m_certificados;
    std::shared_ptr<const Clock> m_clock;
    const AppLogger& m_logger;
    Tempos m_tempos;
};
