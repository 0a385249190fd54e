#include "support/RenegotiatingTlsServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString erroOpenSsl()
{
    QStringList erros;
    while (const unsigned long codigo = ERR_get_error()) {
        char texto[256] = {};
        ERR_error_string_n(codigo, texto, sizeof texto);
        erros << QString::fromUtf8(texto);
    }
    return erros.isEmpty() ? QStringLiteral("(sem erro do OpenSSL)") : erros.join(QStringLiteral("; "));
}

QString cnDe(X509* cert)
{
    X509_NAME* nome = X509_get_subject_name(cert);
    const int indice = X509_NAME_get_index_by_NID(nome, NID_commonName, -1);
    if (indice < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, indice)));
    if (n < 0)
        return {};
    const QString cn = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return cn;
}

QByteArray razao(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

struct SslDeleter
{
    void operator()(SSL* s) const { SSL_free(s); }
};

bool escreverTudo(SSL* ssl, const QByteArray& dados)
{
    qsizetype enviados = 0;
    while (enviados < dados.size()) {
        const int n = SSL_write(ssl, dados.constData() + enviados, static_cast<int>(dados.size() - enviados));
        if (n <= 0)
            return false;
        enviados += n;
    }
    return true;
}

} // namespace

RenegotiatingTlsServer::RenegotiatingTlsServer(const QByteArray& certPem, const QByteArray& keyPem,
                                               const QList<QByteArray>& casClientePem)
    : m_ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free)
{
    // A client that hangs up mid-answer must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!m_ctx)
        throw std::runtime_error("SSL_CTX_new");
    SSL_CTX* ctx = m_ctx.get();
    // Renegotiation exists only up to TLS 1.2, as on the real servers.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    // The client offers its session again in the renegotiation; resuming it
    // would skip the certificate exchange.
    SSL_CTX_set_options(ctx, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    static const unsigned char contexto[] = "vantora-teste";
    SSL_CTX_set_session_id_context(ctx, contexto, sizeof contexto - 1);

    std::unique_ptr<BIO, decltype(&BIO_free)> bioCert(
        BIO_new_mem_buf(certPem.constData(), static_cast<int>(certPem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(bioCert.get(), nullptr, nullptr, nullptr), &X509_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bioChave(
        BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave(
        PEM_read_bio_PrivateKey(bioChave.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!cert || !chave || SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, chave.get()) != 1)
        throw std::runtime_error("certificado do servidor: " + erroOpenSsl().toStdString());

    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (const QByteArray& pem : casClientePem) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
        std::unique_ptr<X509, decltype(&X509_free)> ca(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
        if (!ca || X509_STORE_add_cert(store, ca.get()) != 1 || SSL_CTX_add_client_CA(ctx, ca.get()) != 1)
            throw std::runtime_error("CA de cliente: " + erroOpenSsl().toStdString());
    }

    m_escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_escuta < 0)
        throw std::runtime_error("socket");
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endereco.sin_port = 0;
    socklen_t tamanho = sizeof endereco;
    if (::bind(m_escuta, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::listen(m_escuta, 8) != 0 ||
        ::getsockname(m_escuta, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
        ::close(m_escuta);
        throw std::runtime_error("bind/listen em 127.0.0.1");
    }
    m_porta = ntohs(endereco.sin_port);
    m_thread = std::thread([this] { executar(); });
}

RenegotiatingTlsServer::~RenegotiatingTlsServer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_parar = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_escuta);
}

QString RenegotiatingTlsServer::url(const QString& basePath) const
{
    return QStringLiteral("https://127.0.0.1:") + QString::number(m_porta) + basePath;
}

void RenegotiatingTlsServer::definirResposta(Resposta resposta)
{
    const std::lock_guard lock(m_mutex);
    m_resposta = std::move(resposta);
}

QList<RenegotiatingTlsServer::Pedido> RenegotiatingTlsServer::pedidos() const
{
    const std::lock_guard lock(m_mutex);
    return m_pedidos;
}

QStringList RenegotiatingTlsServer::falhas() const
{
    const std::lock_guard lock(m_mutex);
    return m_falhas;
}

int RenegotiatingTlsServer::conexoes() const
{
    const std::lock_guard lock(m_mutex);
    return m_conexoes;
}

bool RenegotiatingTlsServer::aguardarConexoes(int n, std::chrono::milliseconds limite) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, limite, [&] { return m_conexoes >= n; });
}

void RenegotiatingTlsServer::registrarFalha(const QString& falha)
{
    const std::lock_guard lock(m_mutex);
    m_falhas << falha;
}

void RenegotiatingTlsServer::executar()
{
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_parar)
                return;
        }
        pollfd p{m_escuta, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int cliente = ::accept4(m_escuta, nullptr, nullptr, SOCK_CLOEXEC);
        if (cliente < 0)
            continue;
        // Bounds every blocking read: a silent client fails the connection
        // instead of hanging the server.
        timeval limite{10, 0};
        ::setsockopt(cliente, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        atender(cliente);
        ::close(cliente);
        {
            const std::lock_guard lock(m_mutex);
            ++m_conexoes;
        }
        m_cv.notify_all();
    }
}

bool RenegotiatingTlsServer::lerPedido(SSL* ssl, Pedido& pedido, QString& erro)
{
    QByteArray dados;
    char bloco[4096];
    qsizetype fimCabecalho = -1;
    while ((fimCabecalho = dados.indexOf("\r\n\r\n")) < 0) {
        const int n = SSL_read(ssl, bloco, sizeof bloco);
        if (n <= 0) {
            erro = QStringLiteral("leitura do pedido: ") + erroOpenSsl();
            return false;
        }
        dados.append(bloco, n);
    }
    const QList<QByteArray> linhas = dados.left(fimCabecalho).split('\n');
    const QList<QByteArray> inicial = linhas.value(0).trimmed().split(' ');
    pedido.metodo = inicial.value(0);
    pedido.alvo = inicial.value(1);
    pedido.versaoHttp = inicial.value(2);
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const qsizetype doisPontos = linhas[i].indexOf(':');
        if (doisPontos > 0)
            pedido.cabecalhos.insert(linhas[i].left(doisPontos).trimmed().toLower(),
                                     linhas[i].mid(doisPontos + 1).trimmed());
    }
    const qsizetype tamanho = pedido.cabecalhos.value("content-length", "0").toLongLong();
    pedido.corpo = dados.mid(fimCabecalho + 4);
    while (pedido.corpo.size() < tamanho) {
        const int n = SSL_read(ssl, bloco, sizeof bloco);
        if (n <= 0) {
            erro = QStringLiteral("leitura do corpo: ") + erroOpenSsl();
            return false;
        }
        pedido.corpo.append(bloco, n);
    }
    return true;
}

