/*
 * Keeps the notes list of the active company, read page by page off the UI thread. A change of
 * company, environment or search ends in _carregar, which turns the current state into a filter,
 * reads the rows and publishes them through notas; carregarPagina continues from the last row and
 * hands its rows to a callback. Both share m_geracao, which drops results overtaken by a newer
 * load. Rows still Enviando are checked with the reconciliation service, and a finding that
 * changes something reloads the list.
 */
#include "ui/pages/notas/NotasListController.h"

#include "core/async/ControllerTask.h"
#include "core/logging/AppLogger.h"
#include "data/db/CodeSets.h"
#include "data/repositories/EmpresaRepo.h"
#include "services/workflows/ReconciliacaoService.h"
#include "ui/mixins/TextoDoErro.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

struct Pagina
{
    QList<NotaComTomador> linhas;
    bool haMais = false;
};

// One row more than asked tells whether another page follows.
Pagina lerPagina(NotaRepo& repo, qint64 ambiente, qint64 empresaId, const std::optional<QString>& competencia,
                 const std::optional<QString>& tomador, const std::optional<PosicaoNaLista>& depois,
                 int limite)
{
    // With limite 20, 21 rows are asked for. If 21 come, haMais is true and the extra one is cut;
    // if exactly 20 come, this is the last page.
    Pagina p;
    p.linhas =
        repo.listarPaginaPorAmbienteComTomador(ambiente, empresaId, competencia, tomador, depois, limite + 1);
    p.haMais = p.linhas.size() > limite;
    if (p.haMais)
        p.linhas.resize(limite);
    return p;
}

} // namespace

NotasListController::NotasListController(std::shared_ptr<NotaRepo> notaRepo,
                                         std::shared_ptr<EmpresaRepo> empresaRepo, QObject* parent)
    : QObject(parent), m_notaRepo(std::move(notaRepo)), m_empresaRepo(std::move(empresaRepo))
{
    // The first delivery of the active company is on its way: no empty
    // view before it.
    carregando.set(true);
    // A single shot gives one search per pause in typing rather than a repeating one.
    m_espera.setSingleShot(true);
    m_espera.setInterval(esperaBuscaMs);
    connect(&m_espera, &QTimer::timeout, this, [this] {
        busca.set(m_buscaPendente);
        carregar();
    });
    // Delivered at once and after every change of the stored companies:
    // switching company or environment reloads the list.
    m_observarEmpresa = m_empresaRepo->observarAtiva(
        [this](const std::optional<Empresa>& empresa) {
            // Both values are set before carregar because it builds its filter from them. Without
            // an active company the id stays empty and the load just clears the list.
            m_empresaId = empresa ? std::optional<qint64>(empresa->id) : std::nullopt;
            ambiente.set(empresa ? empresa->ambienteAtivo : 2);
            carregar();
        },
        this,
        [this](std::exception_ptr e) {
            erro.set(textoDoErro(e));
            // No load will follow this failure, so the loading state set above has to be ended
            // here.
            carregando.set(false);
        });
}

NotasListController::~NotasListController() = default;

QString NotasListController::statusLabel(qint64 status)
{
    return NotaStatus::nome(status);
}

// Accepts a year alone or with a month still being typed: "2024", "2024-" and "2024-05" match,
// while "202" and "2024-055" do not.
bool NotasListController::pareceCompetencia(const QString& buscaAparada)
{
    // [0-9] rather than \d, which also takes other scripts' digits.
    static const QRegularExpression competenciaRe(QStringLiteral("^[0-9]{4}(-[0-9]{0,2})?$"));
    return competenciaRe.match(buscaAparada).hasMatch();
}

// A blank search leaves both text filters empty. Otherwise exactly one is set, so period and
// client are not combined.
NotasListController::Filtro NotasListController::_filtroAtual() const
{
    Filtro f;
    f.empresaId = m_empresaId;
    f.ambiente = ambiente.get();
    const QString aparada = busca.get().trimmed();
    if (aparada.isEmpty())
        return f;
    if (pareceCompetencia(aparada))
        f.competencia = aparada;
    else
        f.tomador = aparada;
    return f;
}

void NotasListController::carregar()
{
    _carregar(true);
}

// Unlike carregar, leaves carregando as it is, so the rows can stay in view during the read.
void NotasListController::recarregar()
{
    _carregar(false);
}

