#pragma once

#include "core/logging/AppLogger.h"
#include "core/utils/Clock.h"
#include "data/db/Records.h"
#include "services/fiscal/ValidacaoLeiaute.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/workflows/EmissaoDados.h"
#include "services/workflows/ReconciliacaoService.h"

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
// then, per attempt: prepares the signed DPS, writes it ahead (the note
// becomes Enviando with its DPS id, number and file before anything leaves),
// sends it and settles the outcome. It retries by itself when the API refuses
// the municipal registration (E0120/E0116), reports the number as used
// (E0014) or answers a transient code (E0008), up to ten attempts; and on
// acceptance stores the NFS-e's figures, files and DANFSe.
//
// Whenever the outcome is unknown (time-out, lost connection, 5xx), on E0014,
// and before sending again a note that already went out, it asks the API
// whether that DPS became an NFS-e (ReconciliacaoService) and adopts our own
// NFS-e instead of renumbering. When the API cannot be asked, the note stays
// Enviando and nothing is sent. Every expected failure is answered in
// EmissaoOutput; a failure the API answered leaves the note Rejeitada with
// the API's code and message. Blocking: run it off the UI thread.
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

    // Follows each emission's road (see EtapaEmissao). Set before emitting.
    void observarEtapas(ObservadorEtapas observador);

    // Id of infDPS: "DPS" + municipality (7) + "2" + CNPJ (14) + series (5) +
    // number (15), each left-padded with "0". Raises std::logic_error when an
    // over-long part makes it other than 45 characters.
    static QString _gerarIdDps(const QString& cnpj, const QString& codigoMunicipioIbge, qint64 numero,
                               const QString& serie);

private:
    struct Registro; // the municipal-registration toggle of one emission
    struct Pedido;   // what one emission works with, gathered step by step

    // Steps before the note: company, certificate, series, client, place of
    // service, retention. An answer means the emission stops there.
    std::optional<EmissaoOutput> _conferirEntrada(const EmissaoInput& input, Pedido& p);
    // A new note with a fresh number, or the existing one taken up again
    // (after asking the API about the DPS it may already have sent).
    std::optional<EmissaoOutput> _abrirNota(const EmissaoInput& input, Pedido& p);
    // Certificate from the key store, transport, signing key.
    std::optional<EmissaoOutput> _carregarCertificado(Pedido& p);
    // The attempts: prepare, write ahead, send, settle.
    EmissaoOutput _enviar(const EmissaoInput& input, Pedido& p);
    // Build and sign this attempt's DPS. The place for any check of the
    // signed document before it leaves.
    QString _preparar(const EmissaoInput& input, const Pedido& p) const;
    // Before the DPS leaves: its file, id and number stored and the note
    // Enviando, in one statement.
    void _registrarEnvio(Pedido& p, const QString& dpsAssinada);
    // After an unknown outcome or E0014: whether the API issued this DPS.
    // Raises when it cannot be asked.
    ReconciliacaoService::Consulta _consultar(const Pedido& p, const QString& dpsAssinada);
    EmissaoOutput _registrarAutorizacao(const Pedido& p, const QString& dpsAssinada, const Autorizacao& a);
    EmissaoOutput _semConfirmacao(const Pedido& p, QStringList erros) const;

    NotasCompanion _colunasDaEntrada(const EmissaoInput& input, const QString& localPrestacao,
                                     qint64 issRetidoCentavos, qint64 valorLiquidoCentavos) const;
    DpsDados _dadosDps(const Empresa& empresa, const Tomadore& tomador, const EmissaoInput& input,
                       const QString& localPrestacao, qint64 numero, bool enviarInscricao) const;
    // Point C: the note becomes Rejeitada, keeping the API's code and message.
    void _rejeitar(qint64 notaId, const std::optional<QString>& codigo = std::nullopt,
                   const std::optional<QString>& mensagem = std::nullopt);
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
    ReconciliacaoService m_reconciliacao;
    ObservadorEtapas m_observador;
};
