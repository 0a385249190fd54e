/*
 * Keeps two independent strands of state, the list of clients and the chosen client's name, each
 * with its own generation counter. A load takes the next number, runs the repository call through
 * ControllerTask and applies its answer only if no later request has raised that counter
 * meanwhile. Choosing or clearing a client raises the name counter as well, so a name still being
 * fetched can't overwrite the newer choice. definirEmpresa only stores the company; the list
 * follows on the next carregar or buscar.
 */
#include "ui/pages/emissao/TomadorSelectionController.h"

#include "core/async/ControllerTask.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/TomadorRepo.h"
#include "ui/mixins/TextoDoErro.h"

TomadorSelectionController::TomadorSelectionController(std::shared_ptr<TomadorRepo> repo, QObject* parent)
    : QObject(parent), m_repo(std::move(repo))
{
}

TomadorSelectionController::~TomadorSelectionController() = default;

void TomadorSelectionController::definirEmpresa(std::optional<qint64> empresaId)
{
    m_empresaId = empresaId;
}

void TomadorSelectionController::carregar()
{
    _listar(std::nullopt);
}

void TomadorSelectionController::buscar(const QString& texto)
{
    if (texto.trimmed().isEmpty())
        _listar(std::nullopt);
    else
        _listar(texto.trimmed());
}

void TomadorSelectionController::_listar(std::optional<QString> texto)
{
    // Raised before the company check, so that a load still running for an earlier company can't
    // refill the list just emptied.
    const quint64 geracao = ++m_geracaoLista;
    erro.set({});
    if (!m_empresaId) {
        tomadores.set({});
        carregando.set(false);
        return;
    }
    carregando.set(true);
    ControllerTask::run(
        this,
        [repo = m_repo, empresaId = *m_empresaId, texto] {
            return texto ? repo->buscar(*texto, empresaId) : repo->listarAtivos(empresaId);
        },
        [this, geracao](QList<Tomadore> lista) {
            if (geracao != m_geracaoLista)
                return;
            tomadores.set(std::move(lista));
            carregando.set(false);
        },
        [this, geracao](std::exception_ptr e) {
            if (geracao != m_geracaoLista)
                return;
            GetAppLogger::instance().error(QStringLiteral("[TomadorSelectionCtrl] carregar falhou"),
                                           textoDoErro(e));
            erro.set(textoDoErro(e));
            carregando.set(false);
        });
}

void TomadorSelectionController::selecionar(const Tomadore& tomador)
{
    ++m_geracaoNome;
    tomadorId.set(tomador.id);
    tomadorNome.set(tomador.nomeRazaoSocial);
}

void TomadorSelectionController::carregarNomePorId(qint64 id)
{
    const quint64 geracao = ++m_geracaoNome;
    tomadorId.set(id);
    // The old client's name must not stand beside the new id while the fetch runs.
    tomadorNome.set({});
    ControllerTask::run(
        this, [repo = m_repo, id] { return repo->obterPorId(id); },
        [this, geracao](std::optional<Tomadore> tomador) {
            if (geracao == m_geracaoNome)
                tomadorNome.set(tomador ? tomador->nomeRazaoSocial : QString());
        },
        [this, geracao](std::exception_ptr e) {
            if (geracao == m_geracaoNome)
                erro.set(textoDoErro(e));
        });
}

void TomadorSelectionController::limpar()
{
    ++m_geracaoNome;
    tomadorId.set(std::nullopt);
    tomadorNome.set({});
}
