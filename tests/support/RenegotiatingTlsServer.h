#pragma once

// A small HTTPS server on 127.0.0.1 that asks for the client certificate the
// way the national NFS-e API does: the first TLS 1.2 handshake asks for no
// certificate; once the HTTP request has been read, the server renegotiates
// (HelloRequest), now demanding a certificate that chains to one of the given
// CAs, and only then answers. One connection at a time, on a thread of its
// own; every connection is closed after its answer.
//
//     RenegotiatingTlsServer servidor(serverCertPem, serverKeyPem, {a1.ca.pem()});
//     servidor.definirResposta({201, "application/json", R"({"chaveAcesso":"..."})"});
//     qputenv("FISCORA_SEFIN_URL_HOMOLOGACAO", servidor.url().toUtf8());
//     ... request ...
//     servidor.pedidos().front().clienteCn   // the certificate obtained by renegotiation
//
// Failures of a connection (the client certificate refused, a broken
// handshake) are kept in falhas().

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class RenegotiatingTlsServer
{
public:
    struct Resposta
    {
        int status = 201;
        QByteArray contentType = "application/json";
        QByteArray corpo;
        // Wait this long after the renegotiation before answering (time-out
        // tests); the wait ends early when the server stops.
        std::chrono::milliseconds atraso{0};
    };

    struct Pedido
    {
        QByteArray metodo;
        QByteArray alvo; // the request target, e.g. "/SefinNacional/nfse"
        QByteArray versaoHttp;
        // Header names in lower case.
        QMap<QByteArray, QByteArray> cabecalhos;
        QByteArray corpo;
        // The client certificate obtained by the renegotiation.
        QString clienteCn;
        // The client supports secure renegotiation (RFC 5746).
        bool renegociacaoSegura = false;
        // The certificate was asked for only after the request was read.
        bool certificadoAntesDaRenegociacao = false;
        QString protocoloTls;
    };

    // `certPem`/`keyPem`: the server's certificate and key (PEM).
    // `casClientePem`: the CAs whose client certificates are accepted.
    RenegotiatingTlsServer(const QByteArray& certPem, const QByteArray& keyPem,
                           const QList<QByteArray>& casClientePem);
    ~RenegotiatingTlsServer();
    RenegotiatingTlsServer(const RenegotiatingTlsServer&) = delete;
    RenegotiatingTlsServer& operator=(const RenegotiatingTlsServer&) = delete;

    quint16 porta() const { return m_porta; }
    // "https://127.0.0.1:<port>" + basePath.
    QString url(const QString& basePath = QStringLiteral("/SefinNacional")) const;

    // The answer for the requests that follow.
    void definirResposta(Resposta resposta);
    QList<Pedido> pedidos() const;
    QStringList falhas() const;
    // Connections handled so far, answered or failed.
    int conexoes() const;
    // Waits until `n` connections were handled (answered or failed).
    bool aguardarConexoes(int n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

private:
    void executar();
    void atender(int socket);
    bool lerPedido(SSL* ssl, Pedido& pedido, QString& erro);
    void registrarFalha(const QString& falha);

    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> m_ctx;
    int m_escuta = -1;
    quint16 m_porta = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_parar = false;
    Resposta m_resposta;
    QList<Pedido> m_pedidos;
    QStringList m_falhas;
    int m_conexoes = 0;

    std::thread m_thread;
};
