/*
 * Loads the active company's services off the UI thread and publishes them through servicos,
 * carregando and erro. A delivery of the company watch, a call from outside and a removal that
 * went through all lead to carregar(), whose callbacks write those observables. m_geracao numbers
 * the loads, so that only the newest may publish. A failed load ends up in erro, a failed removal
 * in the remocaoFalhou signal.
 */
#include "ui/pages/servicos/ServicosListController.h"

#include "core/async/ControllerTask.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "services/cadastros/RemocaoCadastro.h"
#include "ui/mixins/TextoDoErro.h"

ServicosListController::ServicosListController(std::shared_ptr<ServicoRepo> servicoRepo,
                                               std::shared_ptr<EmpresaRepo> empresaRepo,
                                               std::shared_ptr<NotaRepo> notaRepo, QObject* parent)
    : QObject(parent), m_servicoRepo(std::move(servicoRepo)), m_empresaRepo(std::move(empresaRepo)),
      m_notaRepo(std::move(notaRepo))
{
    // The watch belongs to this object: it ends, with its deliveries, when the
    // controller goes with its route.
    m_empresaRepo->observarAtiva([this](const std::optional<Empresa>&) { carregar(); }, this,
                                 [this](std::exception_ptr e) {
                                     // A failed watch starts no load, and carregando began as
                                     // true: without clearing it here the loading state would stay
                                     // on.
                                     erro.set(textoDoErro(e));
                                     carregando.set(false);
                                 });
}

ServicosListController::~ServicosListController() = default;

void ServicosListController::carregar()
{
    carregando.set(true);
    erro.set(QString());
    // Two quick calls get numbers 1 and 2. When the answer of 1 arrives, 1 differs from 2 and it
    // is dropped without touching carregando, which load 2 will clear.
    const quint64 geracao = ++m_geracao;
    ControllerTask::run(
        this,
        [empresas = m_empresaRepo, repo = m_servicoRepo]() -> QList<Servico> {
            // Having no active company is not an error: it gives an empty list.
            const auto empresa = empresas->obterAtiva();
            return empresa ? repo->listarAtivos(empresa->id) : QList<Servico>{};
        },
        [this, geracao](QList<Servico> lista) {
            if (geracao != m_geracao)
                return;
            servicos.set(std::move(lista));
            carregando.set(false);
        },
        [this, geracao](std::exception_ptr e) {
            if (geracao != m_geracao)
                return;
            GetAppLogger::instance().error(QStringLiteral("[ServicosListCtrl] carregar falhou"),
                                           textoDoErro(e));
            erro.set(textoDoErro(e));
            carregando.set(false);
        });
}

void ServicosListController::remover(qint64 id, RespostaRemocao resposta)
{
    ControllerTask::run(
        this,
        [notas = m_notaRepo, repo = m_servicoRepo, id] {
            return RemocaoCadastro::removerServico(*notas, *repo, id);
        },
        [this, resposta](ResultadoRemocao resultado) {
            if (resultado.notas > 0) {
                resposta(resultado.notas);
                return;
            }
            carregar();
            resposta(std::nullopt);
        },
        [this](std::exception_ptr e) {
            // resposta is not called on this path; the caller learns of the failure through the
            // signal.
            GetAppLogger::instance().error(QStringLiteral("[ServicosListCtrl] remover falhou"),
                                           textoDoErro(e));
            Q_EMIT remocaoFalhou(textoDoErro(e));
        });
}