void NotasListController::_carregar(bool mostrarCarregando)
{
    // Each load takes a new number, and answers carrying an older one are dropped, including those
    // of pages still under way.
    const quint64 geracao = ++m_geracao;
    if (mostrarCarregando)
        carregando.set(true);
    erro.set({});
    const Filtro filtro = _filtroAtual();
    if (!filtro.empresaId) {
        m_filtroCarregado = filtro;
        m_linhasCarregadas = 0;
        m_ultima.reset();
        m_haMais = false;
        notas.set({});
        carregando.set(false);
        return;
    }
    // The same list again keeps as many rows as it showed; another list
    // starts with one page.
    const int limite =
        filtro == m_filtroCarregado ? std::max(tamanhoPagina, m_linhasCarregadas) : tamanhoPagina;
    Q_EMIT cargaIniciada();
    ControllerTask::run(
        this,
        [repo = m_notaRepo, filtro, limite] {
            // The task works on copies and its own share of the repository, so it does not touch
            // the controller from another thread.
            return lerPagina(*repo, filtro.ambiente, *filtro.empresaId, filtro.competencia, filtro.tomador,
                             std::nullopt, limite);
        },
        [this, geracao, filtro](Pagina pagina) {
            if (geracao != m_geracao)
                return;
            // The paging state is set before notas, so a listener that asks for the next page
            // finds it up to date.
            m_filtroCarregado = filtro;
            m_linhasCarregadas = int(pagina.linhas.size());
            m_ultima = pagina.linhas.isEmpty()
                           ? std::nullopt
                           : std::optional<PosicaoNaLista>(NotaRepo::posicaoDe(pagina.linhas.last().nota));
            m_haMais = pagina.haMais;
            // Has to come before the move below, which takes the rows away.
            _conferirEnviando(pagina.linhas);
            notas.set(std::move(pagina.linhas));
            carregando.set(false);
        },
        [this, geracao](std::exception_ptr e) {
            if (geracao != m_geracao)
                return;
            GetAppLogger::instance().error(QStringLiteral("[NotasListController] carregar falhou"),
                                           textoDoErro(e));
            // The rows stay as they were; the error view covers them.
            erro.set(textoDoErro(e));
            carregando.set(false);
        });
}

// Reads the page after the last row, using the filter of the loaded list rather than the current
// search. Neither callback runs when there is nothing to continue from or when a newer load
// overtakes it, so a caller must not count on an answer.
void NotasListController::carregarPagina(PaginaPronta pronta, PaginaFalhou falhou)
{
    if (!m_haMais || !m_ultima || !m_filtroCarregado || !m_filtroCarregado->empresaId)
        return;
    const quint64 geracao = m_geracao;
    const Filtro filtro = *m_filtroCarregado;
    const PosicaoNaLista depois = *m_ultima;
    ControllerTask::run(
        this,
        [repo = m_notaRepo, filtro, depois] {
            return lerPagina(*repo, filtro.ambiente, *filtro.empresaId, filtro.competencia, filtro.tomador,
                             depois, tamanhoPagina);
        },
        [this, geracao, pronta = std::move(pronta)](Pagina pagina) {
            if (geracao != m_geracao)
                return;
            m_linhasCarregadas += int(pagina.linhas.size());
            // An empty page keeps the previous position.
            if (!pagina.linhas.isEmpty())
                m_ultima = NotaRepo::posicaoDe(pagina.linhas.last().nota);
            m_haMais = pagina.haMais;
            _conferirEnviando(pagina.linhas);
            // The rows go only to the callback; notas still holds what the last full load set.
            pronta(std::move(pagina.linhas), pagina.haMais);
        },
        [this, geracao, falhou = std::move(falhou)](std::exception_ptr e) {
            if (geracao != m_geracao)
                return;
            GetAppLogger::instance().error(QStringLiteral("[NotasListController] página falhou"),
                                           textoDoErro(e));
            falhou();
        });
}

void NotasListController::conferirCom(std::shared_ptr<ReconciliacaoService> reconciliacao)
{
    m_reconciliacao = std::move(reconciliacao);
}

void NotasListController::_conferirEnviando(const QList<NotaComTomador>& linhas)
{
    if (!m_reconciliacao)
        return;
    QList<qint64> ids;
    for (const NotaComTomador& linha : linhas)
        if (linha.nota.status == NotaStatus::Enviando && !m_conferidas.contains(linha.nota.id)) {
            // Marked before asking and never unmarked here, so a note is asked about once in this
            // controller's life. Otherwise a note that stayed Enviando would be asked again after
            // each reload.
            m_conferidas.insert(linha.nota.id);
            ids.append(linha.nota.id);
        }
    if (ids.isEmpty())
        return;
    ControllerTask::runBloqueante(
        this,
        [r = m_reconciliacao, ids] {
            QList<DesfechoReconciliacao> desfechos;
            for (const qint64 id : ids)
                if (std::optional<DesfechoReconciliacao> d = r->reconciliar(id))
                    desfechos.append(*d);
            return desfechos;
        },
        [this](const QList<DesfechoReconciliacao>& desfechos) {
            QStringList mensagens;
            bool mudou = false;
            for (const DesfechoReconciliacao& d : desfechos) {
                mensagens << QStringLiteral("Nota #") + QString::number(d.notaId) + QStringLiteral(": ") +
                                 d.mensagem;
                // An unanswered note still gives a message but no reason to reload. Of two
                // findings, one of them semResposta, both are reported and the list reloads once.
                mudou = mudou || d.situacao != DesfechoReconciliacao::Situacao::semResposta;
            }
            if (!mensagens.isEmpty())
                Q_EMIT notasConferidas(mensagens);
            if (mudou)
                recarregar();
        },
        [](std::exception_ptr e) {
            GetAppLogger::instance().error(QStringLiteral("[NotasListController] conferir falhou"),
                                           textoDoErro(e));
        });
}

void NotasListController::buscar(const QString& texto)
{
    // Stops a pending typed search, which would otherwise fire later and replace this text.
    m_espera.stop();
    busca.set(texto);
    carregar();
}

void NotasListController::buscarDinamico(const QString& texto)
{
    m_buscaPendente = texto;
    // Starting a running timer restarts it, so typing "a", "an", "ana" without a pause leads to
    // one load, for "ana".
    m_espera.start();
}

void NotasListController::limparFiltro()
{
    m_espera.stop();
    busca.set({});
    carregar();
}
