/*
 * Settles notes whose outcome is unknown by asking the API what became of the DPS or the
 * cancellation, then storing the answer. reconciliar picks the path from the note's status: an
 * Enviando note goes through consultarEmissao and, when the NFS-e is ours, registrarAutorizacao;
 * an Autorizada note with a pending cancellation goes through consultarCancelamento and
 * registrarCancelamento. The query methods let failures through, while the reconciling ones turn
 * them into semResposta. Two mutexes are shared by all instances in the process: one serialises
 * storing, the other guards the set of notes being sent.
 */
#include "services/workflows/ReconciliacaoService.h"

#include "core/errors/AppException.h"
#include "core/errors/DiagnosticoErro.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinResultados.h"
#include "services/workflows/NumeroDpsService.h"
#include "services/workflows/SefinApi.h"

#include <QFile>
#include <mutex>
#include <set>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Storing an authorisation or a cancellation is done by one thread at a time
// in the whole program: the emission and a reconciliation of the same note
// must not both write its files.
std::mutex& travaRegistro()
{
    static std::mutex trava;
    return trava;
}

// Guards the set below and is held just for one lookup, insert or erase. It is separate from
// travaRegistro, which stays locked during file and database work, so asking whether a note is
// being sent does not wait for a store.
std::mutex& travaEnvios()
{
    static std::mutex trava;
    return trava;
}

// Callers hold travaEnvios while they use the returned reference; the set has no lock of its own.
std::set<qint64>& notasEmEnvio()
{
    static std::set<qint64> notas;
    return notas;
}

// The answer describes the moment of the call: the lock is released on return, so a send may start
// or end right after.
bool notaEmEnvio(qint64 notaId)
{
    const std::lock_guard trava(travaEnvios());
    return notasEmEnvio().count(notaId) > 0;
}

// The NFS-e was made from the DPS we sent: same identifier and the same
// service (issuer, series, number, client, competência, value). An NFS-e
// another system obtained under the same number differs in the service.
// What we know of our side may be partial (the note's columns only): an
// empty field of `nossa` is not compared.
bool mesmaDps(const ResumoDps& daNfse, const ResumoDps& nossa)
{
    const auto igual = [](const QString& deles, const QString& nosso) {
        return nosso.isEmpty() || deles == nosso;
    };
    // Compared as numbers because one side may be padded: "00001" and "1" both give 1. Text that
    // is not a number converts to 0.
    const auto mesmoNumero = [](const QString& deles, const QString& nosso) {
        return nosso.isEmpty() || deles.toLongLong() == nosso.toLongLong();
    };
    // The identifier is compared even when ours is empty, unlike the other fields. A missing value
    // on our side is skipped; one missing only in the NFS-e counts as a difference.
    return daNfse.id == nossa.id && igual(daNfse.cnpjPrestador, nossa.cnpjPrestador) &&
           mesmoNumero(daNfse.serie, nossa.serie) && mesmoNumero(daNfse.numero, nossa.numero) &&
           igual(daNfse.competencia, nossa.competencia) &&
           igual(daNfse.documentoTomador, nossa.documentoTomador) &&
           (!nossa.valorServicoCentavos || daNfse.valorServicoCentavos == nossa.valorServicoCentavos);
}

// Widens an optional of another integer type to the column's qint64. An empty value stays empty
// instead of turning into 0.
template <class T> std::optional<qint64> comoColuna(const std::optional<T>& valor)
{
    return valor ? std::optional<qint64>(*valor) : std::optional<qint64>();
}

} // namespace

bool ReconciliacaoService::emEnvio(qint64 notaId)
{
    return notaEmEnvio(notaId);
}

// Marks the note as being sent for as long as this object lives, which makes reconciliar leave it
// alone. The set holds one entry per note and not a count, so a note takes one marker at a time.
ReconciliacaoService::EnvioEmCurso::EnvioEmCurso(qint64 notaId) : m_notaId(notaId)
{
    const std::lock_guard trava(travaEnvios());
    notasEmEnvio().insert(notaId);
}

// Runs on an exception too, so a failed send does not leave the note marked and shut out of
// reconciliation until the program ends.
ReconciliacaoService::EnvioEmCurso::~EnvioEmCurso()
{
    const std::lock_guard trava(travaEnvios());
    notasEmEnvio().erase(m_notaId);
}

