/*
 * Runs HTTPS requests to the national NFS-e API through libcurl, presenting a client certificate
 * taken from a PKCS#12 file. The constructor parses that file and the extra trusted certificates
 * once into Tls, and a callback hands those objects to the SSL context of each new connection.
 * post, get and head share _requisitar, which keeps a Progresso for the time-outs and a Recepcao
 * for the body on its stack while curl_easy_perform runs the callbacks. A 2xx answer is returned;
 * other statuses and curl failures become a SefinHttpException whose type tells them apart.
 */
#include "services/sefin/SefinTransport.h"

#include "core/errors/AppException.h"
#include "core/utils/SecretBytes.h"
#include "services/certificates/OpenSslProviders.h"

#include <QCryptographicHash>
#include <QUrl>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <vector>

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// Answers of the API are a few kilobytes; anything past this is not one.
constexpr qsizetype kMaxCorpo = 32 * 1024 * 1024;

// The global set-up has to happen before the first handle is made, and call_once keeps transports
// built on several threads from running it twice.
void iniciarCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The oldest OpenSSL error in the queue, as text; the queue is emptied.
QString erroOpenSsl()
{
    const unsigned long codigo = ERR_get_error();
    ERR_clear_error();
    if (codigo == 0)
        return QStringLiteral("erro desconhecido do OpenSSL");
    char texto[256] = {};
    ERR_error_string_n(codigo, texto, sizeof texto);
    return QString::fromUtf8(texto);
}

// Whole seconds are shown as such: 30000 ms gives "30 s", while 1500 ms stays "1500 ms".
QString duracao(milliseconds ms)
{
    if (ms.count() % 1000 == 0)
        return QString::number(ms.count() / 1000) + QStringLiteral(" s");
    return QString::number(ms.count()) + QStringLiteral(" ms");
}

struct CurlDeleter
{
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter
{
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The send and receive time-outs, which libcurl has no option for: checked
// from its progress callback (called at least about once a second).
struct Progresso
{
    CURL* handle = nullptr;
    // Set just before the transfer starts, because curl's connection time is counted from there;
    // adding the two gives the moment the TLS handshake ended.
    Clock::time_point inicio;
    milliseconds envio{};
    milliseconds recebimento{};
    bool semCorpo = false; // GET and HEAD: nothing to send once connected
    // Empty while the request is being sent; setting it switches aoProgredir from the send limit
    // to the receive limit.
    std::optional<Clock::time_point> fimEnvio;
    curl_off_t recebidos = 0;
    Clock::time_point ultimaRecepcao;
    // Tells which limit ran out, since curl itself reports the same "aborted by callback" for
    // both.
    std::optional<SefinHttpException::Tipo> estouro;
};

// A return other than 0 makes curl abort the transfer. The send limit runs from the end of the
// handshake: connected after 0.4 s with envio at 30 s, the request must be out by about 30.4 s.
// The receive limit is a limit on silence, restarted whenever dlnow changes, so a slow but steady
// answer does not trip it; CURLOPT_TIMEOUT_MS bounds that case.
int aoProgredir(void* dados, curl_off_t /*dltotal*/, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto& p = *static_cast<Progresso*>(dados);
    const auto agora = Clock::now();
    curl_off_t conectadoUs = 0;
    curl_easy_getinfo(p.handle, CURLINFO_APPCONNECT_TIME_T, &conectadoUs);
    if (conectadoUs == 0)
        return 0; // still connecting: CURLOPT_CONNECTTIMEOUT_MS governs
    if (!p.fimEnvio) {
        // Before curl knows the upload size both counters are 0 and 0 >= 0 would look like a
        // finished upload, hence the test on ultotal. Received bytes also end the send phase, as a
        // server may answer before it has read the whole body.
        if (p.semCorpo || (ultotal > 0 && ulnow >= ultotal) || dlnow > 0) {
            p.fimEnvio = agora;
            p.ultimaRecepcao = agora;
            p.recebidos = dlnow;
        } else if (agora - (p.inicio + std::chrono::microseconds(conectadoUs)) > p.envio) {
            p.estouro = SefinHttpException::Tipo::sendTimeout;
            return 1;
        }
        return 0;
    }
    if (dlnow != p.recebidos) {
        p.recebidos = dlnow;
        p.ultimaRecepcao = agora;
    } else if (agora - p.ultimaRecepcao > p.recebimento) {
        p.estouro = SefinHttpException::Tipo::receiveTimeout;
        return 1;
    }
    return 0;
}

struct Recepcao
{
    QByteArray corpo;
    bool excedeu = false;
};

size_t aoReceber(char* dados, size_t tamanho, size_t n, void* destino)
{
    auto& r = *static_cast<Recepcao*>(destino);
    const size_t total = tamanho * n;
    // Checked before appending, so corpo never grows past kMaxCorpo. Returning fewer bytes than
    // were offered makes curl stop with CURLE_WRITE_ERROR, and excedeu lets _requisitar tell this
    // cause from others.
    if (r.corpo.size() + static_cast<qsizetype>(total) > kMaxCorpo) {
        r.excedeu = true;
        return 0;
    }
    r.corpo.append(dados, static_cast<qsizetype>(total));
    return total;
}

bool ehErroDeCertificado(CURLcode codigo, const QString& detalhe)
{
    switch (codigo) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return true;
    // These codes cover many failures, so the text decides. Under TLS 1.3 a server can refuse the
    // client certificate after the handshake has ended for the client, and the alert then appears
    // as a receive error. "alert certificate required" counts; "connection reset by peer" does
    // not.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: {
        // The server refusing our certificate shows up as a TLS alert.
        const QString d = detalhe.toLower();
        return d.contains(QLatin1String("alert")) &&
               (d.contains(QLatin1String("certificate")) || d.contains(QLatin1String("unknown ca")));
    }
    default:
        return false;
    }
}

} // namespace

