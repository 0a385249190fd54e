#pragma once

#include "core/logging/AppLogger.h"
#include "services/sefin/SefinTransport.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// Owns the transport through which every call to the national NFS-e API
// goes, built for one company at a time from its PKCS#12 file and password,
// against the base address of one environment. Thread-safe: the
// configuration is swapped under a lock, and a request that is already
// running keeps the transport it started with.
class SefinClient
{
public:
    static constexpr const char* baseUrlProducao = "https://sefin.nfse.gov.br/SefinNacional";
    static constexpr const char* baseUrlHomologacao =
        "https://sefin.producaorestrita.nfse.gov.br/SefinNacional";
    // Redirect the two base addresses (tests, sandbox: the local simulator).
    static constexpr const char* variavelUrlProducao = "FISCORA_SEFIN_URL_PRODUCAO";
    static constexpr const char* variavelUrlHomologacao = "FISCORA_SEFIN_URL_HOMOLOGACAO";
    // A PEM file of further certificates to trust (the simulator's CA).
    static constexpr const char* variavelCaExtra = "FISCORA_SEFIN_CA";
    // The chain that issues the API's server certificates, among the assets.
    static QString assetCadeia() { return QStringLiteral("certs/serpro_nfse_chain.pem"); }

    using Timeouts = SefinTransport::Timeouts;

    explicit SefinClient(const AppLogger& logger = GetAppLogger::instance(), Timeouts timeouts = {});

    // Environment 1 is production, anything else restricted production; the
    // environment variables above win when set and not empty.
    static QString baseUrlPara(int ambiente);
    // "vazio", or "0x" + the first (up to) eight bytes in hexadecimal +
    // "...(" + the byte count + " bytes)".
    static QString previewBytes(QByteArrayView bytes);

    // Builds a new transport and replaces the current one. Blocking. On any
    // failure the current configuration stays in force: CertificateException
    // when the PKCS#12 file or password cannot be read, AppException when the
    // chain asset or the FISCORA_SEFIN_CA file is missing or holds no
    // certificate.
    void configurar(int ambiente, const QByteArray& certBytes, qint64 empresaId, const QString& senha);
    // The same from the key store's secret buffers (the password as UTF-8);
    // neither is kept once the transport is built.
    void configurar(int ambiente, const SecretBytes& certBytes, qint64 empresaId,
                    const SecretBytes& senhaUtf8);

    // A transport exists and was configured for this company.
    bool estaConfiguradoPara(qint64 empresaId) const;
    // ...and also for this environment and exactly these certificate bytes:
    // the check callers use, so that a changed environment or a re-imported
    // certificate reconfigures the client.
    bool estaConfiguradoPara(qint64 empresaId, int ambiente, QByteArrayView certBytes) const;

    // The current transport, or null before the first configuration.
    std::shared_ptr<const SefinTransport> transport() const;

private:
    const AppLogger& m_logger;
    Timeouts m_timeouts;

    mutable std::mutex m_mutex;
    std::shared_ptr<const SefinTransport> m_transport;
    std::optional<qint64> m_empresaId;
    std::optional<int> m_ambiente;
};