QString ReconciliacaoService::mensagemSemResposta()
{
    return S("Não foi possível confirmar com o Sistema Nacional se a nota foi autorizada. Ela continua em "
             "Enviando e será conferida antes de qualquer novo envio.");
}

QString ReconciliacaoService::mensagemCancelamentoSemResposta()
{
    return S("Não foi possível confirmar o cancelamento com o Sistema Nacional. A nota será conferida de "
             "novo.");
}

// numeros may be null, in which case storing an authorisation leaves the counter untouched. A null
// clock is replaced by the system one, so m_clock can be used without a check.
ReconciliacaoService::ReconciliacaoService(NotaRepo& notas, EmpresaRepo& empresas,
                                           std::shared_ptr<SefinApi> api, NotaArquivoService& arquivos,
                                           LogService& log, NumeroDpsService* numeros,
                                           std::shared_ptr<const Clock> clock, const AppLogger& logger,
                                           QString prefixoLog)
    : m_notas(notas), m_empresas(empresas), m_api(std::move(api)), m_arquivos(arquivos), m_log(log),
      m_numeros(numeros), m_clock(clock ? std::move(clock) : Clock::system()), m_logger(logger),
      m_prefixo(std::move(prefixoLog))
{
}

void ReconciliacaoService::_etapa(EtapaEmissao etapa) const
{
    if (m_observador)
        m_observador(etapa);
}

// Prefers the signed document, which describes what was really sent. When it is absent or cannot
// be parsed, the summary comes from the note's columns and leaves issuer, series, client and
// competência empty, so mesmaDps skips them and compares identifier, number and value. The id is
// empty when the note has none, and callers must check for that before asking the API.
ResumoDps ReconciliacaoService::resumoDoEnvio(const Nota& nota,
                                              const std::optional<QString>& dpsAssinada) const
{
    if (dpsAssinada) {
        try {
            return m_parser.extrairResumoDps(*dpsAssinada);
        } catch (const std::exception& e) {
            m_logger.info(m_prefixo + S("DPS gravada ilegível: ") + DiagnosticoErro::texto(e));
        }
    }
    ResumoDps r;
    r.id = nota.idDps.value_or(QString());
    r.ambiente = QString::number(nota.ambiente);
    r.numero = QString::number(nota.numeroDps);
    r.valorServicoCentavos = nota.valorCentavos;
    return r;
}

// Asks in two steps: the DPS identifier gives an access key, and the key gives the NFS-e, whose
// own DPS data is compared with ours. The answer is inexistente, deOutro or nossa, and only nossa
// carries an Autorizacao. Failures of the API or of the parser are thrown, so that "could not ask"
// is not mistaken for "not issued".
ReconciliacaoService::Consulta ReconciliacaoService::consultarEmissao(qint64 empresaId,
                                                                      const ResumoDps& nossa)
{
    const qint64 ambiente = nossa.ambiente.toLongLong();
    m_logger.info(m_prefixo + S("consultando DPS ") + nossa.id);
    const std::optional<QString> chave = m_api->consultarDps(empresaId, ambiente, nossa.id);
    if (!chave) {
        m_logger.info(m_prefixo + S("DPS sem NFS-e: ") + nossa.id);
        return {Origem::inexistente, std::nullopt};
    }
    const std::optional<NfseConsultada> nfse = m_api->consultarNfse(empresaId, ambiente, *chave);
    // A key without its NFS-e is a contradiction, not proof that nothing was issued. Answering
    // inexistente here would let _reconciliarEmissao reject a note that may be authorised.
    if (!nfse)
        throw NetworkException(S("Não foi possível consultar o Sistema Nacional NFS-e."), std::nullopt,
                               S("NFS-e ") + *chave + S(" informada para a DPS, mas não encontrada."));
    const NfseIdentificacao lida = m_parser.extrairIdentificacao(nfse->xmlNfse);
    if (!mesmaDps(lida.dps, nossa)) {
        m_logger.info(m_prefixo + S("NFS-e ") + *chave + S(" da DPS ") + nossa.id +
                      S(" declara outro serviço"));
        return {Origem::deOutro, std::nullopt};
    }
    Autorizacao a;
    a.chaveAcesso = *chave;
    a.xmlNfse = nfse->xmlNfse;
    a.numeroNfse = lida.numeroNfse;
    // The time stated inside the NFS-e comes first, then the one in the API's answer, and the
    // local clock only when both are missing, so emitidaEm is always filled.
    a.emitidaEm = lida.dhProc ? lida.dhProc : nfse->dataHoraProcessamento;
    if (!a.emitidaEm)
        a.emitidaEm = m_clock->now();
    m_logger.info(m_prefixo + S("DPS ") + nossa.id + S(" já autorizada: ") + *chave);
    return {Origem::nossa, a};
}

