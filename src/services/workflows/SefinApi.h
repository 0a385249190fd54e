#pragma once

#include "core/utils/SecretBytes.h"
#include "services/sefin/SefinResultados.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What the issuing workflows need of the national API: the transport's
// configuration for a company and the two operations. SefinApiNacional
// serves it with SefinClient and SefinService; unit tests of the workflows
// answer it with a scripted double. Blocking, like the services behind it.
class SefinApi
{
public:
    virtual ~SefinApi() = default;

    // Whether the transport already serves this company, in this environment,
    // with exactly these certificate bytes.
    virtual bool estaConfiguradoPara(qint64 empresaId, qint64 ambiente, QByteArrayView certBytes) const = 0;
    // Raises whatever the transport raises when it cannot be built. Keeps
    // neither secret: the transport loads the key and lets them go.
    virtual void configurar(qint64 ambiente, const SecretBytes& certBytes, qint64 empresaId,
                            const SecretBytes& senhaUtf8) = 0;

    // Raises NetworkException.
    virtual EmissaoResult emitir(const QString& xmlAssinado) = 0;
    // Configures the transport itself when needed. Raises NetworkException or
    // CertificateException.
    virtual SefinCancelamentoResult cancelar(qint64 ambiente, const QString& chaveAcesso, qint64 empresaId,
                                             const QString& motivo, const QString& xmlAssinado) = 0;

    // What the API holds, asked when an answer was lost. Each configures the
    // transport itself when needed; nothing means the API answered 404; any
    // other failure raises NetworkException or CertificateException.
    // The access key of the NFS-e made from this DPS id.
    virtual std::optional<QString> consultarDps(qint64 empresaId, qint64 ambiente, const QString& idDps) = 0;
    virtual std::optional<NfseConsultada> consultarNfse(qint64 empresaId, qint64 ambiente,
                                                        const QString& chaveAcesso) = 0;
    // The event's XML.
    virtual std::optional<QString> consultarEvento(qint64 empresaId, qint64 ambiente,
                                                   const QString& chaveAcesso, int tipoEvento,
                                                   int sequencia) = 0;
};
