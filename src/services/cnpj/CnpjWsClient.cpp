/*
 * Fetches one registration record over HTTP with libcurl and hands back status, raw body and
 * parsed JSON. The base address is settled when the client is built; each lookup then creates its
 * own handle, header list, body buffer and error buffer, so concurrent calls share only read-only
 * members and the one-time library set-up. Failures of the transfer and answers outside 200-299
 * both leave as CnpjWsClientError, whereas a 2xx answer with an unparsable body is still returned,
 * for the caller to judge.
 */
#include "services/cnpj/CnpjWsClient.h"

#include "services/cnpj/CnpjWsClientError.h"

#include <QJsonParseError>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

// A registration record is a few kilobytes; anything far larger is not one.
constexpr qsizetype tamanhoMaximoCorpo = 1 << 20;

struct Corpo
{
    QByteArray bytes;
    bool excedeu = false;
};

// The limit is tested before appending, so the buffer never grows past 1,048,576 bytes; a body of
// exactly that size is accepted. excedeu lets consultar tell this deliberate stop from other write
// errors, because the CURLcode alone does not.
size_t receberCorpo(char* dados, size_t tamanho, size_t quantidade, void* destino)
{
    auto* corpo = static_cast<Corpo*>(destino);
    const size_t total = tamanho * quantidade;
    if (corpo->bytes.size() + static_cast<qsizetype>(total) > tamanhoMaximoCorpo) {
        corpo->excedeu = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    corpo->bytes.append(dados, static_cast<qsizetype>(total));
    return total;
}

void inicializarCurl()
{
    // call_once makes threads that arrive during the first set-up wait for it to finish, so no
    // handle is created on a half-initialised library.
    static std::once_flag feito;
    std::call_once(feito, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct LiberaHandle
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct LiberaLista
{
    void operator()(curl_slist* lista) const { curl_slist_free_all(lista); }
};

CnpjWsClientError::Tipo tipoDoErro(CURLcode codigo)
{
    switch (codigo) {
    case CURLE_OPERATION_TIMEDOUT:
        return CnpjWsClientError::Tipo::tempoEsgotado;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return CnpjWsClientError::Tipo::conexao;
    // Includes CURLE_WRITE_ERROR, so an oversized body is reported as outro rather than as a
    // connection problem.
    default:
        return CnpjWsClientError::Tipo::outro;
    }
}

QString baseUrlConfigurada()
{
    QString url = qEnvironmentVariable(CnpjWsClient::variavelBaseUrl).trimmed();
    if (url.isEmpty())
        url = QString::fromLatin1(CnpjWsClient::baseUrlPublica);
    // consultar appends "/cnpj/" itself, so a base ending in "//" would otherwise give a path with
    // repeated slashes.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

} // namespace

QString CnpjWsClient::nomeServico()
{
    return QStringLiteral("CNPJ.ws");
}

CnpjWsClient::CnpjWsClient() : CnpjWsClient(Timeouts{}) {}

// The environment is read here once; changing the variable later does not affect an existing
// client.
CnpjWsClient::CnpjWsClient(Timeouts timeouts) : m_baseUrl(baseUrlConfigurada()), m_timeouts(timeouts) {}

CnpjWsClient::Resposta CnpjWsClient::consultar(const QString& cnpjDigitos) const
{
    inicializarCurl();
    std::unique_ptr<CURL, LiberaHandle> handle(curl_easy_init());
    if (!handle)
        throw CnpjWsClientError(CnpjWsClientError::Tipo::outro, QStringLiteral("curl_easy_init falhou"));
    CURL* h = handle.get();

    const QByteArray url = (m_baseUrl + QStringLiteral("/cnpj/") + cnpjDigitos).toUtf8();
    std::unique_ptr<curl_slist, LiberaLista> cabecalhos(
        curl_slist_append(nullptr, "Accept: application/json"));
    const QByteArray agente = QByteArrayLiteral("Vantora/") + QByteArrayLiteral(FISCORA_VERSION);
    Corpo corpo;
    char erro[CURL_ERROR_SIZE] = {};

    // libcurl has no separate send and receive time-outs. Connecting has its
    // own; waiting for the answer (and any stall while it arrives) is bounded
    // by the low-speed check, which counts whole seconds; the whole call by
    // the sum of the three, which bounds a slow send of the request as well.
    const auto segundosRecebimento = (m_timeouts.recebimento.count() + 999) / 1000;
    // With the defaults this is 10,000 + 10,000 + 15,000 = 35,000 ms. The receive limit above is
    // rounded up to whole seconds, 1,500 ms becoming 2, because rounding 200 ms down to 0 would
    // switch the low-speed check off.
    const auto total = m_timeouts.conexao + m_timeouts.envio + m_timeouts.recebimento;

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // libcurl keeps only the pointers to this list, to corpo and to erro, so all three must stay
    // alive until curl_easy_perform returns.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agente.constData());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Keeps libcurl from using signals for its time-outs, which is required when several threads
    // make transfers.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.conexao.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(segundosRecebimento));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &receberCorpo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &corpo);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);

    const CURLcode codigo = curl_easy_perform(h);
    if (codigo != CURLE_OK) {
        QString descricao = QString::fromUtf8(curl_easy_strerror(codigo));
        if (corpo.excedeu)
            descricao = QStringLiteral("resposta maior que %1 bytes").arg(tamanhoMaximoCorpo);
        else if (erro[0] != '\0')
            descricao += QStringLiteral(": ") + QString::fromUtf8(erro);
        throw CnpjWsClientError(tipoDoErro(codigo), descricao);
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, since libcurl does so only on request, so a 301 also ends here
    // as a status error, with its body attached.
    if (status < 200 || status > 299)
        throw CnpjWsClientError(CnpjWsClientError::Tipo::status, QStringLiteral("HTTP %1").arg(status),
                                status, corpo.bytes);

    Resposta resposta;
    resposta.status = status;
    QJsonParseError erroJson{};
    resposta.json = QJsonDocument::fromJson(corpo.bytes, &erroJson);
    // Moved only after parsing, which still needs the bytes.
    resposta.corpo = std::move(corpo.bytes);
    return resposta;
}
