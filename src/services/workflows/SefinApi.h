#pragma once

#include "core/utils/SecretBytes.h"
#include "services/sefin/SefinResultados.h"

#include <QByteArray>
#include <QString>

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
};