// Stores an authorisation the API has already granted. Errors in reading the ISS values, raising
// the counter, saving files or logging the activity are written to the log and passed over, since
// none of them undoes the NFS-e. Only a missing note, a terminal note with another key or a failed
// note update makes the result unsuccessful. A database error while first reading the note is
// thrown to the caller.
EmissaoOutput ReconciliacaoService::registrarAutorizacao(qint64 notaId, const ResumoDps& enviada,
                                                         const std::optional<QString>& dpsAssinada,
                                                         const Autorizacao& autorizacao)
{
    // Held until the method returns, including the DANFSe download, so other stores wait. The
    // mutex is not recursive: nothing called from here may take it again.
    const std::lock_guard trava(travaRegistro());
    EmissaoOutput out;
    out.notaId = notaId;
    out.chaveAcesso =
        autorizacao.chaveAcesso.isEmpty() ? std::nullopt : std::optional(autorizacao.chaveAcesso);
    out.numeroNfse = autorizacao.numeroNfse;

    // Read again under the lock, because another thread may have settled the note while this one
    // waited.
    const std::optional<Nota> nota = m_notas.obterPorId(notaId);
    if (!nota) {
        out.erros = {S("Nota não encontrada.")};
        return out;
    }
    if (NotaStatus::terminal(nota->status)) {
        // Stored already (by a reconciliation running beside the emission):
        // its files are the authorisation's and stay as they are.
        out.sucesso = nota->chaveAcesso == out.chaveAcesso;
        // The same access key means the work is already done and counts as success. A different
        // key, or none, is reported with the note's current status.
        if (!out.sucesso)
            out.erros = {S("A nota já está ") + NotaStatus::nome(nota->status) + QLatin1Char('.')};
        return out;
    }

    std::optional<NfseValoresIss> valores;
    // Without the XML, or when it cannot be parsed, valores stays empty and the note is still
    // stored as authorised.
    if (!autorizacao.xmlNfse.isEmpty()) {
        try {
            valores = m_parser.extrairValoresIss(autorizacao.xmlNfse);
        } catch (const std::exception& e) {
            m_logger.info(m_prefixo + S("valores ISS finais não extraídos: ") + DiagnosticoErro::texto(e));
        }
    }

    if (m_numeros) {
        try {
            const std::optional<Empresa> empresa = m_empresas.obterPorId(nota->empresaId);
            if (empresa) {
                // The counter of the series the DPS went out with: the
                // company's, unless it changed since.
                const QString serie = enviada.serie.isEmpty() || empresa->serieDps.rightJustified(
                                                                     5, QLatin1Char('0')) == enviada.serie
                                          ? empresa->serieDps
                                          : nota->serieDps;
                // The counter key uses the series unpadded, while the DPS may carry it padded. A
                // company series "1" becomes "00001", matches a sent "00001", and "1" goes into
                // the key. If the company has since moved to "2", the note's own series is used,
                // so the new series' counter is not raised by mistake.
                m_numeros->confirmar(enviada.ambiente.toLongLong(), empresa->cnpj,
                                     enviada.numero.toLongLong(), serie);
            }
        } catch (const std::exception& e) {
            // The note keeps the number, so the next proposal still goes above it.
            m_logger.info(m_prefixo + S("erro ao confirmar número da DPS: ") + DiagnosticoErro::texto(e));
        }
    }

    // Written once: a file an earlier, interrupted store of this same
    // authorisation left is kept, never replaced.
    std::optional<QString> caminhoDps =
        m_arquivos.arquivoDaNota(notaId, NotaArquivoService::nomeDps(), nota->xmlDpsPath);
    std::optional<QString> caminhoNfse =
        m_arquivos.arquivoDaNota(notaId, NotaArquivoService::nomeNfse(), nota->xmlNfsePath);
    std::optional<QString> caminhoDanfse =
        m_arquivos.arquivoDaNota(notaId, NotaArquivoService::nomeDanfse(), nota->danfsePdfPath);
    // One try covers the three files in order: if one fails, those after it are skipped, but paths
    // already found or saved are kept and recorded below.
    try {
        if (!caminhoDps && dpsAssinada)
            caminhoDps = m_arquivos.salvarXmlDps(notaId, *dpsAssinada);
        if (!caminhoNfse && !autorizacao.xmlNfse.isEmpty())
            caminhoNfse = m_arquivos.salvarXmlNfse(notaId, autorizacao.xmlNfse);
        if (!caminhoDanfse && out.chaveAcesso)
            caminhoDanfse = m_arquivos.baixarEPersistirDanfse(*out.chaveAcesso, notaId, autorizacao.xmlNfse);
    } catch (const std::exception& e) {
        m_logger.info(m_prefixo + S("erro ao persistir arquivos: ") + DiagnosticoErro::texto(e));
        m_logger.info(m_prefixo + S("stack: ") + DiagnosticoErro::pilha());
    }
    _etapa(EtapaEmissao::arquivosGravados);

    NotasCompanion c;
    c.status = qint64{NotaStatus::Autorizada};
    c.chaveAcesso = out.chaveAcesso;
    c.emitidaEm = autorizacao.emitidaEm;
    const NfseValoresIss lidos = valores.value_or(NfseValoresIss{});
    c.issRetido = lidos.issRetido;
    c.baseIssCentavos = lidos.baseIssCentavos;
    c.aliquotaIssEscalada = comoColuna(lidos.aliquotaIssEscalada);
    c.issRetidoCentavos = lidos.issRetidoCentavos;
    c.valorLiquidoCentavos = lidos.valorLiquidoCentavos;
    // Only a path that exists is assigned. A file that could not be written leaves its field unset
    // in the companion.
    if (caminhoDps)
        c.xmlDpsPath = caminhoDps;
    if (caminhoNfse)
        c.xmlNfsePath = caminhoNfse;
    if (caminhoDanfse)
        c.danfsePdfPath = caminhoDanfse;
    // Assigned explicitly, so that the reason of an earlier rejected attempt does not stay on an
    // authorised note.
    c.motivoRejeicaoCodigo = std::optional<QString>();
    c.motivoRejeicaoMsg = std::optional<QString>();
    c.updatedAt = m_clock->now();
    // The NFS-e exists at the API even if this update fails. The message therefore gives the
    // access key and warns against sending again, which could issue a second one for the same
    // service.
    try {
        m_notas.atualizar(notaId, c);
    } catch (const std::exception& e) {
        m_logger.info(m_prefixo + S("erro ao gravar nota autorizada: ") + DiagnosticoErro::texto(e));
        out.erros = {S("A NFS-e foi autorizada (chave de acesso ") +
                     out.chaveAcesso.value_or(S("não informada")) +
                     S("), mas não foi possível registrá-la: ") + DiagnosticoErro::texto(e) +
                     S(". Não envie esta nota de novo; consulte-a no portal da NFS-e.")};
        return out;
    }
    _etapa(EtapaEmissao::notaAutorizada);

    // The note is already stored, so a failure to log the activity must not turn the result into
    // an error.
    try {
        m_log.registrarEmissao(S("NFS-e emitida (nota #") + QString::number(notaId) + S(")."));
    } catch (const std::exception& e) {
        m_logger.info(m_prefixo + S("erro ao registrar atividade: ") + DiagnosticoErro::texto(e));
    }
    m_logger.info(m_prefixo + S("nota #") + QString::number(notaId) + S(" autorizada"));
    out.sucesso = true;
    return out;
}

