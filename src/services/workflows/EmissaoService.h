#pragma once

#include "core/logging/AppLogger.h"
#include "core/utils/Clock.h"
#include "data/db/Records.h"
#include "services/fiscal/ValidacaoLeiaute.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/workflows/EmissaoDados.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CertificadoMetaRepo;
class CertificadoService;
class DpsBuilder;
class EmpresaRepo;
class LogService;
class NotaArquivoService;
class NotaRepo;
class NumeroDpsService;
class SefinApi;
class TomadorRepo;
class XmlSigner;
struct DpsDados;
struct EmissaoResult;
struct NotasCompanion;

// Issues one NFS-e from end to end: checks the active company, its
// certificate and the input; stores the note as Rascunho with a freshly
// allocated DPS number (or takes up an existing note for a new attempt);
// builds, signs and submits the DPS; retries by itself when the API refuses
// the municipal registration (E0120/E0116), reports the number as used
// (E0014) or answers a transient code (E0008), up to ten attempts; and on
// acceptance stores the NFS-e's figures, files and DANFSe. Every expected
// failure is answered in EmissaoOutput; once the note exists, a failure leaves
// it Rejeitada. Blocking: run it off the UI thread.
class EmissaoService
{
public:
    // How the workflow waits before retrying after E0008; tests pass one that
    // records the wait instead of sleeping.
    using Espera = std::function<void(std::chrono::milliseconds)>;

    static constexpr int maxTentativas = 10;

    EmissaoService(EmpresaRepo& empresas, CertificadoMetaRepo& certificadoMeta,
                   CertificadoService& certificados, TomadorRepo& tomadores, NotaRepo& notas,
                   NumeroDpsService& numeros, const DpsBuilder& dpsBuilder, const XmlSigner& signer,
                   std::shared_ptr<SefinApi> api, NotaArquivoService& arquivos, LogService& log,
                   std::shared_ptr<const Clock> clock = Clock::system(),
                   const AppLogger& logger = GetAppLogger::instance(), Espera espera = {});

    EmissaoOutput emitir(const EmissaoInput& input);

    // Id of infDPS: "DPS" + municipality (7) + "2" + CNPJ (14) + series (5) +
    // number (15), each left-padded with "0". Raises std::logic_error when an
    // over-long part makes it other than 45 characters.
    static QString _gerarIdDps(const QString& cnpj, const QString& codigoMunicipioIbge, qint64 numero,
                               const QString& serie);

private:
    struct Registro; // the municipal-registration toggle of one emission

    NotasCompanion _colunasDaEntrada(const EmissaoInput& input, const QString& localPrestacao,
                                     qint64 issRetidoCentavos, qint64 valorLiquidoCentavos) const;
    DpsDados _dadosDps(const Empresa& empresa, const Tomadore& tomador, const EmissaoInput& input,
                       const QString& localPrestacao, qint64 numero, bool enviarInscricao) const;
    EmissaoOutput _sucesso(const Empresa& empresa, qint64 notaId, qint64 numero, const QString& dpsAssinada,
                           const EmissaoResult& resultado, const Registro& registro);
    // Point C: the note becomes Rejeitada.
    void _rejeitar(qint64 notaId);
    EmissaoOutput _falha(std::optional<qint64> notaId, QStringList erros) const;

    EmpresaRepo& m_empresas;
    CertificadoMetaRepo& m_certificadoMeta;
    CertificadoService& m_certificados;
    TomadorRepo& m_tomadores;
    NotaRepo& m_notas;
    NumeroDpsService& m_numeros;
    const DpsBuilder& m_dpsBuilder;
    const XmlSigner& m_signer;
    // Each signed DPS is checked against its environment's schemas before
    // it is sent.
    ValidacaoLeiaute m_leiaute;
    std::shared_ptr<SefinApi> m_api;
    NotaArquivoService& m_arquivos;
    LogService& m_log;
    NfseXmlParser m_nfseParser;
    std::shared_ptr<const Clock> m_clock;
    const AppLogger& m_logger;
    Espera m_espera;
};
