/*
 * Loads a company's active services in the background and records which one is chosen. Call
 * definirEmpresa before carregar; results arrive through servicos and erro.
 */
#include "ui/pages/emissao/ServicoSelectionController.h"

#include "core/async/ControllerTask.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/ServicoRepo.h"
#include "ui/mixins/TextoDoErro.h"

ServicoSelectionController::ServicoSelectionController(std::shared_ptr<ServicoRepo> repo, QObject* parent)
    : QObject(parent), m_repo(std::move(repo))
{
}

ServicoSelectionController::~ServicoSelectionController() = default;

// Stores the id alone; the list stays as it was until carregar runs.
void ServicoSelectionController::definirEmpresa(std::optional<qint64> empresaId)
{
    m_empresaId = empresaId;
}

void ServicoSelectionController::carregar()
{
    // Numbers each load so late answers can be dropped: if load 2 starts before load 1 returns, 1
    // != 2 and the first result is ignored. The increment also precedes the no-company exit, so an
    // older load cannot refill the cleared list.
    const quint64 geracao = ++m_geracao;
    erro.set({});
    if (!m_empresaId) {
        servicos.set({});
        return;
    }
    ControllerTask::run(
        this, [repo = m_repo, empresaId = *m_empresaId] { return repo->listarAtivos(empresaId); },
        [this, geracao](QList<Servico> lista) {
            if (geracao == m_geracao)
                servicos.set(std::move(lista));
        },
        [this, geracao](std::exception_ptr e) {
            if (geracao != m_geracao)
                return;
            GetAppLogger::instance().error(QStringLiteral("[ServicoSelectionCtrl] carregar falhou"),
                                           textoDoErro(e));
            erro.set(textoDoErro(e));
        });
}

void ServicoSelectionController::selecionar(const Servico& servico, const QString& descricaoAtual,
                                            const AoCodigos& aoCodigos, const AoDescricao& aoDescricao,
                                            const AoValor& aoValor)
{
    servicoId.set(servico.id);
    if (aoCodigos)
        aoCodigos(servico.codigoNbs, servico.codigoTributacaoNacionalIss);
    // A service without a default value leaves the amount already entered.
    if (servico.valorPadraoCentavos > 0 && aoValor)
        aoValor(servico.valorPadraoCentavos);
    // Fills a blank description but keeps one the user wrote.
    if (descricaoAtual.trimmed().isEmpty() && aoDescricao)
        aoDescricao(servico.descricao);
}

void ServicoSelectionController::limpar()
{
    servicoId.set(std::nullopt);
}