// The client key and certificate live here as OpenSSL objects, loaded once
// when the transport is built; the PKCS#12 file and its password are not
// kept (a copy of them would outlive every request in a core or swap).
struct SefinTransport::Tls
{
    // The raw pointers are owned here and freed by the destructor. They may be null while the
    // constructor of SefinTransport is still loading them; the OpenSSL free functions accept null,
    // so a throw halfway releases what was loaded so far.
    EVP_PKEY* chave = nullptr;
    X509* certificado = nullptr;
    STACK_OF(X509) * cadeia = nullptr; // intermediates the file carries
    QByteArray digestPkcs12;           // SHA-256: tells a re-imported file apart
    std::vector<X509*> confiaveis;

    ~Tls()
    {
        EVP_PKEY_free(chave);
        X509_free(certificado);
        sk_X509_pop_free(cadeia, X509_free);
        for (X509* c : confiaveis)
            X509_free(c);
    }

    // Called by libcurl for every connection, once it has set up its own
    // context (system roots, our client certificate).
    static CURLcode aoCriarContexto(CURL* /*handle*/, void* sslCtx, void* dados)
    {
        auto* ctx = static_cast<SSL_CTX*>(sslCtx);
        const auto& tls = *static_cast<const Tls*>(dados);
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        for (X509* c : tls.confiaveis) {
            // A certificate already in the store (the root, on most systems) is not an error.
            X509_STORE_add_cert(store, c);
        }
        // Duplicates leave entries in the thread's error queue, which a later OpenSSL call in this
        // connection could take for its own failure.
        ERR_clear_error();
        // With these options off, a server may still renegotiate, for instance to ask for the
        // client certificate after the handshake, but must support secure renegotiation.
        SSL_CTX_clear_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION |
                                       SSL_OP_NO_RENEGOTIATION);
        // The client certificate, for the handshake and any renegotiation
        // the server asks for.
        if (SSL_CTX_use_certificate(ctx, tls.certificado) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, tls.chave) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
            // This code makes curl give up the connection, and ehErroDeCertificado maps it to
            // badCertificate.
            ERR_clear_error();
            return CURLE_SSL_CERTPROBLEM;
        }
        // The add1 form takes its own reference, so cadeia stays with Tls and can serve the next
        // connection too. A file without intermediates may leave it null.
        for (int i = 0; tls.cadeia && i < sk_X509_num(tls.cadeia); ++i)
            SSL_CTX_add1_chain_cert(ctx, sk_X509_value(tls.cadeia, i));
        ERR_clear_error();
        return CURLE_OK;
    }
};

