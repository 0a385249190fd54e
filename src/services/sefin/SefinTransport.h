#pragma once

#include "core/utils/SecretBytes.h"
#include "services/sefin/SefinHttpException.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// The configured HTTP client of the national API for one company: base
// address, time-outs, trusted certificates and the company's client
// certificate. Immutable once built, so any number of threads may send
// through one instance, and a request keeps the transport it started with
// while the client is reconfigured.
//
// Every request runs on a fresh libcurl easy handle (HTTP/1.1 over TLS 1.2 or
// later): no connection or TLS session outlives the request, so a new client
// certificate is never mixed with an old connection. The servers ask for the
// client certificate by renegotiating after they have read the request; the
// client certificate and key are loaded before the first handshake and secure
// (RFC 5746) renegotiation is left on. Unsafe legacy renegotiation and legacy
// server connect stay off.
class SefinTransport
{
public:
    struct Timeouts
    {
        std::chrono::milliseconds conexao{30'000};
        std::chrono::milliseconds envio{30'000};
        // Longest wait for the answer, and longest silence while it arrives.
        std::chrono::milliseconds recebimento{60'000};
    };

    // Checks the PKCS#12 file and password and parses the trusted
    // certificates (each entry one PEM text holding at least one certificate)
    // before anything is sent. Raises CertificateException when the file or
    // password cannot be read and AppException when a trusted entry holds no
    // certificate. The key and certificate are loaded once, here; neither
    // the file nor the password is kept.
    SefinTransport(QString baseUrl, QByteArrayView pkcs12, const SecretBytes& senhaUtf8,
                   const QList<QByteArray>& certificadosConfiaveisPem, Timeouts timeouts);
    ~SefinTransport();
    SefinTransport(const SefinTransport&) = delete;
    SefinTransport& operator=(const SefinTransport&) = delete;

    // POST of `corpo` to base address + `caminho`, with "Accept:
    // application/json" and the given Content-Type ("application/json" when
    // empty). `envio` and `recebimento` replace the transport's time-outs for
    // this request. Blocking. Raises SefinHttpException when the transport
    // fails or the answer's status is outside 200-299 (the answer travels in
    // the exception).
    SefinHttpResposta post(const QString& caminho, const QByteArray& corpo,
                           const QByteArray& contentType = {},
                           std::optional<std::chrono::milliseconds> envio = std::nullopt,
                           std::optional<std::chrono::milliseconds> recebimento = std::nullopt) const;

    // GET and HEAD of base address + `caminho`, with "Accept: application/json".
    // `recebimento` replaces the receive time-out. Blocking; raise like post.
    SefinHttpResposta get(const QString& caminho,
                          std::optional<std::chrono::milliseconds> recebimento = std::nullopt) const;
    SefinHttpResposta head(const QString& caminho,
                           std::optional<std::chrono::milliseconds> recebimento = std::nullopt) const;

    const QString& baseUrl() const { return m_baseUrl; }
    const Timeouts& timeouts() const { return m_timeouts; }
    // Whether this transport was built from exactly these PKCS#12 bytes.
    bool usaCertificado(QByteArrayView pkcs12) const;

private:
    struct Tls;
    enum class Metodo
    {
        post,
        get,
        head,
    };

    SefinHttpResposta _requisitar(Metodo metodo, const QString& caminho, const QByteArray& corpo,
                                  const QByteArray& contentType,
                                  std::optional<std::chrono::milliseconds> envio,
                                  std::optional<std::chrono::milliseconds> recebimento) const;

    QString m_baseUrl;
    Timeouts m_timeouts;
    std::unique_ptr<Tls> m_tls;
};
