#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the emission screen asks the emission workflow to issue.
struct EmissaoInput
{
    qint64 tomadorId = 0;
    QString competencia; // "AAAA-MM"
    QString codigoNbs;
    QString codigoTribIss; // cTribNac
    qint64 valorCentavos = 0;
    QString descricaoServico;
    std::optional<QString> observacoes; // absent when blank
    // Place of service as typed; empty means the company's municipality.
    QString codigoMunicipioIbgePrestacao;
    bool issRetido = false;
    // Hundredths of a percent; given only with issRetido.
    std::optional<int> aliquotaIssEscalada;
    // An existing note to send again, else a new one.
    std::optional<qint64> notaId;

    bool operator==(const EmissaoInput&) const = default;
};

// What the emission workflow answers the screen.
struct EmissaoOutput
{
    bool sucesso = false;
    std::optional<qint64> notaId; // the note concerned, when one exists
    std::optional<QString> chaveAcesso;
    std::optional<QString> numeroNfse;
    QStringList erros; // the messages to show; empty on success

    bool operator==(const EmissaoOutput&) const = default;
};
