#pragma once

// The national API as the issuing workflows' tests script it: each call takes
// the next answer of a script, and every request is kept for the test to
// inspect (schema, signature, what was sent). The tests speak of answers
// (authorised, rejected with codes, no answer in time), so the same scripts
// run against the in-memory double (SefinApiFake) and against the real
// transport over mutual TLS (ApiTlsLocal, later the simulator).
//
//     std::shared_ptr<ApiRoteirizada> api = std::make_shared<SefinApiFake>();
//     api->roteiroEmissao({RespostaEmissao::rejeitada({"E0014"}), RespostaEmissao::autorizada(xml, chave)});
//     ... EmissaoService(..., api->sefinApi(), ...).emitir(entrada);
//     api->dpsRecebidas(); // the two signed DPS, numbers n and n + 1

#include "core/errors/AppException.h"
#include "core/logging/AppLogger.h"
#include "services/sefin/SefinResultados.h"
#include "services/workflows/SefinApi.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class CertificadoService;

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
    // No answer in time (lancar then raises what SefinService raises).
    bool silencio = false;

    static RespostaCancelamento aceita();
    static RespostaCancelamento recusada(QList<SefinErro> erros);
    static RespostaCancelamento semResposta();
    // Only the double can raise an arbitrary exception.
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

// An API whose answers a test scripts in advance.
class ApiRoteirizada
{
public:
    virtual ~ApiRoteirizada() = default;
    // What the workflows are given.
    virtual std::shared_ptr<SefinApi> sefinApi() = 0;
    // The scenario's certificate service and log, for an API that reads the
    // certificate itself (the real SefinService does, to cancel).
    virtual void conectar(CertificadoService& /*certificados*/, const AppLogger& /*log*/) {}
    virtual void roteiroEmissao(QList<RespostaEmissao> respostas) = 0;
    virtual void roteiroCancelamento(QList<RespostaCancelamento> respostas) = 0;
    // Every signed DPS submitted, in order.
    virtual QStringList dpsRecebidas() const = 0;
    virtual QList<PedidoCancelamento> cancelamentosRecebidos() const = 0;
};
