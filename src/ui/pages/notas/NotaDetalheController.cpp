/*
 * Loads one note and runs the detail screen's actions on it: cancel, replace, edit, delete and
 * export of its files. Work goes to ControllerTask with shared pointers and values captured
 * instead of this; the callbacks then update the observables (nota, tomador, identificacao, erro
 * and the busy flags) that the interface follows, or emit signals. carregar() is the centre: a
 * found note leads to reading its NFS-e document and to a check against the API, and actions that
 * changed the stored note call carregar() again. It also empties erro, so a message must be set
 * after it, not before.
 */
#include "ui/pages/notas/NotaDetalheController.h"

#include "core/async/ControllerTask.h"
#include "core/errors/BaseException.h"
#include "core/formatters/DataFormatter.h"
#include "core/formatters/DocumentoFormatter.h"
#include "core/formatters/MoedaFormatter.h"
#include "core/logging/AppLogger.h"
#include "data/db/CodeSets.h"
#include "data/repositories/NotaRepo.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/log/LogService.h"
#include "services/workflows/CancelamentoService.h"
#include "services/workflows/ReconciliacaoService.h"
#include "ui/mixins/TextoDoErro.h"

#include <QFile>

namespace {

// The first text stands for a fact the note never recorded, the second for a figure that is
// missing.
const QString kNaoRegistrado = QStringLiteral("Não registrado nesta nota");
const QString kNaoDisponivel = QStringLiteral("Não disponível");

// "ClassName: mensagem" for the program's exceptions, what() for the rest.
QString formaTextual(std::exception_ptr erro)
{
    // Rethrowing is how the type inside an exception_ptr is recovered. The specific handler has to
    // stay ahead of the general ones, or the class name could be lost.
    try {
        std::rethrow_exception(erro);
    } catch (const BaseException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("erro desconhecido");
    }
}

void registrarFalha(const QString& operacao, std::exception_ptr erro)
{
    GetAppLogger::instance().error(
        QStringLiteral("[NotaDetalheController] ") + operacao + QStringLiteral(" falhou"), textoDoErro(erro));
}

QString dinheiro(const std::optional<qint64>& centavos)
{
    // Only a missing amount gives the text; zero is a real value and is formatted as money.
    return centavos ? MoedaFormatter::format(*centavos) : kNaoDisponivel;
}

// Carries the worker's result to the callback: the file, if there is one, and whether it was drawn
// again, in which case the note must be reloaded.
struct PdfPronto
{
    std::optional<QString> arquivo;
    bool regenerado = false;
};

} // namespace

NotaDetalheController::NotaDetalheController(std::shared_ptr<NotaRepo> notaRepo,
                                             std::shared_ptr<CancelamentoService> cancelamento,
                                             std::shared_ptr<NotaArquivoService> arquivos,
                                             std::shared_ptr<LogService> log, qint64 notaId, QObject* parent)
    : QObject(parent), m_notaRepo(std::move(notaRepo)), m_cancelamento(std::move(cancelamento)),
      m_arquivos(std::move(arquivos)), m_log(std::move(log)), m_notaId(notaId)
{
}

NotaDetalheController::~NotaDetalheController() = default;

QString NotaDetalheController::statusLabel() const
{
    return nota.get() ? NotaStatus::nome(nota.get()->status) : QString();
}

// This question and the two below look only at the loaded note's status and answer false while no
// note is loaded: an authorised note can be cancelled, a cancelled one replaced, a draft or a
// rejected one edited.
bool NotaDetalheController::podeCancelar() const
{
    return nota.get() && nota.get()->status == NotaStatus::Autorizada;
}

bool NotaDetalheController::podeSubstituir() const
{
    return nota.get() && nota.get()->status == NotaStatus::Cancelada;
}

bool NotaDetalheController::podeEditar() const
{
    return nota.get() &&
           (nota.get()->status == NotaStatus::Rascunho || nota.get()->status == NotaStatus::Rejeitada);
}

// Tells for which statuses linhasDaNota() shows the tax figures as settled and not as a preview.
bool NotaDetalheController::notaFinal(qint64 status)
{
    return status == NotaStatus::Autorizada || status == NotaStatus::Cancelada ||
           status == NotaStatus::Substituida;
}

