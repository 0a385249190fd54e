#pragma once

#include "core/logging/AppLogger.h"
#include "core/utils/Clock.h"
#include "data/db/Records.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/workflows/EmissaoDados.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class EmpresaRepo;
class LogService;
class NotaArquivoService;
class NotaRepo;
class NumeroDpsService;
class SefinApi;

// Moments of the road of one authorisation, for whoever wants to follow it
// (a progress display, the crash tests).
enum class EtapaEmissao
{
    dpsRegistrada,    // the note is Enviando with its DPS id, number and signed DPS
    respostaRecebida, // the API's acceptance is in hand, nothing of it stored yet
    arquivosGravados, // nfse.xml and the DANFSe are on disk, the note not yet Autorizada
    notaAutorizada,   // the note is stored as Autorizada
};
using ObservadorEtapas = std::function<void(EtapaEmissao)>;

// An NFS-e the national API issued for one of our DPS: from the answer to the
// send, or fetched afterwards.
struct Autorizacao
{
    QString chaveAcesso;
    QString xmlNfse; // empty when the API sent none
    std::optional<QString> numeroNfse;
    std::optional<QDateTime> emitidaEm;
};

// What the reconciliation of one note found.
struct DesfechoReconciliacao
{
    enum class Situacao
    {
        autorizada,   // the API had issued the NFS-e: the note now holds it
        cancelada,    // the API had registered the cancellation: the note is Cancelada
        naoEmitida,   // the DPS never became an NFS-e: the note may be sent again
        naoCancelada, // the cancellation was not registered: the note stays Autorizada
        semResposta,  // the API could not be asked: nothing changed
    };
    qint64 notaId = 0;
    Situacao situacao = Situacao::semResposta;
    QString mensagem; // for the user

    bool operator==(const DesfechoReconciliacao&) const = default;
};

// Settles what the program cannot know by itself: whether the national API
// acted on a DPS or a cancellation whose answer never arrived (time-out,
// connection lost, the program killed, a 5xx). It asks the API by the DPS id
// (/dps/{id}), fetches the NFS-e (/nfse/{chave}) and the cancellation event
// (/nfse/{chave}/eventos/101101/1), and stores what it finds exactly as the
// normal answer would have been stored. Emission, cancellation and the
// start-up pass share it, so an NFS-e is never issued twice for a note nor
// lost, and an accepted cancellation never leaves a note Autorizada.
// Blocking: run it off the UI thread.
class ReconciliacaoService
{
public:
    static QString mensagemRecuperada()
    {
        return QStringLiteral("NFS-e recuperada: a nota já havia sido autorizada.");
    }
    static QString mensagemNaoChegou()
    {
        return QStringLiteral("A DPS não chegou ao Sistema Nacional; a nota pode ser enviada novamente.");
    }
    static QString mensagemCancelamentoRecuperado()
    {
        return QStringLiteral("Cancelamento confirmado: o Sistema Nacional já havia registrado o evento.");
    }
    static QString mensagemSemResposta();
    static QString mensagemCancelamentoSemResposta();

    // Marks a note as being sent by this program right now, for as long as it
    // lives: a reconciliation leaves such a note alone, since its answer is
    // still on the way.
    static bool emEnvio(qint64 notaId);
    class EnvioEmCurso
    {
    public:
        explicit EnvioEmCurso(qint64 notaId);
        ~EnvioEmCurso();
        EnvioEmCurso(const EnvioEmCurso&) = delete;
        EnvioEmCurso& operator=(const EnvioEmCurso&) = delete;

    private:
        qint64 m_notaId;
    };

    // `numeros` may be null when the counter is not to be confirmed (cancellation).
    ReconciliacaoService(NotaRepo& notas, EmpresaRepo& empresas, std::shared_ptr<SefinApi> api,
                         NotaArquivoService& arquivos, LogService& log, NumeroDpsService* numeros,
                         std::shared_ptr<const Clock> clock = Clock::system(),
                         const AppLogger& logger = GetAppLogger::instance(),
                         QString prefixoLog = QStringLiteral("[ReconciliacaoService] "));

    void observarEtapas(ObservadorEtapas observador) { m_observador = std::move(observador); }

    enum class Origem
    {
        nossa,       // the API issued an NFS-e from this very DPS
        inexistente, // the API issued nothing under this DPS id
        deOutro,     // an NFS-e exists under this id but declares another service
    };
    struct Consulta
    {
        Origem origem = Origem::inexistente;
        std::optional<Autorizacao> autorizacao; // with `nossa`
    };
    // Asks the API whether the signed DPS became an NFS-e, and whether that
    // NFS-e is really ours (same Id, number, issuer, client, competência and
    // value). Raises NetworkException or CertificateException when the API
    // cannot be asked.
    Consulta consultarEmissao(qint64 empresaId, const ResumoDps& nossa);
    // What we sent, read from the signed DPS; from the note's columns (id,
    // number, value) when that file could not be kept.
    ResumoDps resumoDoEnvio(const Nota& nota, const std::optional<QString>& dpsAssinada) const;

    // Stores an authorisation as the note's: the files (each written once:
    // an existing nfse.xml or DANFSe of the note is kept), then, in one
    // statement, Autorizada with the key, the issue instant, the final ISS
    // figures and the paths; confirms the number and records the activity.
    // A note already Autorizada with that key is answered as it is.
    EmissaoOutput registrarAutorizacao(qint64 notaId, const ResumoDps& enviada,
                                       const std::optional<QString>& dpsAssinada,
                                       const Autorizacao& autorizacao);

    // The cancellation event of the note's NFS-e, when the API registered one.
    // Raises like consultarEmissao.
    std::optional<QString> consultarCancelamento(const Nota& nota);
    // Stores the event beside the note's files (cancelamento.xml) and, in one
    // transaction, the note Cancelada with its event Registrado; records the
    // activity.
    void registrarCancelamento(const Nota& nota, const QString& xmlEvento, const QString& motivo);

    // One note: Enviando (asks for its DPS) or Autorizada with a cancellation
    // pending (asks for the event). A DPS the API never issued leaves the note
    // Rejeitada with mensagemNaoChegou() as its reason, so it can be sent
    // again; a cancellation never registered closes the pending event.
    // Nothing is raised; anything else answers semResposta.
    std::optional<DesfechoReconciliacao> reconciliar(qint64 notaId);
    // Every such note of every company (the start-up pass).
    QList<DesfechoReconciliacao> reconciliarPendentes();

    // The signed DPS kept for the note (written before it was sent), if any.
    std::optional<QString> dpsGravada(const Nota& nota) const { return _lerDpsGravada(nota); }

private:
    void _etapa(EtapaEmissao etapa) const;
    DesfechoReconciliacao _reconciliarEmissao(const Nota& nota);
    DesfechoReconciliacao _reconciliarCancelamento(const Nota& nota);
    std::optional<QString> _lerDpsGravada(const Nota& nota) const;

    NotaRepo& m_notas;
    EmpresaRepo& m_empresas;
    std::shared_ptr<SefinApi> m_api;
    NotaArquivoService& m_arquivos;
    LogService& m_log;
    NumeroDpsService* m_numeros;
    std::shared_ptr<const Clock> m_clock;
    const AppLogger& m_logger;
    QString m_prefixo;
    NfseXmlParser m_parser;
    ObservadorEtapas m_observador;
};
