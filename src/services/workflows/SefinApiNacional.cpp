/*
 * Puts the SefinApi interface over two collaborators: configuration questions go to m_client,
 * operations to m_service, and results and exceptions pass back as they come. No state or decision
 * lives here. The one conversion is `ambiente`, narrowed from the interface's qint64 to the int
 * that both collaborators are given.
 */
#include "services/workflows/SefinApiNacional.h"

#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"

bool SefinApiNacional::estaConfiguradoPara(qint64 empresaId, qint64 ambiente, QByteArrayView certBytes) const
{
    return m_client.estaConfiguradoPara(empresaId, static_cast<int>(ambiente), certBytes);
}

// Here and in cancelar `ambiente` comes before `empresaId`, while the other methods take the
// company first. Both are integers, so swapped arguments would still compile.
void SefinApiNacional::configurar(qint64 ambiente, const SecretBytes& certBytes, qint64 empresaId,
                                  const SecretBytes& senhaUtf8)
{
    m_client.configurar(static_cast<int>(ambiente), certBytes, empresaId, senhaUtf8);
}

// Unlike the other operations, this one carries neither company nor environment, so the transport
// must already be configured for the right ones.
EmissaoResult SefinApiNacional::emitir(const QString& xmlAssinado)
{
    return m_service.emitir(xmlAssinado);
}

SefinCancelamentoResult SefinApiNacional::cancelar(qint64 ambiente, const QString& chaveAcesso,
                                                   qint64 empresaId, const QString& motivo,
                                                   const QString& xmlAssinado)
{
    return m_service.cancelar(static_cast<int>(ambiente), chaveAcesso, empresaId, motivo, xmlAssinado);
}

std::optional<QString> SefinApiNacional::consultarDps(qint64 empresaId, qint64 ambiente, const QString& idDps)
{
    return m_service.consultarDps(empresaId, static_cast<int>(ambiente), idDps);
}

std::optional<NfseConsultada> SefinApiNacional::consultarNfse(qint64 empresaId, qint64 ambiente,
                                                              const QString& chaveAcesso)
{
    return m_service.consultarNfse(empresaId, static_cast<int>(ambiente), chaveAcesso);
}

std::optional<QString> SefinApiNacional::consultarEvento(qint64 empresaId, qint64 ambiente,
                                                         const QString& chaveAcesso, int tipoEvento,
                                                         int sequencia)
{
    return m_service.consultarEvento(empresaId, static_cast<int>(ambiente), chaveAcesso, tipoEvento,
                                     sequencia);
}
