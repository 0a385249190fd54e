/*
 * Joins the transport's configuration and the API operations behind one SefinApi, so a workflow
 * holding only that interface reaches both. The object adds no state beyond two references, and
 * each override forwards to one of them.
 */
#pragma once

#include "services/workflows/SefinApi.h"

class SefinClient;
class SefinService;

// The national API as the workflows see it: SefinClient's configuration and
// SefinService's operations, unchanged.
class SefinApiNacional final : public SefinApi
{
public:
    // Neither argument is owned or copied: both must outlive this object, including through every
    // shared_ptr<SefinApi> that a workflow such as ReconciliacaoService still holds.
    SefinApiNacional(SefinClient& client, SefinService& service) : m_client(client), m_service(service) {}

    bool estaConfiguradoPara(qint64 empresaId, qint64 ambiente, QByteArrayView certBytes) const override;
    void configurar(qint64 ambiente, const SecretBytes& certBytes, qint64 empresaId,
                    const SecretBytes& senhaUtf8) override;
    EmissaoResult emitir(const QString& xmlAssinado) override;
    SefinCancelamentoResult cancelar(qint64 ambiente, const QString& chaveAcesso, qint64 empresaId,
                                     const QString& motivo, const QString& xmlAssinado) override;
    std::optional<QString> consultarDps(qint64 empresaId, qint64 ambiente, const QString& idDps) override;
    std::optional<NfseConsultada> consultarNfse(qint64 empresaId, qint64 ambiente,
                                                const QString& chaveAcesso) override;
    std::optional<QString> consultarEvento(qint64 empresaId, qint64 ambiente, const QString& chaveAcesso,
                                           int tipoEvento, int sequencia) override;

private:
    SefinClient& m_client;
    SefinService& m_service;
};