// Empty when the API has no such event and also when the note has no access key, since there is
// then nothing to ask about. Failures of the API are thrown.
std::optional<QString> ReconciliacaoService::consultarCancelamento(const Nota& nota)
{
    if (!nota.chaveAcesso || nota.chaveAcesso->isEmpty())
        return std::nullopt;
    m_logger.info(m_prefixo + S("consultando cancelamento da nota #") + QString::number(nota.id));
    return m_api->consultarEvento(nota.empresaId, nota.ambiente, *nota.chaveAcesso,
                                  static_cast<int>(TipoEvento::Cancelamento), 1);
}

// Stores a cancellation the API has registered. The event file and the activity entry may fail
// without stopping it, but an error from cancelarComEvento reaches the caller, because the note
// would otherwise still look authorised.
void ReconciliacaoService::registrarCancelamento(const Nota& nota, const QString& xmlEvento,
                                                 const QString& motivo)
{
    const std::lock_guard trava(travaRegistro());
    // The caller's copy may be out of date, so the status is read again under the lock. A note
    // that is gone or already Cancelada is left as it is, which makes a repeated call harmless.
    const std::optional<Nota> atual = m_notas.obterPorId(nota.id);
    if (!atual || atual->status == NotaStatus::Cancelada)
        return;
    QString caminho;
    try {
        caminho = m_arquivos.salvarXmlCancelamento(nota.id, xmlEvento);
    } catch (const std::exception& e) {
        // The API registered the cancellation: the note is Cancelada whether
        // or not its event could be written here.
        m_logger.info(m_prefixo + S("erro ao gravar evento de cancelamento: ") + DiagnosticoErro::texto(e));
    }
    // caminho is empty here when the event file could not be written.
    m_notas.cancelarComEvento(nota.id, motivo, caminho);
    try {
        m_log.registrarCancelamento(S("NFS-e #") + QString::number(nota.id) + S(" cancelada: ") + motivo);
    } catch (const std::exception& e) {
        m_logger.info(m_prefixo + S("erro ao registrar atividade: ") + DiagnosticoErro::texto(e));
    }
}

