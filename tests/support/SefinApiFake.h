#pragma once

// The national API as the issuing workflows' unit tests see it: each call
// takes the next answer of a script, and every request is kept for the test to
// inspect (schema, signature, what was sent). The same scripts are meant to be
// played later by the API simulator over real mutual TLS, so the tests speak
// of answers (authorised, rejected with codes, communication failure) rather
// than of this double.
//
//     auto api = std::make_shared<SefinApiFake>();
//     api->roteiroEmissao({RespostaEmissao::rejeitada({"E0014"}), RespostaEmissao::autorizada(xml, chave)});
//     ... EmissaoService(..., api, ...).emitir(entrada);
//     api->dpsRecebidas(); // the two signed DPS, numbers n and n + 1

#include "core/errors/AppException.h"
#include "services/sefin/SefinResultados.h"
#include "services/workflows/SefinApi.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct RespostaEmissao
{
    std::optional<EmissaoResult> resultado;
    std::optional<NetworkException> falha; // raised instead of answering

    // The API accepted the DPS and sent back this NFS-e.
    static RespostaEmissao
    autorizada(QString xmlNfse, QString chaveAcesso, QString numeroNfse = QStringLiteral("17"),
               QDateTime dataEmissao = QDateTime(QDate(2026, 12, 3), QTime(9, 51, 58)));
    // Refused with these codes (each with a description of its own).
    static RespostaEmissao rejeitada(const QStringList& codigos);
    static RespostaEmissao rejeitada(QList<SefinErro> erros);
    // No answer in time: what SefinService raises on a time-out.
    static RespostaEmissao semResposta();
};

struct RespostaCancelamento
{
    std::optional<SefinCancelamentoResult> resultado;
    // Raises instead of answering (NetworkException, CertificateException...).
    std::function<void()> lancar;

    static RespostaCancelamento aceita();
    static RespostaCancelamento recusada(QList<SefinErro> erros);
    static RespostaCancelamento semResposta();
    static RespostaCancelamento lancando(std::function<void()> lancar);
};

struct PedidoCancelamento
{
    qint64 ambiente = 0;
    QString chaveAcesso;
    qint64 empresaId = 0;
    QString motivo;
    QString xmlAssinado;
};

struct Configuracao
{
    qint64 ambiente = 0;
    qint64 empresaId = 0;
    QByteArray certBytes;
};

// An API whose answers a test scripts in advance: SefinApiFake in unit
// tests; the simulator, programmed with the same scripts, in end-to-end runs.
class ApiRoteirizada
{
public:
    virtual ~ApiRoteirizada() = default;
    // What the workflows are given.
    virtual std::shared_ptr<SefinApi> sefinApi() = 0;
    virtual void roteiroEmissao(QList<RespostaEmissao> respostas) = 0;
    virtual void roteiroCancelamento(QList<RespostaCancelamento> respostas) = 0;
    // Every signed DPS submitted, in order.
    virtual QStringList dpsRecebidas() const = 0;
    virtual QList<PedidoCancelamento> cancelamentosRecebidos() const = 0;
};

class SefinApiFake final : public SefinApi,
                           public ApiRoteirizada,
                           public std::enable_shared_from_this<SefinApiFake>
{
public:
    std::shared_ptr<SefinApi> sefinApi() override { return shared_from_this(); }
    void roteiroEmissao(QList<RespostaEmissao> respostas) override;
    void roteiroCancelamento(QList<RespostaCancelamento> respostas) override;
    // Runs inside emitir before it answers (e.g. to lock the key store mid-way).
    void aoEmitir(std::function<void()> acao);
    // Runs at the start of configurar; when it raises, nothing is configured.
    void aoConfigurar(std::function<void()> acao);

    bool estaConfiguradoPara(qint64 empresaId, qint64 ambiente, const QByteArray& certBytes) const override;
    void configurar(qint64 ambiente, const QByteArray& certBytes, qint64 empresaId,
                    const QString& senha) override;
    EmissaoResult emitir(const QString& xmlAssinado) override;
    SefinCancelamentoResult cancelar(qint64 ambiente, const QString& chaveAcesso, qint64 empresaId,
                                     const QString& motivo, const QString& xmlAssinado) override;

    QStringList dpsRecebidas() const override;
    QList<PedidoCancelamento> cancelamentosRecebidos() const override;
    QList<Configuracao> configuracoes() const;
    // Answers of the scripts that were never asked for.
    int emissoesPendentes() const;

private:
    mutable std::mutex m_mutex;
    QList<RespostaEmissao> m_emissoes;
    QList<RespostaCancelamento> m_cancelamentos;
    std::function<void()> m_aoEmitir;
    std::function<void()> m_aoConfigurar;
    QStringList m_dps;
    QList<PedidoCancelamento> m_pedidos;
    QList<Configuracao> m_configuracoes;
};