QList<LinhaDoCard> NotaDetalheController::linhasDaNota(const Nota& n, const NfseIdentificacao& identificacao)
{
    QList<LinhaDoCard> linhas{
        {QStringLiteral("Competência"), n.competencia},
        {QStringLiteral("Valor"), MoedaFormatter::format(n.valorCentavos)},
        {QStringLiteral("Descrição"), n.descricaoServico},
        {QStringLiteral("Código NBS"), n.codigoNbs},
        {QStringLiteral("Local da prestação (IBGE)"),
         n.codigoMunicipioIbgePrestacao.value_or(kNaoRegistrado)},
    };
    const QString retencao = QStringLiteral("Retenção de ISS");
    // issRetido has three states: absent means the note does not say, false gives the short form
    // with the net amount, and true gives the full breakdown.
    if (!n.issRetido) {
        linhas.append({retencao, kNaoRegistrado});
    } else if (!*n.issRetido) {
        linhas.append({retencao, QStringLiteral("ISS não retido")});
        // With nothing withheld the net amount equals the gross one, so the gross amount fills in
        // when no net value was stored.
        linhas.append({QStringLiteral("Valor líquido"),
                       MoedaFormatter::format(n.valorLiquidoCentavos.value_or(n.valorCentavos))});
    } else {
        const bool final = notaFinal(n.status);
        // Before the national system answers, the figures are this
        // program's own computation.
        const QString sufixo = final ? QString() : QStringLiteral(" (prévia)");
        // A note in Enviando shows "Retenção solicitada" and "Base do ISS (prévia)"; once it is
        // Autorizada the rows read "Retido pelo tomador" and "Base do ISS".
        linhas.append({retencao, final ? QStringLiteral("Retido pelo tomador")
                                       : QStringLiteral("Retenção solicitada")});
        linhas.append({QStringLiteral("Base do ISS") + sufixo, dinheiro(n.baseIssCentavos)});
        // The rate goes through the money formatter without its symbol, so its integer is read at
        // the same scale as centavos. The QString(...) gives both branches of the conditional one
        // type even where + yields a string builder.
        linhas.append({QStringLiteral("Alíquota do ISS") + sufixo,
                       n.aliquotaIssEscalada
                           ? QString(MoedaFormatter::formatSemSimbolo(*n.aliquotaIssEscalada) + QLatin1Char('%'))
                           : kNaoDisponivel});
        linhas.append({QStringLiteral("ISS retido") + sufixo, dinheiro(n.issRetidoCentavos)});
        linhas.append({QStringLiteral("Valor líquido") + sufixo, dinheiro(n.valorLiquidoCentavos)});
    }
    if (n.chaveAcesso)
        linhas.append({QStringLiteral("Chave de acesso"), *n.chaveAcesso});
    // The number the client will quote: the API sends it only inside the NFS-e.
    if (identificacao.numeroNfse)
        linhas.append({QStringLiteral("Número da NFS-e"), *identificacao.numeroNfse});
    if (n.emitidaEm)
        linhas.append({QStringLiteral("Emitida em"), DataFormatter::formatDate(n.emitidaEm)});
    if (identificacao.dhProc)
        linhas.append({QStringLiteral("Processada em"),
                       identificacao.dhProc->toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))});
    if (n.observacoes)
        linhas.append({QStringLiteral("Observações"), *n.observacoes});
    return linhas;
}

