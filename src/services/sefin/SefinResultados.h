#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One rejection or error reported by the national API.
struct SefinErro
{
    // The API's code, as "E0014"; "E001" when the answer gave none.
    QString codigo;
    QString descricao;

    bool operator==(const SefinErro&) const = default;
};

// Outcome of submitting a DPS.
struct EmissaoResult
{
    // The API accepted the DPS (status 200 or 201).
    bool sucesso = false;
    std::optional<QString> chaveAcesso;
    std::optional<QString> numeroNfse;
    // On success always set: the API's instant, else the moment the answer was read.
    std::optional<QDateTime> dataEmissao;
    // On success the NFS-e XML when the API sent one, else the body's text
    // form; on failure the body's text form.
    QString xmlNfse;
    // On failure the extracted errors (possibly none); absent on success.
    std::optional<QList<SefinErro>> erros;
    // A failure answered with a 5xx: the API may still have issued the NFS-e.
    bool desfechoIncerto = false;

    bool operator==(const EmissaoResult&) const = default;
};

// Outcome of registering an event.
struct SefinCancelamentoResult
{
    bool sucesso = false;
    // Empty on success.
    QList<SefinErro> erros;
    // On success, the event the API registered, when it sent it.
    std::optional<QString> xmlEvento;

    bool operator==(const SefinCancelamentoResult&) const = default;
};

// An NFS-e as the API keeps it (GET /nfse/{chave}).
struct NfseConsultada
{
    QString chaveAcesso;
    QString xmlNfse;
    std::optional<QDateTime> dataHoraProcessamento;

    bool operator==(const NfseConsultada&) const = default;
};
