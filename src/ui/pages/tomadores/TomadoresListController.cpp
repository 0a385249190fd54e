/*
 * Loads, searches and removes clients through ControllerTask and publishes the outcome in
 * observables. A load starts when the active company is delivered, when the search wait ends,
 * after a removal, or on request. Each load takes the next number in m_geracao, and only the
 * latest may publish.
 */
#include "ui/pages/tomadores/TomadoresListController.h"

#include "core/async/ControllerTask.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/cadastros/RemocaoCadastro.h"
#include "ui/mixins/TextoDoErro.h"

TomadoresListController::TomadoresListController(std::shared_ptr<TomadorRepo> tomadorRepo,
                                                 std::shared_ptr<EmpresaRepo> empresaRepo,
                                                 std::shared_ptr<NotaRepo> notaRepo, QObject* parent)
    : QObject(parent), m_tomadorRepo(std::move(tomadorRepo)), m_empresaRepo(std::move(empresaRepo)),
      m_notaRepo(std::move(notaRepo))
{
    m_espera.setSingleShot(true);
    m_espera.setInterval(esperaDaBuscaMs);
    // `busca` changes only when the wait ends, just before the load that reads it.
    connect(&m_espera, &QTimer::timeout, this, [this] {
        busca.set(m_pendente);
        carregar();
    });
    // The watch belongs to this object: it ends, with its deliveries, when the
    // controller goes with its route.
    m_empresaRepo->observarAtiva([this](const std::optional<Empresa>&) { carregar(); }, this,
                                 [this](std::exception_ptr e) {
                                     // `carregando` starts as true, so a watch that fails before
                                     // any load has to end it here.
                                     erro.set(textoDoErro(e));
                                     carregando.set(false);
                                 });
}

TomadoresListController::~TomadoresListController() = default;

void TomadoresListController::carregar()
{
    carregando.set(true);
    erro.set(QString());
    // If load 2 starts while load 1 is running, answer 1 finds 1 != 2 and leaves everything alone,
    // `carregando` included, since that now belongs to load 2.
    const quint64 geracao = ++m_geracao;
    ControllerTask::run(
        this,
        [empresas = m_empresaRepo, repo = m_tomadorRepo, texto = busca.get()]() -> QList<Tomadore> {
            // This part runs off the UI thread, so it works on captured copies and touches no
            // member. Without an active company the list is empty, not an error.
            const auto empresa = empresas->obterAtiva();
            if (!empresa)
                return {};
            return texto.isEmpty() ? repo->listarAtivos(empresa->id) : repo->buscar(texto, empresa->id);
        },
        [this, geracao](QList<Tomadore> lista) {
            if (geracao != m_geracao)
                return;
            tomadores.set(std::move(lista));
            carregando.set(false);
        },
        [this, geracao](std::exception_ptr e) {
            if (geracao != m_geracao)
                return;
            GetAppLogger::instance().error(QStringLiteral("[TomadoresListCtrl] carregar falhou"),
                                           textoDoErro(e));
            erro.set(textoDoErro(e));
            carregando.set(false);
        });
}

void TomadoresListController::filtrarDinamico(const QString& texto)
{
    // Keystrokes at 0, 200 and 400 ms give a single search, at 750 ms, with the last text.
    m_pendente = texto;
    m_espera.start();
}

void TomadoresListController::remover(qint64 id, RespostaRemocao resposta)
{
    ControllerTask::run(
        this,
        [notas = m_notaRepo, repo = m_tomadorRepo, id] {
            return RemocaoCadastro::removerTomador(*notas, *repo, id);
        },
        [this, resposta](ResultadoRemocao resultado) {
            // A client kept by its notes leaves the list unchanged, so nothing is reloaded.
            if (resultado.notas > 0) {
                resposta(resultado.notas);
                return;
            }
            carregar();
            resposta(std::nullopt);
        },
        [this](std::exception_ptr e) {
            GetAppLogger::instance().error(QStringLiteral("[TomadoresListCtrl] remover falhou"),
                                           textoDoErro(e));
            // `resposta` is not called on this path; the signal alone reports the failure.
            Q_EMIT remocaoFalhou(textoDoErro(e));
        });
}