SefinTransport::SefinTransport(QString baseUrl, QByteArrayView pkcs12, const SecretBytes& senhaUtf8,
                               const QList<QByteArray>& certificadosConfiaveisPem, Timeouts timeouts)
    : m_baseUrl(std::move(baseUrl)), m_timeouts(timeouts), m_tls(std::make_unique<Tls>())
{
    iniciarCurl();
    // aoCriarContexto casts curl's context to SSL_CTX, which holds just for the OpenSSL backend;
    // another backend has to be refused before any request.
    const curl_version_info_data* versao = curl_version_info(CURLVERSION_NOW);
    if (versao->ssl_version == nullptr || !QByteArray(versao->ssl_version).startsWith("OpenSSL"))
        throw AppException(QStringLiteral("A biblioteca libcurl instalada não usa o OpenSSL; a conexão com "
                                          "o Sistema Nacional NFS-e não pode ser configurada."));

    m_tls->digestPkcs12 = QCryptographicHash::hash(pkcs12, QCryptographicHash::Sha256);

    // One entry may be a bundle: with three certificates in it the inner loop adds three and ends
    // when the fourth read returns null. An entry that yields none stops the construction, since
    // connections would otherwise lack a configured authority.
    for (const QByteArray& pem : certificadosConfiaveisPem) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
        std::size_t lidos = 0;
        while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            m_tls->confiaveis.push_back(c);
            ++lidos;
        }
        ERR_clear_error(); // the loop ends on "no start line"
        if (lidos == 0)
            throw AppException(
                QStringLiteral("Nenhum certificado encontrado na cadeia confiável da API nacional."));
    }

    // Read once, here: a wrong file or password fails the configuration, not
    // the first request, and nothing of the file is needed afterwards.
    OpenSslProviders::ensureLoaded();
    // Keeps one message for the user across the different load failures and puts the technical
    // cause in the detail.
    const auto falha = [](const QString& detalhe) {
        return CertificateException(QStringLiteral("Não foi possível carregar o certificado digital para a "
                                                   "conexão com o Sistema Nacional NFS-e. Verifique o "
                                                   "arquivo e a senha."),
                                    std::nullopt, detalhe);
    };
    // d2i_PKCS12 advances the pointer it is given, so it works on this copy.
    const auto* p = reinterpret_cast<const unsigned char*>(pkcs12.constData());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
        d2i_PKCS12(nullptr, &p, static_cast<long>(pkcs12.size())), &PKCS12_free);
    if (!p12)
        throw falha(QStringLiteral("PKCS#12 ilegível: ") + erroOpenSsl());
    // The results go straight into m_tls, which frees them if one of the checks below throws.
    const int ok =
        PKCS12_parse(p12.get(), senhaUtf8.cString(), &m_tls->chave, &m_tls->certificado, &m_tls->cadeia);
    const QString erro = ok == 1 ? QString() : erroOpenSsl();
    if (ok != 1)
        throw falha(QStringLiteral("PKCS#12 não lido: ") + erro);
    // PKCS12_parse can succeed on a file that lacks the key or its certificate, and neither is
    // usable alone for client authentication.
    if (m_tls->chave == nullptr || m_tls->certificado == nullptr)
        throw falha(QStringLiteral("o arquivo PKCS#12 não traz o certificado e a chave privada"));
}

