/*
 * Builds the transport for one company, environment and certificate, and hands it out under a
 * lock. The trust files are read and the transport constructed first; only then is it swapped in,
 * together with the company and environment it belongs to. Callers ask estaConfiguradoPara whether
 * that configuration still fits, then take a shared reference from transport.
 */
#include "services/sefin/SefinClient.h"

#include "core/errors/AppException.h"
#include "platform/Paths.h"

#include <QFile>

namespace {
const QString kLog = QStringLiteral("[SefinClient] ");

QByteArray lerArquivo(const QString& caminho, const QString& oQue)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw AppException(oQue + QStringLiteral(" não encontrado: ") + caminho, std::nullopt,
                           arquivo.errorString());
    return arquivo.readAll();
}
} // namespace

SefinClient::SefinClient(const AppLogger& logger, Timeouts timeouts) : m_logger(logger), m_timeouts(timeouts)
{
}

QString SefinClient::baseUrlPara(int ambiente)
{
    // Only 1 selects production, so an unexpected number falls to the restricted environment.
    const char* variavel = ambiente == 1 ? variavelUrlProducao : variavelUrlHomologacao;
    QString url = qEnvironmentVariable(variavel);
    if (url.isEmpty())
        url = QString::fromLatin1(ambiente == 1 ? baseUrlProducao : baseUrlHomologacao);
    // Applies to overrides as well: "host/api//" becomes "host/api".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString SefinClient::previewBytes(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("vazio");
    // The file's first bytes are its DER header, never key material.
    const QByteArray inicio = QByteArray::fromRawData(bytes.data(), qMin<qsizetype>(8, bytes.size()));
    // inicio only borrows the caller's bytes, and toHex copies them within this call. Bytes 30 82
    // 01 give "0x30 82 01...(3 bytes)".
    return QStringLiteral("0x") + QString::fromLatin1(inicio.toHex(' ')) + QStringLiteral("...(") +
           QString::number(bytes.size()) + QStringLiteral(" bytes)");
}

void SefinClient::configurar(int ambiente, const QByteArray& certBytes, qint64 empresaId,
                             const QString& senha)
{
    configurar(ambiente, SecretBytes::copiaDe(certBytes), empresaId, SecretBytes::deUtf8(senha));
}

void SefinClient::configurar(int ambiente, const SecretBytes& certBytes, qint64 empresaId,
                             const SecretBytes& senhaUtf8)
{
    // Logs the size and preview of the certificate; the password must stay out of this message.
    m_logger.info(kLog + QStringLiteral("configurando: ambiente=") + QString::number(ambiente) +
                  QStringLiteral(", certBytes=") + QString::number(certBytes.size()) +
                  QStringLiteral(", certPreview=") + previewBytes(certBytes.view()));

    QList<QByteArray> confiaveis{lerArquivo(
        Paths::asset(assetCadeia()), QStringLiteral("Arquivo da cadeia de certificados da API nacional"))};
    // The extra file adds to the bundled chain and does not replace it.
    const QString caExtra = qEnvironmentVariable(variavelCaExtra);
    if (!caExtra.isEmpty())
        confiaveis.append(lerArquivo(caExtra, QStringLiteral("Arquivo de certificados confiáveis (") +
                                                  QString::fromLatin1(variavelCaExtra) + QLatin1Char(')')));

    const QString baseUrl = baseUrlPara(ambiente);
    // Built before the lock is taken: an exception here leaves the current fields untouched, and
    // other threads are not held up meanwhile.
    auto novo =
        std::make_shared<const SefinTransport>(baseUrl, certBytes.view(), senhaUtf8, confiaveis, m_timeouts);
    {
        // The three fields change under one lock, so a reader cannot pair the new transport with
        // the old company or environment.
        const std::lock_guard lock(m_mutex);
        m_transport = std::move(novo);
        m_empresaId = empresaId;
        m_ambiente = ambiente;
    }
    m_logger.info(kLog + QStringLiteral("configurado: empresaId=") + QString::number(empresaId) +
                  QStringLiteral(", baseUrl=") + baseUrl);
}

bool SefinClient::estaConfiguradoPara(qint64 empresaId) const
{
    const std::lock_guard lock(m_mutex);
    return m_transport != nullptr && m_empresaId == empresaId;
}

bool SefinClient::estaConfiguradoPara(qint64 empresaId, int ambiente, QByteArrayView certBytes) const
{
    const std::lock_guard lock(m_mutex);
    // The null test must stay first, since usaCertificado is called through the pointer.
    return m_transport != nullptr && m_empresaId == empresaId && m_ambiente == ambiente &&
           m_transport->usaCertificado(certBytes);
}

std::shared_ptr<const SefinTransport> SefinClient::transport() const
{
    const std::lock_guard lock(m_mutex);
    // The copy is made under the lock and keeps the transport alive after a later configurar
    // replaces it.
    return m_transport;
}
