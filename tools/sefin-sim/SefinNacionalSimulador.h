#pragma once

#include "CertificadosSim.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class EsquemaXsd;
class NfseGerador;

// The national NFS-e API (Sefin Nacional) as the program sees it, over mutual
// TLS: a client certificate from one of the given authorities is demanded in
// the handshake. Two environments share the server: restricted production
// under /SefinNacional and production under /producao/SefinNacional.
//
//   POST /nfse                       DPS (dpsXmlGZipB64) → 201 with the NFS-e
//   POST /nfse/{chave}/eventos       cancellation request → 201 with the event
//   GET  /nfse/{chave}               the NFS-e
//   GET  /nfse/{chave}/eventos/{tipo}/{seq}  a registered event
//   GET, HEAD /dps/{id}              the access key of the NFS-e made from a DPS
//
// Besides the injected refusals, scenarios play the answers a client cannot
// tell apart from a crash: accepted and answered only after the client's
// time-out (aceitaEAtrasa), accepted and the connection dropped
// (aceitaEDerruba), and the DPS number already issued by another system for
// another service (numeroDeOutro: E0014, and /dps/{id} leads to that NFS-e).
//
// A DPS is checked the way the API does, in this order: the body, the schema
// (E1235), the signature (E0717 absent, E0714 broken, E0715 untrusted
// certificate, E0718 not the issuer's), the connection's certificate (403
// when it is not the issuer's), the environment (E0006), the identifier
// (E0004), the issue instant (E0008) and the number (E0014). Event requests
// likewise (E1235, E0936, E0930, E0932, E0812, 401, E0831, E0806, E0819,
// E0813, E0840).
//
// Tests inject behaviours (a rejection code N times, a delay, a plain-text
// 500, an answer without the NFS-e, a body with only "message", lower-case
// member names) with adicionarCenario() or through the control routes on a
// plain server (registrarControle):
//
//   POST   /_sim/sefin/cenarios   {"operacao":"emissao","tipo":"erro","codigo":"E0008","vezes":2}
//   GET    /_sim/sefin/cenarios   the scenarios still pending
//   GET    /_sim/sefin/pedidos    the requests served (method, path, status, CNPJ of the certificate)
//   GET    /_sim/sefin/notas      the notes issued (key, DPS id, number, cancelled)
//   DELETE /_sim/sefin            forget scenarios, requests and notes
class SefinNacionalSimulador
{
public:
    struct Opcoes
    {
        QByteArray caClientesPem;  // the authorities of the companies' certificates
        QByteArray certificadoPem; // the server certificate (and its chain)
        QByteArray chavePem;       // its key, which also signs what the simulator issues
        // The official schemas each environment validates, as the real API
        // does: restricted production the NT 009 set, production the
        // 2026-02-09 one. Empty: no schema check in that environment.
        QString pastaXsd;         // restricted production (tpAmb 2)
        QString pastaXsdProducao; // production (tpAmb 1)
        QString pastaTabelas;     // assets/tabelas; empty: codes in place of names
        // The ISS rate (hundredths of a percent) when the DPS brings none:
        // the municipality's rate, which the simulator does not know.
        int aliquotaPadrao = 200;
        // How long an "atraso" scenario holds its answer when it names no
        // time: longer than the program's 60-second wait.
        std::chrono::milliseconds atrasoPadrao{90'000};
        // Print each request on stderr.
        bool eco = false;
    };

    enum class Operacao
    {
        emissao,
        evento,
        qualquer,
    };
    enum class TipoCenario
    {
        erro,             // `status` with {"erros":[{"Codigo","Descricao"}]}
        erroUnico,        // `status` with {"erro":{…}}, the form of the API's other answers
        mensagem,         // `status` with {"message": …} alone
        erroInternoTexto, // 500 with a text/plain body
        semNfse,          // processed as usual; a 201 without nfseXmlGZipB64
        atraso,           // processed as usual after `atraso`
        aceitaEAtrasa,    // processed (the NFS-e issued) at once, answered after `atraso`
        aceitaEDerruba,   // processed at once, then the connection dropped mid-answer
        numeroDeOutro,    // another system issued this DPS number first (other service): E0014
    };
    struct Cenario
    {
        Operacao operacao = Operacao::qualquer;
        TipoCenario tipo = TipoCenario::erro;
        QString codigo;
        QString descricao;       // empty: the official message of the code, or a fixed text
        bool minusculas = false; // "codigo", "descricao" instead of "Codigo", "Descricao"
        int status = 400;
        int vezes = 1;
        std::chrono::milliseconds atraso{0}; // 0: Opcoes::atrasoPadrao
    };

