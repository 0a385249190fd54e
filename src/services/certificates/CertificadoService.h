#pragma once

#include "core/logging/AppLogger.h"
#include "core/utils/Clock.h"
#include "data/db/Records.h"
#include "services/certificates/KeyMaterial.h"
#include "services/certificates/Pkcs12Parser.h"
#include "services/certificates/SecureStorageService.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class CertificadoMetaRepo;

enum class CertificadoEstado
{
    valido,
    expiraEmBreve,
    expirado,
    ausente
};

// A company's A1 certificate: import (file and password into the key store,
// subject and validity into certificado_meta), its state against the clock,
// and the file, password and signing key for the workflows. Blocking: run it
// off the UI thread. Nothing is cached; every call reads the key store.
class CertificadoService
{
public:
    CertificadoService(SecureStorageService storage, CertificadoMetaRepo& metaRepo,
                       std::shared_ptr<const Clock> clock = Clock::system(),
                       const AppLogger& logger = GetAppLogger::instance());

    // Reads the file, checks that it belongs to the company (the CNPJ in its
    // common name, when it has one), stores file and password, then the
    // metadata. Raises CertificateException; key store and database errors
    // pass through unchanged.
    CertificadoInfo importar(const QByteArray& bytes, const QString& cnpjEmpresa, qint64 empresaId,
                             const QString& senha);

    CertificadoEstado estado(const std::optional<CertificadoInfo>& info) const;
    // The warning for a certificate about to expire or expired; nothing otherwise.
    std::optional<QString> mensagemAlerta(const std::optional<CertificadoInfo>& info) const;
    bool podeEmitir(const std::optional<CertificadoInfo>& info) const;

    // The certificate file and its password as the key store holds them, in
    // secret buffers; nothing when either is missing. The one way the rest of
    // the program reads them.
    struct Segredos
    {
        SecretBytes pkcs12;
        SecretBytes senhaUtf8;
    };
    std::optional<Segredos> lerSegredos(qint64 empresaId);
    // The signing key and certificate, parsed afresh from the key store.
    KeyMaterial extrairKeyMaterial(qint64 empresaId);
    // Deletes the file and password entries, then the metadata.
    void remover(qint64 empresaId);
    // The metadata's storage key, or "empresa_" + id when there is none.
    QString chaveDaEmpresa(qint64 empresaId);

    // In the sandbox (FISCORA_SANDBOX set) the keyring's password is public:
    // only the simulator's certificate (CNPJ FISCORA_SANDBOX_CNPJ) is taken,
    // unless FISCORA_SANDBOX_CERTIFICADO_REAL is 1. The refusal's text, or
    // nothing when the import may go on.
    static std::optional<QString> recusaDoSandbox(const CertificadoInfo& info);

    // The first run of 14 decimal digits in the common name; else an
    // alphanumeric CNPJ after its last colon ("NAME:12ABC34501DE35"); else none.
    static std::optional<QString> cnpjDoCertificado(const QString& subjectCn);
    // The info shown for stored metadata.
    static CertificadoInfo infoDe(const CertificadoMetaData& meta);

    static QString mensagemSenhaObrigatoria();
    static QString mensagemLeituraGenerica();
    static QString mensagemNaoEncontrado();
    static QString mensagemCnpjDiferente(const QString& cnpjCertificado, const QString& cnpjEmpresa);

private:
    qint64 diasRestantes(const CertificadoInfo& info) const;

    SecureStorageService m_storage;
    Pkcs12Parser m_parser;
    CertificadoMetaRepo& m_metaRepo;
    std::shared_ptr<const Clock> m_clock;
    const AppLogger& m_logger;
};
