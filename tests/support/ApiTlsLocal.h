#pragma once

// The national API played by a local HTTPS server over real mutual TLS: the
// workflows talk to the real SefinClient and SefinService (through
// SefinApiNacional), and each scripted answer becomes the server's HTTP
// answer to the next request (JSON with the packed NFS-e, an error list, a
// status without errors, or silence beyond the time-out). The server asks
// for the client certificate by renegotiating, as the API does, and trusts
// the test A1's certifying authority.
//
// Sets FISCORA_SEFIN_URL_* and FISCORA_SEFIN_CA for its lifetime (one per
// test at a time). Answers that only the double can give (lancando) fail the
// test.

#include "support/ApiRoteirizada.h"
#include "support/RenegotiatingTlsServer.h"
#include "support/TempDir.h"

#include <chrono>
#include <memory>
#include <mutex>

class SefinApiNacional;
class SefinClient;
class SefinService;

class ApiTlsLocal final : public SefinApi,
                          public ApiRoteirizada,
                          public std::enable_shared_from_this<ApiTlsLocal>
{
public:
    // `tempoResposta`: the transport's time-outs; "no answer" waits longer.
    explicit ApiTlsLocal(std::chrono::milliseconds tempoResposta = std::chrono::seconds(2));
    ~ApiTlsLocal() override;
    ApiTlsLocal(const ApiTlsLocal&) = delete;
    ApiTlsLocal& operator=(const ApiTlsLocal&) = delete;

    std::shared_ptr<SefinApi> sefinApi() override { return shared_from_this(); }
    void conectar(CertificadoService& certificados, const AppLogger& log) override;
    void roteiroEmissao(QList<RespostaEmissao> respostas) override;
    void roteiroCancelamento(QList<RespostaCancelamento> respostas) override;
    QStringList dpsRecebidas() const override;
    QList<PedidoCancelamento> cancelamentosRecebidos() const override;

    bool estaConfiguradoPara(qint64 empresaId, qint64 ambiente, QByteArrayView certBytes) const override;
    void configurar(qint64 ambiente, const SecretBytes& certBytes, qint64 empresaId,
                    const SecretBytes& senha) override;
    EmissaoResult emitir(const QString& xmlAssinado) override;
    SefinCancelamentoResult cancelar(qint64 ambiente, const QString& chaveAcesso, qint64 empresaId,
                                     const QString& motivo, const QString& xmlAssinado) override;

    // The scripted server keeps nothing it answered: asked for a DPS, an
    // NFS-e or an event, the API here holds none (as a 404 would say).
    std::optional<QString> consultarDps(qint64, qint64, const QString&) override { return std::nullopt; }
    std::optional<NfseConsultada> consultarNfse(qint64, qint64, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> consultarEvento(qint64, qint64, const QString&, int, int) override
    {
        return std::nullopt;
    }

    // Every request the server read, with the client certificate it obtained.
    QList<RenegotiatingTlsServer::Pedido> pedidos() const;
    QStringList falhasDoServidor() const;

private:
    RenegotiatingTlsServer::Resposta traduzir(const RespostaEmissao& r) const;
    RenegotiatingTlsServer::Resposta traduzir(const RespostaCancelamento& r) const;
    SefinApiNacional& nacional() const;

    std::chrono::milliseconds m_tempoResposta;
    TempDir m_pasta;
    std::unique_ptr<RenegotiatingTlsServer> m_servidor;
    std::unique_ptr<SefinClient> m_client;
    std::unique_ptr<SefinService> m_service;
    std::unique_ptr<SefinApiNacional> m_nacional;

    mutable std::mutex m_mutex;
    QList<RespostaEmissao> m_emissoes;
    QList<RespostaCancelamento> m_cancelamentos;
    QList<PedidoCancelamento> m_chamadasCancelamento;
};
