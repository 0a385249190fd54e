#pragma once

// The in-memory double of the national API for the workflows' unit tests:
// answers from the script, requests kept, and hooks to break a collaborator
// at a chosen moment.

#include "support/ApiRoteirizada.h"

#include <QMap>
#include <mutex>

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

    bool estaConfiguradoPara(qint64 empresaId, qint64 ambiente, QByteArrayView certBytes) const override;
    void configurar(qint64 ambiente, const SecretBytes& certBytes, qint64 empresaId,
                    const SecretBytes& senha) override;
    EmissaoResult emitir(const QString& xmlAssinado) override;
    SefinCancelamentoResult cancelar(qint64 ambiente, const QString& chaveAcesso, qint64 empresaId,
                                     const QString& motivo, const QString& xmlAssinado) override;

    std::optional<QString> consultarDps(qint64 empresaId, qint64 ambiente, const QString& idDps) override;
    std::optional<NfseConsultada> consultarNfse(qint64 empresaId, qint64 ambiente,
                                                const QString& chaveAcesso) override;
    std::optional<QString> consultarEvento(qint64 empresaId, qint64 ambiente, const QString& chaveAcesso,
                                           int tipoEvento, int sequencia) override;

    // What the API holds, for the consultations: an NFS-e made from a DPS id,
    // a cancellation event of an NFS-e. Nothing registered answers 404.
    void guardarNfse(const QString& idDps, const QString& chaveAcesso, const QString& xmlNfse);
    void guardarEvento(const QString& chaveAcesso, const QString& xmlEvento);
    // From now on every consultation raises NetworkException (the API
    // unreachable); false restores them.
    void consultasFalham(bool falham);
    // Every consultation made, as "dps <id>", "nfse <chave>", "evento <chave>".
    QStringList consultas() const;

    QStringList dpsRecebidas() const override;
    QList<PedidoCancelamento> cancelamentosRecebidos() const override;
    QList<Configuracao> configuracoes() const;

private:
    mutable std::mutex m_mutex;
    QList<RespostaEmissao> m_emissoes;
    QList<RespostaCancelamento> m_cancelamentos;
    std::function<void()> m_aoEmitir;
    std::function<void()> m_aoConfigurar;
    QStringList m_dps;
    QList<PedidoCancelamento> m_pedidos;
    QList<Configuracao> m_configuracoes;
    QMap<QString, QString> m_chavesPorDps;
    QMap<QString, QString> m_nfses;
    QMap<QString, QString> m_eventos;
    bool m_consultasFalham = false;
    QStringList m_consultas;
};
