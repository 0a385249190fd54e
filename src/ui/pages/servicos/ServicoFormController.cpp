/*
 * Loads a service and the official tables into observable values, and stores those values again.
 * iniciar starts two independent tasks, one for the stored service and one for the tables, which
 * may finish in either order. Before a save, copiarTextos must bring the form's texts into the
 * values, because salvar reads only the values. The `id` value decides whether salvar updates a
 * row or inserts one for the active company.
 */
#include "ui/pages/servicos/ServicoFormController.h"

#include "core/async/ControllerTask.h"
#include "core/errors/AppException.h"
#include "core/formatters/MoedaFormatter.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "services/tabelas/TabelasOficiaisService.h"
#include "ui/mixins/TextoDoErro.h"

#include <utility>

namespace {

// What the background read hands back. The flags tell a table that was read from one that failed,
// which an empty list alone could not.
struct Tabelas
{
    QList<ItemTabela> nbs;
    QList<ItemTabela> ctribnac;
    bool nbsLida = false;
    bool ctribnacLida = false;
};

} // namespace

ServicoFormController::ServicoFormController(std::shared_ptr<ServicoRepo> servicoRepo,
                                             std::shared_ptr<EmpresaRepo> empresaRepo,
                                             std::shared_ptr<TabelasOficiaisService> tabelas, QObject* parent)
    : QObject(parent), m_servicoRepo(std::move(servicoRepo)), m_empresaRepo(std::move(empresaRepo)),
      m_tabelas(std::move(tabelas))
{
}

ServicoFormController::~ServicoFormController() = default;

void ServicoFormController::iniciar(std::optional<qint64> servicoId)
{
    if (servicoId) {
        // The work holds its own shared pointer to the repository and touches no observable; the
        // values are set only in the result callback.
        ControllerTask::run(
            this, [repo = m_servicoRepo, alvo = *servicoId] { return repo->obterPorId(alvo); },
            [this](std::optional<Servico> servico) {
                // An id that finds no row changes nothing: `id` stays unset, so the form remains
                // that of a new service.
                if (!servico)
                    return;
                id.set(servico->id);
                descricao.set(servico->descricao);
                codigoNbs.set(servico->codigoNbs);
                codigoTributacaoNacionalIss.set(servico->codigoTributacaoNacionalIss);
                valorPadraoCentavos.set(servico->valorPadraoCentavos);
            },
            [this](std::exception_ptr e) { erro.set(textoDoErro(e)); });
    }
    // Reading the assets is file work: the blocking pool. A table that fails
    // is logged; the form then goes on without options or warnings.
    ControllerTask::runBloqueante(
        this,
        [tabelas = m_tabelas] {
            Tabelas lidas;
            try {
                lidas.nbs = tabelas->nbs();
                // Each flag is raised only after its read returned. If nbs() succeeds and
                // ctribnac() throws, the flags end as true and false, and the result callback
                // publishes neither list.
                lidas.nbsLida = true;
                lidas.ctribnac = tabelas->ctribnac();
                lidas.ctribnacLida = true;
            } catch (...) {
                // Caught inside the work, so a failed read still ends in the result callback and
                // the form is released from its loading view.
                GetAppLogger::instance().error(
                    QStringLiteral("[ServicoFormCtrl] tabelas oficiais indisponíveis"),
                    textoDoErro(std::current_exception()));
            }
            return lidas;
        },
        [this](Tabelas lidas) {
            // Both or neither: a form that shows one table's options and not
            // the other's would read as a code that is missing.
            if (lidas.nbsLida && lidas.ctribnacLida) {
                itensNbs.set(std::move(lidas.nbs));
                itensCtribnac.set(std::move(lidas.ctribnac));
            }
            // Set after the lists, so whoever reacts to it finds the options in place. It is set
            // on failure too, otherwise the code fields would stay hidden behind the loading
            // label.
            tabelasCarregadas.set(true);
        },
        [this](std::exception_ptr) { tabelasCarregadas.set(true); });
}

void ServicoFormController::copiarTextos(const ServicoCadastro::Textos& textos)
{
    // A text that is absent leaves its value as it was; one that is present but empty overwrites
    // it.
    if (textos.descricao)
        descricao.set(*textos.descricao);
    if (textos.codigoNbs)
        codigoNbs.set(*textos.codigoNbs);
    if (textos.codigoTributacaoNacionalIss)
        codigoTributacaoNacionalIss.set(*textos.codigoTributacaoNacionalIss);
    if (textos.valorPadrao)
        valorPadraoCentavos.set(ServicoCadastro::lerValorPadrao(*textos.valorPadrao));
}

void ServicoFormController::salvar(Resposta concluido)
{
    // Saving is announced and the previous error cleared before the task starts, so an old message
    // does not stay beside a new attempt.
    salvando.set(true);
    erro.set(QString());
    // The values are copied here, before the task starts; the work sees this snapshot and not what
    // is edited while it runs.
    ServicoCadastro::Textos textos;
    textos.descricao = descricao.get();
    textos.codigoNbs = codigoNbs.get();
    textos.codigoTributacaoNacionalIss = codigoTributacaoNacionalIss.get();
    // The converter takes texts, so the stored cents are formatted back to a decimal text for it.
    textos.valorPadrao = MoedaFormatter::formatDecimal(valorPadraoCentavos.get());
    ControllerTask::run(
        this,
        [servicos = m_servicoRepo, empresas = m_empresaRepo, textos, servicoId = id.get()] {
            if (servicoId) {
                // Only the form's columns: the company, the active flag and the
                // creation instant stay as stored.
                servicos->atualizar(*servicoId,
                                    ServicoCadastro::converter(textos, OperacaoCadastro::atualizacao));
                return;
            }
            // The active company is looked up at the moment of saving. Without one the exception
            // takes the ordinary failure path: its text lands in `erro` and `concluido` receives
            // false.
            const auto empresa = empresas->obterAtiva();
            if (!empresa)
                throw BusinessException(QStringLiteral("Cadastre uma empresa antes de adicionar serviços."),
                                        QStringLiteral("SEM_EMPRESA"));
            ServicosCompanion companion = ServicoCadastro::converter(textos, OperacaoCadastro::criacao);
            companion.empresaId = empresa->id;
            servicos->inserir(companion);
        },
        [this, concluido] {
            // Cleared before the callback, so `concluido` already sees the save as finished; the
            // failure path likewise sets `erro` before it answers.
            salvando.set(false);
            if (concluido)
                concluido(true);
        },
        [this, concluido](std::exception_ptr e) {
            GetAppLogger::instance().error(QStringLiteral("[ServicoFormCtrl] salvar falhou"), textoDoErro(e));
            erro.set(textoDoErro(e));
            salvando.set(false);
            if (concluido)
                concluido(false);
        });
}

bool ServicoFormController::foraDaTabela(const QString& texto, const QList<ItemTabela>& itens)
{
    const QString codigo = texto.trimmed();
    // An empty list also stands for a table still loading or not read, so no code is reported
    // then.
    if (codigo.isEmpty() || itens.isEmpty())
        return false;
    // Only the whole code counts: with the single entry "1201", the text " 1201 " is found after
    // trimming, while "12" is reported as outside the table.
    for (const ItemTabela& item : itens)
        if (item.codigo() == codigo)
            return false;
    return true;
}