QList<LinhaDoCard> NotaDetalheController::linhasDoTomador(const Tomadore& t)
{
    // Street "Rua A", number "10" and complement "Sala 2" give "Rua A, 10 - Sala 2"; a missing or
    // empty complement leaves no trailing dash.
    QString endereco = t.logradouro + QStringLiteral(", ") + t.numero;
    if (t.complemento && !t.complemento->isEmpty())
        endereco += QStringLiteral(" - ") + *t.complemento;
    QList<LinhaDoCard> linhas{
        {QStringLiteral("Nome/Razão social"), t.nomeRazaoSocial},
        {t.tipoDocumento == TipoDocumento::Cpf ? QStringLiteral("CPF") : QStringLiteral("CNPJ"),
         DocumentoFormatter::format(t.documento)},
        {QStringLiteral("Endereço"), endereco},
        {QStringLiteral("Bairro"), t.bairro},
        {QStringLiteral("Município/UF"), t.codigoMunicipioIbge + QStringLiteral(" - ") + t.uf},
        {QStringLiteral("CEP"), t.cep},
    };
    if (t.email)
        linhas.append({QStringLiteral("E-mail"), *t.email});
    return linhas;
}

void NotaDetalheController::carregar()
{
    // Each load takes the next number, and an answer is used only if its number is still the
    // latest. If loads 1 and 2 overlap, the answer of 1 is dropped whenever it arrives, result or
    // failure, and carregando stays true until 2 finishes.
    const quint64 geracao = ++m_geracao;
    carregando.set(true);
    erro.set({});
    ControllerTask::run(
        this, [repo = m_notaRepo, id = m_notaId] { return repo->obterPorIdComTomador(id); },
        [this, geracao](std::optional<NotaDetalhe> detalhe) {
            if (geracao != m_geracao)
                return;
            // A note that does not exist is not an error: nota and tomador become empty and erro
            // stays empty. The data is set before carregando drops, so whoever reacts to the end
            // of loading already finds it.
            nota.set(detalhe ? std::optional<Nota>(detalhe->nota) : std::nullopt);
            tomador.set(detalhe ? detalhe->tomador : std::nullopt);
            carregando.set(false);
            if (detalhe) {
                _lerIdentificacao(detalhe->nota);
                _conferir(detalhe->nota);
            }
        },
        [this, geracao](std::exception_ptr e) {
            if (geracao != m_geracao)
                return;
            registrarFalha(QStringLiteral("carregar"), e);
            erro.set(textoDoErro(e));
            carregando.set(false);
        });
}

void NotaDetalheController::conferirCom(std::shared_ptr<ReconciliacaoService> reconciliacao)
{
    m_reconciliacao = std::move(reconciliacao);
}

void NotaDetalheController::_conferir(const Nota& n)
{
    // Once per opening: a note the API could not be asked about stays
    // Enviando and is asked about again the next time it opens.
    if (!m_reconciliacao || m_conferida ||
        (n.status != NotaStatus::Enviando && n.status != NotaStatus::Autorizada))
        return;
    // Marked before the task starts, because the check ends in carregar(), which comes back here;
    // without the flag an authorised note would be checked and reloaded without end.
    m_conferida = true;
    ControllerTask::runBloqueante(
        this, [r = m_reconciliacao, id = n.id] { return r->reconciliar(id); },
        [this](std::optional<DesfechoReconciliacao> desfecho) {
            if (!desfecho)
                return;
            // The message is emitted for every outcome received, but the note is read again only
            // when the API answered. No outcome at all means neither message nor reload.
            Q_EMIT conferida(desfecho->mensagem);
            if (desfecho->situacao != DesfechoReconciliacao::Situacao::semResposta)
                carregar();
        },
        [](std::exception_ptr e) { registrarFalha(QStringLiteral("conferir a nota"), e); });
}

void NotaDetalheController::_lerIdentificacao(const Nota& n)
{
    if (!n.chaveAcesso) {
        // Without an access key there is no document to read, and the values of an earlier load
        // must not linger.
        identificacao.set({});
        return;
    }
    // A file read: the blocking pool. A missing or unreadable document only
    // leaves the two rows out.
    ControllerTask::runBloqueante(
        this,
        [arquivos = m_arquivos, id = n.id, caminho = n.xmlNfsePath]() -> NfseIdentificacao {
            // The worker gets the id and the stored path by value, so it never touches the
            // observables. Every early return gives an empty identification, for which
            // linhasDaNota() adds no rows.
            const auto arquivo = arquivos->arquivoDaNota(id, NotaArquivoService::nomeNfse(), caminho);
            if (!arquivo)
                return {};
            QFile f(*arquivo);
            if (!f.open(QIODevice::ReadOnly))
                return {};
            return NfseXmlParser().extrairIdentificacao(QString::fromUtf8(f.readAll()));
        },
        [this](NfseIdentificacao lida) { identificacao.set(std::move(lida)); },
        [](std::exception_ptr e) { registrarFalha(QStringLiteral("ler a NFS-e"), e); });
}