    // Raises std::runtime_error when a certificate, the key or a schema cannot be read.
    explicit SefinNacionalSimulador(Opcoes opcoes);
    ~SefinNacionalSimulador();
    SefinNacionalSimulador(const SefinNacionalSimulador&) = delete;
    SefinNacionalSimulador& operator=(const SefinNacionalSimulador&) = delete;

    // A TLS server with the API's routes, for ServidorLocal.
    std::unique_ptr<httplib::Server> criarServidor();
    // The control routes, on a plain server that has not started yet.
    void registrarControle(httplib::Server& servidor);

    void adicionarCenario(Cenario cenario);
    // Forgets scenarios, requests and notes.
    void limpar();
    // Releases the answers being held; call it before stopping the server,
    // whose stop waits for every answer in progress.
    void encerrar();

    // A scenario from the control route's JSON; nothing, with the reason in `erro`, when it is malformed.
    static std::optional<Cenario> cenarioDeJson(const QJsonObject& json, QString* erro);

private:
    struct Nota
    {
        int ambiente = 0;
        QString chave;
        QString idDps;
        QString cnpj; // the issuer's CNPJ (or CPF)
        QString cLocEmi;
        qint64 serie = 0;
        qint64 nDps = 0;
        qint64 nNfse = 0;
        QByteArray xml;
        bool cancelada = false;
        QByteArray eventoXml; // the cancellation event, once registered
    };
    struct Pedido
    {
        std::string metodo;
        std::string caminho;
        int status = 0;
        QString cnpjCertificado;
    };
    // An answer being built; `corpo` is JSON unless `tipo` says otherwise.
    struct Resposta
    {
        int status = 200;
        QByteArray corpo;
        std::string tipo = "application/json; charset=utf-8";
    };

    bool _configurarTls(SSL_CTX& contexto) const;
    void _registrarRotas(httplib::Server& servidor, const std::string& prefixo, int ambiente);

    // The next scenario for this operation, taken off the queue.
    std::optional<Cenario> _tomarCenario(Operacao operacao);
    // What an accepted request does after it was processed.
    enum class Depois
    {
        responder,
        atrasar,
        derrubar,
    };
    // Answers an injected failure; false when the request goes on to be
    // processed (with `semNfse` telling whether the NFS-e is left out,
    // `depois` what happens to the answer and `deOutro` whether another
    // system takes the number first).
    bool _aplicarCenario(const std::optional<Cenario>& cenario, int ambiente, httplib::Response& res,
                         bool& semNfse, Depois* depois = nullptr, bool* deOutro = nullptr);
    // False when encerrar() cut the wait short.
    bool _aguardar(std::chrono::milliseconds atraso);

    Resposta _emitir(const httplib::Request& req, int ambiente, bool semNfse, bool deOutro = false);
    Resposta _registrarEvento(const httplib::Request& req, int ambiente, const QString& chave);
    Resposta _consultarNfse(const httplib::Request& req, int ambiente, const QString& chave);
    Resposta _consultarEvento(const httplib::Request& req, int ambiente, const QString& chave, int tipo,
                              int sequencia);
    Resposta _consultarDps(const httplib::Request& req, int ambiente, const QString& id);

    const Nota* _nota(int ambiente, const QString& chave) const;
    QJsonObject _envelope(int ambiente) const;
    Resposta _rejeicaoDps(int ambiente, const QString& idDps, const QString& codigo,
                          const QString& complemento = {}, int status = 400) const;
    Resposta _rejeicaoUnica(int ambiente, int status, const QString& codigo, const QString& descricao,
                            const QString& complemento = {}) const;

    static QString _cnpjDaConexao(const httplib::Request& req);
    static void _responder(httplib::Response& res, const Resposta& resposta);

    Opcoes m_opcoes;
    std::vector<CertificadosSim::Certificado> m_casClientes;
    std::vector<CertificadosSim::Certificado> m_cadeiaServidor;
    CertificadosSim::Chave m_chaveServidor;
    struct Esquemas
    {
        std::unique_ptr<EsquemaXsd> dps;
        std::unique_ptr<EsquemaXsd> evento;
    };
    std::map<int, Esquemas> m_esquemas; // by environment
    std::unique_ptr<NfseGerador> m_gerador;

    mutable std::mutex m_mutex;
    std::condition_variable m_acordar;
    bool m_encerrando = false;
    std::deque<Cenario> m_cenarios;
    std::vector<Pedido> m_pedidos;
    std::vector<Nota> m_notas;
    std::map<std::pair<int, QString>, qint64> m_ultimoNNfse; // per environment and issuer
    std::map<int, qint64> m_ultimoNDfse;                     // per environment
};
