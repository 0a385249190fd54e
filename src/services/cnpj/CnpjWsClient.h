#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <chrono>

// HTTP transport of the public CNPJ lookup (CNPJ.ws): one blocking GET per
// call on its own libcurl handle, so one instance serves any number of threads.
// Run it off the UI thread.
class CnpjWsClient
{
public:
    // The public service; FISCORA_CNPJ_URL points the client elsewhere (tests,
    // sandbox: the local simulator).
    static constexpr const char* baseUrlPublica = "https://publica.cnpj.ws";
    static constexpr const char* variavelBaseUrl = "FISCORA_CNPJ_URL";
    // The service's name in the user's messages.
    static QString nomeServico();

    struct Timeouts
    {
        std::chrono::milliseconds conexao{10'000};
        std::chrono::milliseconds envio{10'000};
        // Longest wait for the answer, and longest silence while it arrives.
        std::chrono::milliseconds recebimento{15'000};
    };

    // A 2xx answer. `json` is null when the body is not a JSON document.
    struct Resposta
    {
        long status = 0;
        QByteArray corpo;
        QJsonDocument json;
    };

    // The base address comes from FISCORA_CNPJ_URL when it is set and not
    // empty, from the public service otherwise.
    CnpjWsClient();
    explicit CnpjWsClient(Timeouts timeouts);

    // GET <base>/cnpj/<digits> with "Accept: application/json". Raises
    // CnpjWsClientError when the transport fails or the status is outside
    // 200-299.
    Resposta consultar(const QString& cnpjDigitos) const;

    const QString& baseUrl() const { return m_baseUrl; }
    const Timeouts& timeouts() const { return m_timeouts; }

private:
    QString m_baseUrl;
    Timeouts m_timeouts;
};