void NotaDetalheController::cancelar(const QString& motivo, Resposta resposta)
{
    // The callback is optional; this wrapper spares each path below the test for an empty one.
    auto responder = [resposta](bool ok) {
        if (resposta)
            resposta(ok);
    };
    if (motivo.isEmpty()) {
        erro.set(QStringLiteral("Informe o motivo do cancelamento."));
        responder(false);
        return;
    }
    // A second call while one is under way is dropped without an answer of its own; only the first
    // caller is answered.
    if (cancelando.get())
        return;
    cancelando.set(true);
    erro.set({});
    // The workflow judges the reason's length and characters, untrimmed.
    ControllerTask::runBloqueante(
        this, [servico = m_cancelamento, motivo, id = m_notaId] { return servico->cancelar(motivo, id); },
        [this, responder](CancelamentoResult resultado) {
            // The busy flag falls before the answer is given, so the button is usable again if the
            // dialog stays open. On success the reload starts first, which also empties erro; on
            // failure the messages, one per line, are in place before the caller hears false.
            cancelando.set(false);
            if (resultado.sucesso) {
                carregar();
                responder(true);
            } else {
                erro.set(resultado.mensagens.join(QLatin1Char('\n')));
                responder(false);
            }
        },
        [this, responder](std::exception_ptr e) {
            registrarFalha(QStringLiteral("cancelar"), e);
            cancelando.set(false);
            // A refusal by the workflow comes as a result with messages; only an exception gets
            // here, and its text includes the class name for the program's own types.
            erro.set(QStringLiteral("Erro inesperado: ") + formaTextual(e));
            responder(false);
        });
}

// Runs the replacement in the background, one at a time, and announces the new note's id by
// signal; this controller stays on the old note.
void NotaDetalheController::substituir()
{
    if (substituindo.get())
        return;
    substituindo.set(true);
    ControllerTask::runBloqueante(
        this, [servico = m_cancelamento, id = m_notaId] { return servico->substituir(id); },
        [this](std::optional<qint64> novaId) {
            substituindo.set(false);
            // No new note: the workflow logged why; the screen stays as it is.
            if (novaId)
                Q_EMIT substituida(*novaId);
        },
        [this](std::exception_ptr e) {
            registrarFalha(QStringLiteral("substituir"), e);
            substituindo.set(false);
            erro.set(textoDoErro(e));
        });
}

void NotaDetalheController::editar()
{
    Q_EMIT edicaoPedida(m_notaId);
}

void NotaDetalheController::excluir(Resposta resposta)
{
    // A loaded note is required because the log text below quotes its status.
    const auto atual = nota.get();
    if (!atual || excluindo.get())
        return;
    excluindo.set(true);
    // Composed before the task starts, while the note can still be read; the worker receives a
    // finished text, such as one starting with "Nota #12 excluída".
    const QString registro = QStringLiteral("Nota #") + QString::number(m_notaId) +
                             QStringLiteral(" excluída (status ") + NotaStatus::nome(atual->status) +
                             QStringLiteral(").");
    ControllerTask::runBloqueante(
        this,
        [repo = m_notaRepo, arquivos = m_arquivos, log = m_log, id = m_notaId, registro] {
            // The order matters: if the repository refuses, the exception skips the next two
            // steps, so the files are kept and no removal is logged.
            repo->excluir(id);
            arquivos->excluirArquivosNota(id);
            log->registrarEmissao(registro);
        },
        [this, resposta] {
            excluindo.set(false);
            // The caller is answered before the signal goes out, so the dialog is told to close
            // before the screen reacts to the missing note.
            if (resposta)
                resposta(true);
            Q_EMIT excluida();
        },
        [this, resposta](std::exception_ptr e) {
            registrarFalha(QStringLiteral("excluir"), e);
            excluindo.set(false);
            erro.set(textoDoErro(e));
            if (resposta)
                resposta(false);
        });
}