SefinTransport::~SefinTransport() = default;

// Compares the file's bytes, not the certificate inside: the same certificate exported again into
// a different file gives false.
bool SefinTransport::usaCertificado(QByteArrayView pkcs12) const
{
    return m_tls->digestPkcs12 == QCryptographicHash::hash(pkcs12, QCryptographicHash::Sha256);
}

SefinHttpResposta SefinTransport::post(const QString& caminho, const QByteArray& corpo,
                                       const QByteArray& contentType, std::optional<milliseconds> envio,
                                       std::optional<milliseconds> recebimento) const
{
    return _requisitar(Metodo::post, caminho, corpo, contentType, envio, recebimento);
}

SefinHttpResposta SefinTransport::get(const QString& caminho, std::optional<milliseconds> recebimento) const
{
    return _requisitar(Metodo::get, caminho, {}, {}, std::nullopt, recebimento);
}

SefinHttpResposta SefinTransport::head(const QString& caminho, std::optional<milliseconds> recebimento) const
{
    return _requisitar(Metodo::head, caminho, {}, {}, std::nullopt, recebimento);
}

// Each call has its own handle and local callback data, and m_tls is only read, so nothing of one
// request carries over to the next.
SefinHttpResposta SefinTransport::_requisitar(Metodo metodo, const QString& caminho, const QByteArray& corpo,
                                              const QByteArray& contentType,
                                              std::optional<milliseconds> envio,
                                              std::optional<milliseconds> recebimento) const
{
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        throw SefinHttpException(SefinHttpException::Tipo::unknown,
                                 QStringLiteral("Falha ao iniciar o cliente HTTP."));
    CURL* h = handle.get();

    const QByteArray url = (m_baseUrl + caminho).toUtf8();
    std::unique_ptr<curl_slist, SlistDeleter> cabecalhos;
    // curl_slist_append returns the head of the list, normally the same pointer it was given.
    // release() comes first because reset() would otherwise free the list it is about to hold.
    const auto cabecalho = [&cabecalhos](const QByteArray& linha) {
        cabecalhos.reset(curl_slist_append(cabecalhos.release(), linha.constData()));
    };
    cabecalho("Accept: application/json");
    if (metodo == Metodo::post)
        cabecalho("Content-Type: " + (contentType.isEmpty() ? QByteArray("application/json") : contentType));
    cabecalho("Expect:"); // no 100-continue round trip

    char erroCurl[CURL_ERROR_SIZE] = {};

    Progresso progresso;
    progresso.handle = h;
    progresso.envio = envio.value_or(m_timeouts.envio);
    progresso.recebimento = recebimento.value_or(m_timeouts.recebimento);
    progresso.semCorpo = metodo != Metodo::post;
    Recepcao recepcao;
    // Upper bound for the whole request: with 10 s to connect, 30 s to send and 60 s to receive it
    // is 100 s. GET and HEAD count the default send time as well.
    const milliseconds limiteTotal = m_timeouts.conexao + progresso.envio + progresso.recebimento;

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps curl from using signals for its time-outs, which does not suit a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erroCurl);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    switch (metodo) {
    case Metodo::post:
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // curl keeps this pointer without copying the data, so corpo must stay unchanged until
        // curl_easy_perform returns.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
        break;
    case Metodo::get:
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        break;
    case Metodo::head:
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        break;
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Vantora");

    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Checks the server's chain against the trusted certificates; the value 2 on the next option
    // also requires the certificate to match the host name.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L); // our certificates go into each connection's own store
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Tls::aoCriarContexto);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, m_tls.get());

    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.conexao.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limiteTotal.count()));
    // curl does not call the progress callback unless this is 0, and the send and receive limits
    // would then never be checked.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &aoProgredir);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progresso);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &aoReceber);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &recepcao);

    progresso.inicio = Clock::now();
    const CURLcode codigo = curl_easy_perform(h);

    if (codigo != CURLE_OK) {
        using Tipo = SefinHttpException::Tipo;
        if (codigo == CURLE_ABORTED_BY_CALLBACK && progresso.estouro == Tipo::sendTimeout)
            throw SefinHttpException(Tipo::sendTimeout, QStringLiteral("Tempo de envio esgotado após ") +
                                                            duracao(progresso.envio) + QLatin1Char('.'));
        if (codigo == CURLE_ABORTED_BY_CALLBACK && progresso.estouro == Tipo::receiveTimeout)
            throw SefinHttpException(Tipo::receiveTimeout,
                                     QStringLiteral("Tempo de resposta esgotado após ") +
                                         duracao(progresso.recebimento) + QLatin1Char('.'));
        // curl uses one code for the connection limit and the total limit. A handshake time of 0
        // means the connection was never completed, so the connection limit is reported.
        if (codigo == CURLE_OPERATION_TIMEDOUT) {
            curl_off_t conectadoUs = 0;
            curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &conectadoUs);
            if (conectadoUs == 0)
                throw SefinHttpException(Tipo::connectionTimeout,
                                         QStringLiteral("Tempo de conexão esgotado após ") +
                                             duracao(m_timeouts.conexao) + QLatin1Char('.'));
            throw SefinHttpException(Tipo::receiveTimeout,
                                     QStringLiteral("Tempo total da requisição esgotado "
                                                    "após ") +
                                         duracao(limiteTotal) + QLatin1Char('.'));
        }
        const QString detalhe =
            QString::fromUtf8(curl_easy_strerror(codigo)) + QStringLiteral(" (curl ") +
            QString::number(static_cast<int>(codigo)) + QLatin1Char(')') +
            (erroCurl[0] != '\0' ? QStringLiteral(": ") + QString::fromUtf8(erroCurl) : QString());
        if (codigo == CURLE_WRITE_ERROR && recepcao.excedeu)
            throw SefinHttpException(Tipo::unknown, QStringLiteral("Resposta grande demais descartada."),
                                     detalhe);
        if (ehErroDeCertificado(codigo, detalhe))
            throw SefinHttpException(Tipo::badCertificate,
                                     QStringLiteral("Certificado recusado na conexão TLS com ") +
                                         QUrl(m_baseUrl).host() + QLatin1Char('.'),
                                     detalhe);
        // A connection that broke after the request went out leaves its fate
        // open; one that never carried it does not.
        curl_off_t enviadoBytes = 0;
        // The counts show whether any request bytes left: a reset after 300 bytes of headers
        // passes true as the last argument, while a failed name lookup leaves both at 0 and passes
        // false.
        long cabecalhoBytes = 0;
        curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &enviadoBytes);
        curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &cabecalhoBytes);
        throw SefinHttpException(Tipo::connectionError,
                                 QStringLiteral("Falha na conexão com ") + QUrl(m_baseUrl).host() +
                                     QLatin1Char('.'),
                                 detalhe, std::nullopt, enviadoBytes > 0 || cabecalhoBytes > 0);
    }

    SefinHttpResposta resposta;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resposta.status);
    // The text belongs to the handle and is copied into contentType before the handle is freed; it
    // is null when the answer has no Content-Type.
    char* tipo = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &tipo);
    if (tipo != nullptr)
        resposta.contentType = QString::fromUtf8(tipo);
    resposta.corpo = std::move(recepcao.corpo);
    if (resposta.status < 200 || resposta.status > 299) {
        // Copied first because resposta is moved in the same argument list that builds the
        // message. Redirects are not followed, so a 3xx ends here as well.
        const long status = resposta.status;
        throw SefinHttpException(SefinHttpException::Tipo::badResponse,
                                 QStringLiteral("Resposta HTTP com status ") + QString::number(status) +
                                     QLatin1Char('.'),
                                 std::nullopt, std::move(resposta));
    }
    return resposta;
}