void RenegotiatingTlsServer::atender(int socket)
{
    std::unique_ptr<SSL, SslDeleter> conexao(SSL_new(m_ctx.get()));
    SSL* ssl = conexao.get();
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) != 1) {
        registrarFalha(QStringLiteral("handshake inicial: ") + erroOpenSsl());
        return;
    }

    Pedido pedido;
    QString erro;
    if (!lerPedido(ssl, pedido, erro)) {
        registrarFalha(erro);
        return;
    }
    if (X509* antes = SSL_get1_peer_certificate(ssl)) {
        pedido.certificadoAntesDaRenegociacao = true;
        X509_free(antes);
    }
    pedido.renegociacaoSegura = SSL_get_secure_renegotiation_support(ssl) == 1;
    pedido.protocoloTls = QString::fromLatin1(SSL_get_version(ssl));

    // Now ask for the client certificate, by a new handshake.
    SSL_set_verify(ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) {
        registrarFalha(QStringLiteral("HelloRequest: ") + erroOpenSsl());
        return;
    }
    // The client answers the HelloRequest with a ClientHello while it waits
    // for our answer; reading drives the handshake. Without auto-retry each
    // read returns once the handshake records are processed.
    SSL_clear_mode(ssl, SSL_MODE_AUTO_RETRY);
    int leituras = 0;
    const bool pendente = SSL_renegotiate_pending(ssl) == 1;
    while (SSL_renegotiate_pending(ssl) == 1) {
        ++leituras;
        char c = 0;
        const int n = SSL_peek(ssl, &c, 1);
        if (n > 0) {
            registrarFalha(QStringLiteral("dados do cliente durante a renegociação"));
            return;
        }
        if (SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ)
            continue;
        const long verificacao = SSL_get_verify_result(ssl);
        registrarFalha(QStringLiteral("renegociação: ") + erroOpenSsl() +
                       (verificacao != X509_V_OK
                            ? QStringLiteral(" (verificação: ") +
                                  QString::fromUtf8(X509_verify_cert_error_string(verificacao)) +
                                  QLatin1Char(')')
                            : QString()));
        return;
    }
    X509* cliente = SSL_get1_peer_certificate(ssl);
    if (cliente == nullptr || SSL_get_verify_result(ssl) != X509_V_OK) {
        registrarFalha(QStringLiteral("certificado do cliente ausente ou não verificado (pendente=") +
                       QString::number(pendente) + QStringLiteral(", leituras=") + QString::number(leituras) +
                       QStringLiteral(", verificação=") + QString::number(SSL_get_verify_result(ssl)) +
                       QLatin1Char(')'));
        X509_free(cliente);
        return;
    }
    pedido.clienteCn = cnDe(cliente);
    X509_free(cliente);

    Resposta resposta;
    {
        std::unique_lock lock(m_mutex);
        resposta = m_resposta;
        m_pedidos << pedido;
        if (resposta.atraso.count() > 0 && m_cv.wait_for(lock, resposta.atraso, [this] { return m_parar; }))
            return;
    }
    QByteArray texto =
        "HTTP/1.1 " + QByteArray::number(resposta.status) + ' ' + razao(resposta.status) + "\r\n";
    if (!resposta.contentType.isEmpty())
        texto += "Content-Type: " + resposta.contentType + "\r\n";
    texto += "Content-Length: " + QByteArray::number(resposta.corpo.size()) + "\r\nConnection: close\r\n\r\n";
    texto += resposta.corpo;
    SSL_set_mode(ssl, SSL_MODE_AUTO_RETRY);
    if (!escreverTudo(ssl, texto))
        registrarFalha(QStringLiteral("envio da resposta: ") + erroOpenSsl());
    SSL_shutdown(ssl);
}