void NotaDetalheController::baixarXml()
{
    const auto atual = nota.get();
    // The other file's copy may be under way: each button is busy on its own.
    if (!atual || arquivoOcupado.get() == arquivoXml)
        return;
    // One observable serves both files and holds the name of the file in progress, so starting the
    // other download replaces the mark.
    arquivoOcupado.set(arquivoXml);
    ControllerTask::runBloqueante(
        this,
        [arquivos = m_arquivos, id = m_notaId, caminho = atual->xmlNfsePath] {
            return arquivos->arquivoDaNota(id, NotaArquivoService::nomeNfse(), caminho);
        },
        [this](std::optional<QString> arquivo) {
            _exportar(arquivo, arquivoXml, QStringLiteral("XML da nota indisponível."));
        },
        [this](std::exception_ptr e) {
            registrarFalha(QStringLiteral("baixarXml"), e);
            arquivoOcupado.set({});
            erro.set(textoDoErro(e));
        });
}

void NotaDetalheController::baixarPdf()
{
    const auto atual = nota.get();
    if (!atual || arquivoOcupado.get() == arquivoPdf)
        return;
    arquivoOcupado.set(arquivoPdf);
    ControllerTask::runBloqueante(
        this,
        [arquivos = m_arquivos, repo = m_notaRepo, id = m_notaId, caminho = atual->danfsePdfPath,
         chave = atual->chaveAcesso] {
            // The stored PDF is preferred. Drawing a new one needs the access key, so a note
            // without a key and without a file ends with no file and the message below.
            PdfPronto pronto{arquivos->arquivoDaNota(id, NotaArquivoService::nomeDanfse(), caminho)};
            if (!pronto.arquivo && chave) {
                // Drawn again from the stored NFS-e, and remembered on the note.
                if (const auto novo = arquivos->baixarEPersistirDanfse(*chave, id)) {
                    // The new path is saved on the note so that the next download finds it, then
                    // resolved to the file that will be exported.
                    repo->atualizarPaths(id, *novo);
                    pronto.regenerado = true;
                    pronto.arquivo = arquivos->arquivo(*novo);
                }
            }
            return pronto;
        },
        [this](PdfPronto pronto) {
            // The reload picks up the path just saved. It comes before _exportar() because it
            // empties erro, which would wipe the message set there when no file was found.
            if (pronto.regenerado)
                carregar();
            _exportar(pronto.arquivo, arquivoPdf,
                      QStringLiteral("DANFSE indisponível. Tente novamente em instantes."));
        },
        [this](std::exception_ptr e) {
            registrarFalha(QStringLiteral("baixarPdf"), e);
            arquivoOcupado.set({});
            erro.set(textoDoErro(e));
        });
}

// Common end of both downloads, called back from the worker with the file found. With none it
// frees the button and shows the given message; otherwise it starts the copy, passing the client's
// document and the issue date when they are loaded.
void NotaDetalheController::_exportar(const std::optional<QString>& arquivo, const QString& qual,
                                      const QString& mensagemSemArquivo)
{
    if (!arquivo) {
        arquivoOcupado.set({});
        erro.set(mensagemSemArquivo);
        return;
    }
    const auto cliente = tomador.get();
    const auto atual = nota.get();
    m_arquivos->exportar(
        *arquivo, cliente ? std::optional<QString>(cliente->documento) : std::nullopt,
        atual ? atual->emitidaEm : std::nullopt, this,
        [this, qual](std::optional<QString>) {
            // Clears only its own mark: if the PDF was started while the XML was still being
            // copied, the value is now the PDF's and has to stay until that copy ends.
            if (arquivoOcupado.get() == qual)
                arquivoOcupado.set({});
        },
        [this, qual](std::exception_ptr e) {
            registrarFalha(QStringLiteral("exportar"), e);
            if (arquivoOcupado.get() == qual)
                arquivoOcupado.set({});
            erro.set(textoDoErro(e));
        });
}