// A missing file and one that cannot be opened give the same empty answer, and resumoDoEnvio then
// falls back to the note's columns.
std::optional<QString> ReconciliacaoService::_lerDpsGravada(const Nota& nota) const
{
    const std::optional<QString> caminho =
        m_arquivos.arquivoDaNota(nota.id, NotaArquivoService::nomeDps(), nota.xmlDpsPath);
    if (!caminho)
        return std::nullopt;
    QFile arquivo(*caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(arquivo.readAll());
}

// Moves an Enviando note to Autorizada or Rejeitada according to the API's answer. Without a clear
// answer the note keeps its status and the outcome is semResposta, so a later pass can ask again.
DesfechoReconciliacao ReconciliacaoService::_reconciliarEmissao(const Nota& nota)
{
    using Situacao = DesfechoReconciliacao::Situacao;
    const std::optional<QString> dps = _lerDpsGravada(nota);
    const ResumoDps enviada = resumoDoEnvio(nota, dps);
    // The API is asked by DPS identifier. Without one nothing can be proved either way, so the
    // note is not rejected.
    if (enviada.id.isEmpty()) {
        m_logger.info(m_prefixo + S("nota #") + QString::number(nota.id) + S(" sem a DPS enviada"));
        return {nota.id, Situacao::semResposta, mensagemSemResposta()};
    }
    try {
        const Consulta consulta = consultarEmissao(nota.empresaId, enviada);
        if (consulta.origem == Origem::nossa) {
            // dps may be empty here; the authorisation is then stored without saving a DPS file.
            const EmissaoOutput out = registrarAutorizacao(nota.id, enviada, dps, *consulta.autorizacao);
            if (!out.sucesso)
                return {nota.id, Situacao::semResposta, out.erros.join(QLatin1Char(' '))};
            return {nota.id, Situacao::autorizada, mensagemRecuperada()};
        }
        // Reached for inexistente and for deOutro: either no NFS-e exists for this DPS, or the one
        // that does declares another service. In both cases this note was not issued. The
        // rejection has a message but no code, since the API refused nothing.
        NotasCompanion c;
        c.status = qint64{NotaStatus::Rejeitada};
        c.motivoRejeicaoCodigo = std::optional<QString>();
        c.motivoRejeicaoMsg = std::optional<QString>(mensagemNaoChegou());
        c.updatedAt = m_clock->now();
        m_notas.atualizar(nota.id, c);
        return {nota.id, Situacao::naoEmitida, mensagemNaoChegou()};
    } catch (const std::exception& e) {
        m_logger.info(m_prefixo + S("nota #") + QString::number(nota.id) + S(" não conferida: ") +
                      DiagnosticoErro::texto(e));
        return {nota.id, Situacao::semResposta, mensagemSemResposta()};
    }
}

// Settles a cancellation whose answer was lost. If the API has the event, the note is cancelled
// with the reason kept in the pending event; if not, the pending event is refused and the note
// stays authorised. When the API cannot be asked, the event stays pending for another try.
DesfechoReconciliacao ReconciliacaoService::_reconciliarCancelamento(const Nota& nota)
{
    using Situacao = DesfechoReconciliacao::Situacao;
    const std::optional<NotaEvento> pendente = m_notas.eventoPendente(nota.id, TipoEvento::Cancelamento);
    try {
        if (const std::optional<QString> evento = consultarCancelamento(nota)) {
            registrarCancelamento(nota, *evento,
                                  pendente ? pendente->justificativa.value_or(QString()) : QString());
            return {nota.id, Situacao::cancelada, mensagemCancelamentoRecuperado()};
        }
        // Closing the pending event also takes the note out of reach of reconciliar, which looks
        // at an Autorizada note only while such an event is pending.
        if (pendente)
            m_notas.recusarEvento(pendente->id, QString(),
                                  S("O Sistema Nacional não registrou o cancelamento."));
        return {nota.id, Situacao::naoCancelada,
                S("O cancelamento não chegou ao Sistema Nacional; a nota continua autorizada.")};
    } catch (const std::exception& e) {
        m_logger.info(m_prefixo + S("cancelamento da nota #") + QString::number(nota.id) +
                      S(" não conferido: ") + DiagnosticoErro::texto(e));
        return {nota.id, Situacao::semResposta, mensagemCancelamentoSemResposta()};
    }
}

// Returns nothing when there is nothing to settle: the note is unknown, is being sent right now,
// or is in a state with no open question. Standard exceptions become semResposta, so one note's
// failure does not reach the caller.
std::optional<DesfechoReconciliacao> ReconciliacaoService::reconciliar(qint64 notaId)
{
    try {
        const std::optional<Nota> nota = m_notas.obterPorId(notaId);
        // A note still being sent may not have reached the API yet. Asking now could answer
        // inexistente and mark it Rejeitada while its DPS is on the way.
        if (!nota || notaEmEnvio(notaId))
            return std::nullopt;
        if (nota->status == NotaStatus::Enviando)
            return _reconciliarEmissao(*nota);
        if (nota->status == NotaStatus::Autorizada &&
            m_notas.eventoPendente(notaId, TipoEvento::Cancelamento))
            return _reconciliarCancelamento(*nota);
        return std::nullopt;
    } catch (const std::exception& e) {
        m_logger.info(m_prefixo + S("nota #") + QString::number(notaId) + S(" não conferida: ") +
                      DiagnosticoErro::texto(e));
        return DesfechoReconciliacao{notaId, DesfechoReconciliacao::Situacao::semResposta,
                                     mensagemSemResposta()};
    }
}

// Works through the pending notes one after another, blocking on the API for each. A failure to
// list them gives an empty result, the same as having none pending; the log tells the two apart.
QList<DesfechoReconciliacao> ReconciliacaoService::reconciliarPendentes()
{
    QList<DesfechoReconciliacao> desfechos;
    QList<Nota> pendentes;
    try {
        pendentes = m_notas.listarPendentesDeConfirmacao();
    } catch (const std::exception& e) {
        m_logger.info(m_prefixo + S("pendentes não listadas: ") + DiagnosticoErro::texto(e));
        return desfechos;
    }
    for (const Nota& nota : pendentes) {
        // Passes the id and not the listed copy, so reconciliar reads the current status. Notes
        // settled or taken up by an emission since the listing yield no outcome and are left out.
        if (std::optional<DesfechoReconciliacao> d = reconciliar(nota.id))
            desfechos << *d;
    }
    return desfechos;
}
