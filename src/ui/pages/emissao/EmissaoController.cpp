/*
 * Keeps the emission form in observables and turns them into an emission or an export. The active
 * company's watch feeds the form's context: a change of company clears the form and reloads the
 * client and service lists. An emission checks the fields on the UI thread, copies them into an
 * input and hands it to the workflow on the blocking pool; the answer comes back to the
 * observables. Exports start from the id that a successful emission stored. Two observables,
 * emitindo and baixando, double as locks, so each path that ends an operation has to reset its
 * own, and m_geracao marks note loads made stale by a clearing.
 */
#include "ui/pages/emissao/EmissaoController.h"

#include "core/async/ControllerTask.h"
#include "core/errors/DiagnosticoErro.h"
#include "data/db/WatchedQuery.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/workflows/EmissaoDados.h"
#include "services/workflows/EmissaoService.h"
#include "ui/mixins/TextoDoErro.h"

namespace {

const QString kLog = QStringLiteral("[EmissaoCtrl] ");

// Reads the literal as UTF-8, which the accented messages need.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// The client and service repositories go straight to the selection controllers, which are children
// of this object and are deleted with it. A null clock falls back to the system one.
EmissaoController::EmissaoController(
    std::shared_ptr<EmissaoService> emissaoService, std::shared_ptr<EmpresaRepo> empresaRepo,
    std::shared_ptr<NotaArquivoService> arquivos, std::shared_ptr<NotaRepo> notaRepo,
    std::shared_ptr<ServicoRepo> servicoRepo, std::shared_ptr<TomadorRepo> tomadorRepo,
    std::shared_ptr<const Clock> clock, const AppLogger& logger, QObject* parent)
    : QObject(parent), m_emissaoService(std::move(emissaoService)), m_empresaRepo(std::move(empresaRepo)),
      m_arquivos(std::move(arquivos)), m_notaRepo(std::move(notaRepo)),
      m_clock(clock ? std::move(clock) : Clock::system()), m_logger(logger),
      m_tomadores(new TomadorSelectionController(std::move(tomadorRepo), this)),
      m_servicos(new ServicoSelectionController(std::move(servicoRepo), this))
{
    competencia.set(m_clock->now().toString(QStringLiteral("yyyy-MM")));
}

EmissaoController::~EmissaoController()
{
    // The watch goes first, while the observables its callback writes to still exist.
    onClose();
}

void EmissaoController::onInit(std::optional<qint64> notaParaEditar)
{
    // Drops an earlier watch, so calling onInit again leaves a single one running.
    onClose();
    m_observarAtiva = m_empresaRepo->observarAtiva(
        [this](const std::optional<Empresa>& empresa) { _empresaAtiva(empresa); }, this,
        [this](std::exception_ptr e) {
            m_logger.error(kLog + QStringLiteral("erro ao observar a empresa ativa"),
                           DiagnosticoErro::texto(e));
        });
    competencia.set(m_clock->now().toString(QStringLiteral("yyyy-MM")));
    if (notaParaEditar)
        _carregarNotaParaEdicao(*notaParaEditar);
}

void EmissaoController::onClose()
{
    // The QPointer is null if the watch has already been destroyed, and deleting null does
    // nothing. m_empresaId is kept, so reopening for the same company does not clear the form.
    delete m_observarAtiva.data();
    m_observarAtiva = nullptr;
}

void EmissaoController::_empresaAtiva(const std::optional<Empresa>& empresa)
{
    // Set before the early return below: the same company may have changed its tax option, and
    // podeReterIss reads it.
    opcaoSimplesNacional.set(empresa ? empresa->opcaoSimplesNacional : 0);
    const std::optional<qint64> id = empresa ? std::optional<qint64>(empresa->id) : std::nullopt;
    // The watch delivers after every write of the companies' table, the
    // emission's own included (it records what the municipality demands):
    // only another company empties the form and reloads the lists.
    if (m_empresaId && *m_empresaId == id)
        return;
    // The outer optional tells "nothing delivered yet" from "no active company". First delivery,
    // company 7: no clearing, so a note being loaded by onInit survives, and the lists load.
    // Company 7 again: returns above. Then company 9, or none: the form is cleared and the lists
    // reload.
    if (m_empresaId)
        limpar();
    m_empresaId = id;
    m_tomadores->definirEmpresa(id);
    m_servicos->definirEmpresa(id);
    m_tomadores->carregar();
    m_servicos->carregar();
}

void EmissaoController::_carregarNotaParaEdicao(qint64 id)
{
    // Taken before the load starts, to be compared when the answer arrives.
    const quint64 geracao = m_geracao;
    ControllerTask::run(
        this, [notaRepo = m_notaRepo, id] { return notaRepo->obterPorId(id); },
        [this, geracao](std::optional<Nota> nota) {
            // The form was cleared while the note was being read; filling it now would bring back
            // data that no longer belongs there.
            if (geracao != m_geracao)
                return;
            if (!nota) {
                erro.set(S("Nota não encontrada para edição."));
                return;
            }
            // From here on emitir passes this id along, so the workflow knows which note the
            // attempt is for.
            notaId.set(nota->id);
            m_tomadores->carregarNomePorId(nota->tomadorId);
            competencia.set(nota->competencia);
            codigoNbs.set(nota->codigoNbs);
            codigoTribIss.set(nota->codigoTribIss);
            valorCentavos.set(nota->valorCentavos);
            descricao.set(nota->descricaoServico);
            observacoes.set(nota->observacoes.value_or(QString()));
            localPrestacao.set(nota->codigoMunicipioIbgePrestacao.value_or(QString()));
            issRetido.set(nota->issRetido.value_or(false));
            aliquotaIssEscalada.set(nota->aliquotaIssEscalada
                                        ? std::optional<int>(static_cast<int>(*nota->aliquotaIssEscalada))
                                        : std::nullopt);
            aliquotaIssTexto.set(formatarAliquota(nota->aliquotaIssEscalada));
            // Emitted after all the fields are set, so a listener that rereads the form sees the
            // whole note.
            Q_EMIT formularioRecarregado();
        },
        [this, geracao](std::exception_ptr e) {
            m_logger.error(kLog + QStringLiteral("erro ao carregar nota para edição"),
                           DiagnosticoErro::texto(e));
            // A stale failure is still logged, but not shown on a form that has moved on.
            if (geracao == m_geracao)
                erro.set(textoDoErro(e));
        });
}

bool EmissaoController::aliquotaIssValida() const
{
    const auto& taxa = aliquotaIssEscalada.get();
    // Both limits are included: 180 and 500 pass, 179 and 501 do not. A missing rate is not valid.
    return taxa && *taxa >= aliquotaMinimaRetencao && *taxa <= aliquotaMaximaRetencao;
}

QString EmissaoController::aliquotaIssMinTexto()
{
    return formatarAliquota(aliquotaMinimaRetencao) + QStringLiteral("%");
}

std::optional<IssRetentionPreview> EmissaoController::previaIss() const
{
    // An empty result has several causes: retention off, a missing or out-of-range rate, or
    // figures the calculator rejects. emitir tells them apart to choose its message.
    if (!issRetido.get() || !aliquotaIssValida())
        return std::nullopt;
    try {
        return IssRetentionCalculator::calcular(*aliquotaIssEscalada.get(), valorCentavos.get(),
                                                valorCentavos.get());
    } catch (const std::exception&) {
        // No value yet, or one the retention cannot apply to: no preview.
        return std::nullopt;
    }
}

std::optional<QString> EmissaoController::validarAliquota() const
{
    // Judges the rate alone; a rate that is fine but does not suit the note's value is caught in
    // emitir.
    if (!issRetido.get() || aliquotaIssValida())
        return std::nullopt;
    return S("Informe uma alíquota entre ") + aliquotaIssMinTexto() +
           S(" e 5,00%, com até duas casas decimais.");
}

QString EmissaoController::formatarAliquota(const std::optional<qint64>& escalada)
{
    if (!escalada)
        return {};
    // The remainder is padded to two digits: 205 gives 2 and 5, written "2,05" and not "2,5".
    return QString::number(*escalada / 100) + QLatin1Char(',') +
           QStringLiteral("%1").arg(*escalada % 100, 2, 10, QLatin1Char('0'));
}

void EmissaoController::selecionarServico(const Servico& servico)
{
    // The selection controller gets the current description and three setters, so it decides what
    // to fill in while the form's state stays here.
    m_servicos->selecionar(
        servico, descricao.get(),
        [this](const QString& nbs, const QString& tribIss) {
            codigoNbs.set(nbs);
            codigoTribIss.set(tribIss);
        },
        [this](const QString& texto) { descricao.set(texto); },
        [this](qint64 centavos) { valorCentavos.set(centavos); });
}

void EmissaoController::alterarRetencaoIss(bool valor)
{
    // Switching on leaves the rate as it is; with none entered, validarAliquota reports it until
    // one is typed.
    issRetido.set(valor);
    if (!valor) {
        aliquotaIssEscalada.set(std::nullopt);
        aliquotaIssTexto.set({});
    }
}

void EmissaoController::atualizarAliquotaIss(const QString& texto)
{
    // The text is kept as typed even when it cannot be parsed, so the field is not rewritten under
    // the user. Only the parsed rate becomes empty, and its range is judged later by
    // aliquotaIssValida.
    aliquotaIssTexto.set(texto);
    try {
        aliquotaIssEscalada.set(IssRetentionCalculator::parseAliquotaEscalada(texto));
    } catch (const std::exception&) {
        aliquotaIssEscalada.set(std::nullopt);
    }
}

// Common way out for the checks in emitir. It must release emitindo, which is raised before the
// checks start. An empty log text writes no log line.
void EmissaoController::_falhar(const QString& log, const QString& mensagem)
{
    if (!log.isEmpty())
        m_logger.info(kLog + log);
    erro.set(mensagem);
    emitindo.set(false);
}

void EmissaoController::emitir()
{
    // Test and set need no lock, since both happen on the UI thread.
    if (emitindo.get()) {
        m_logger.info(kLog + S("emitir ignorado: já emitindo (double-submit guard)"));
        return;
    }
    emitindo.set(true);
    m_logger.info(kLog + S("emitir iniciado"));

    // The checks run in order and stop at the first failure, so the user sees one message at a
    // time.
    const std::optional<qint64> tomadorId = m_tomadores->tomadorId.get();
    if (!tomadorId)
        return _falhar(S("validação falhou: sem tomador"), S("Selecione um tomador."));
    if (competencia.get().isEmpty())
        return _falhar(S("validação falhou: sem competência"), S("Informe a competência."));
    // The value is in cents, so the smallest accepted is 1, that is 0,01.
    if (valorCentavos.get() < 1)
        return _falhar(S("validação falhou: valor <= 0"), S("Informe um valor válido."));
    if (!m_servicos->servicoId.get() || codigoNbs.get().isEmpty())
        return _falhar(S("validação falhou: sem serviço selecionado"), S("Selecione um serviço."));
    if (issRetido.get()) {
        // With the value already known to be positive, a missing preview is narrowed down step by
        // step. No parsed rate: ask for one. A rate within limits, such as 250: the calculator
        // refused the figures, so the withheld amount is blamed. Otherwise, as with 120, the rate
        // is out of range.
        if (!previaIss()) {
            if (!aliquotaIssEscalada.get())
                return _falhar({}, S("Informe uma alíquota de ISS para a retenção."));
            if (aliquotaIssValida())
                return _falhar({}, S("O ISS retido não pode exceder o valor bruto da nota."));
            return _falhar({}, S("Informe uma alíquota de ISS entre ") + aliquotaIssMinTexto() +
                                   S(" e 5,00% para retenção."));
        }
        // Reached only with a workable rate and value, so those problems are reported before the
        // company's tax option.
        if (!podeReterIss())
            return _falhar({}, S("Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional."));
    }

    m_logger.info(kLog + S("dados: tomadorId=") + QString::number(*tomadorId) + S(", competencia=") +
                  competencia.get() + S(", nbs=") + codigoNbs.get() + S(", tribIss=") + codigoTribIss.get() +
                  S(", valor=") + QString::number(valorCentavos.get()) + S(", descricao=") + descricao.get());
    // An earlier error and success are withdrawn only once the checks have passed and a new
    // attempt really starts.
    erro.set({});
    emitida.set(false);

    // A copy taken on the UI thread: the worker does not touch the observables, and edits made
    // while it runs do not alter the emission.
    EmissaoInput input;
    input.tomadorId = *tomadorId;
    input.competencia = competencia.get();
    input.codigoNbs = codigoNbs.get();
    input.codigoTribIss = codigoTribIss.get();
    input.valorCentavos = valorCentavos.get();
    input.descricaoServico = descricao.get();
    // Notes made only of spaces are left out; other text goes as typed, untrimmed.
    if (!observacoes.get().trimmed().isEmpty())
        input.observacoes = observacoes.get();
    input.codigoMunicipioIbgePrestacao = localPrestacao.get();
    input.issRetido = issRetido.get();
    // atualizarAliquotaIss can set a rate whatever the switch says, so the rate is passed only
    // when retention is on.
    if (issRetido.get())
        input.aliquotaIssEscalada = aliquotaIssEscalada.get();
    input.notaId = notaId.get();

    // The workflow waits on the national API: the blocking pool. It holds
    // the service (and through it every collaborator) until it ends, so the
    // note is left consistent even when the screen has gone meanwhile.
    ControllerTask::runBloqueante(
        this, [servico = m_emissaoService, input] { return servico->emitir(input); },
        [this](EmissaoOutput saida) {
            m_logger.info(kLog + S("resultado: sucesso=") + (saida.sucesso ? S("true") : S("false")) +
                          S(", notaId=") + (saida.notaId ? QString::number(*saida.notaId) : S("null")) +
                          S(", chave=") + saida.chaveAcesso.value_or(S("null")) + S(", erros=[") +
                          saida.erros.join(S(", ")) + QLatin1Char(']'));
            // A refusal arrives here as a normal answer with its list of errors, one per line on
            // screen; exceptions take the other callback.
            if (saida.sucesso) {
                emitida.set(true);
                notaIdEmitida.set(saida.notaId);
                chaveAcesso.set(saida.chaveAcesso.value_or(QString()));
            } else {
                erro.set(saida.erros.join(QLatin1Char('\n')));
            }
            // Released last, so whoever reacts to the end of the emission finds its result already
            // in place.
            emitindo.set(false);
        },
        [this](std::exception_ptr e) {
            m_logger.error(kLog + S("erro ao emitir: ") + DiagnosticoErro::texto(e), std::nullopt,
                           DiagnosticoErro::pilha());
            erro.set(textoDoErro(e));
            emitindo.set(false);
        });
}

void EmissaoController::limpar()
{
    // Makes pending note loads stale before the fields are emptied: a load started at 4 finds 5 on
    // its return and is dropped.
    ++m_geracao;
    notaId.set(std::nullopt);
    notaIdEmitida.set(std::nullopt);
    m_tomadores->limpar();
    m_servicos->limpar();
    // The month in competencia is not reset, so it carries over to the next note.
    codigoNbs.set({});
    codigoTribIss.set({});
    descricao.set({});
    observacoes.set({});
    localPrestacao.set({});
    aliquotaIssTexto.set({});
    erro.set({});
    chaveAcesso.set({});
    valorCentavos.set(0);
    issRetido.set(false);
    emitida.set(false);
    aliquotaIssEscalada.set(std::nullopt);
    Q_EMIT formularioRecarregado();
}

void EmissaoController::baixarXml()
{
    _comProgresso(exportandoXml, false);
}

void EmissaoController::baixarPdf()
{
    _comProgresso(exportandoPdf, true);
}

void EmissaoController::_comProgresso(const QString& tipo, bool pdf)
{
    // Exports refer to the note last issued, not to the one loaded for editing.
    const std::optional<qint64> id = notaIdEmitida.get();
    // One export at a time, of either kind: a PDF request is ignored while the XML is still being
    // saved.
    if (!id || !baixando.get().isEmpty())
        return;
    baixando.set(tipo);
    erro.set({});

    // Carries the worker's findings back to the UI thread, keeping a missing note apart from a
    // note whose file is missing.
    struct Preparado
    {
        bool encontrada = false;
        std::optional<QString> arquivo;
        std::optional<QString> documento;
        std::optional<QDateTime> emitidaEm;
    };
    // File lookups and a DANFSe drawn anew: the blocking pool.
    auto preparar = [notaRepo = m_notaRepo, arquivos = m_arquivos, id = *id, pdf] {
        // Runs on a pool thread, so it uses only its captured copies and reports through the
        // returned value.
        Preparado p;
        const std::optional<NotaDetalhe> detalhe = notaRepo->obterPorIdComTomador(id);
        if (!detalhe)
            return p;
        const Nota& nota = detalhe->nota;
        p.encontrada = true;
        if (detalhe->tomador)
            p.documento = detalhe->tomador->documento;
        p.emitidaEm = nota.emitidaEm;
        if (!pdf) {
            // The XML can only come from what is stored; there is no fallback as there is for the
            // PDF.
            p.arquivo = arquivos->arquivoDaNota(id, NotaArquivoService::nomeNfse(), nota.xmlNfsePath);
            return p;
        }
        p.arquivo = arquivos->arquivoDaNota(id, NotaArquivoService::nomeDanfse(), nota.danfsePdfPath);
        // Only when no stored PDF is found, and only for a note with an access key, which the new
        // DANFSe is requested by.
        if (!p.arquivo && nota.chaveAcesso) {
            if (const auto novo = arquivos->baixarEPersistirDanfse(*nota.chaveAcesso, id)) {
                // The new path is recorded on the note, so a later export can start from the
                // stored copy.
                notaRepo->atualizarPaths(id, novo);
                p.arquivo = arquivos->arquivo(novo);
            }
        }
        return p;
    };
    ControllerTask::runBloqueante(
        this, std::move(preparar),
        [this, pdf](Preparado p) {
            // This and the later exits must empty baixando, or both exports would stay blocked.
            if (!p.encontrada) {
                baixando.set({});
                return;
            }
            if (!p.arquivo) {
                erro.set(pdf ? S("DANFSE indisponível. Tente novamente em instantes.")
                             : S("XML da nota indisponível."));
                baixando.set({});
                return;
            }
            // Starts the save panel and returns; baixando stays set until one of the callbacks
            // runs. The first ignores its argument, so any answer that is not a failure ends the
            // export the same way.
            m_arquivos->exportar(
                *p.arquivo, p.documento, p.emitidaEm, this,
                [this](std::optional<QString>) { baixando.set({}); },
                [this](std::exception_ptr e) {
                    m_logger.error(kLog + S("erro ao exportar"), DiagnosticoErro::texto(e));
                    erro.set(textoDoErro(e));
                    baixando.set({});
                });
        },
        [this](std::exception_ptr e) {
            // Failures while preparing, such as a database error, end here; those from the save
            // step have the callback above.
            m_logger.error(kLog + S("erro ao exportar"), DiagnosticoErro::texto(e));
            erro.set(textoDoErro(e));
            baixando.set({});
        });
}
