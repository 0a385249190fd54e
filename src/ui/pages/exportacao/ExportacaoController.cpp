#include "ui/pages/exportacao/ExportacaoController.h"

#include "core/async/ControllerTask.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/EmpresaRepo.h"
#include "platform/ShareSheet.h"
#include "services/log/LogService.h"
#include "ui/mixins/TextoDoErro.h"

#include <QFileInfo>
#include <QPointer>
#include <functional>

namespace {

// The platform's own words: a share sheet that cannot show the file says why.
QString motivo(std::exception_ptr erro)
{
    try {
        std::rethrow_exception(erro);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Não foi possível compartilhar o arquivo.");
    }
}

void registrarFalha(const QString& operacao, std::exception_ptr erro)
{
    GetAppLogger::instance().error(QStringLiteral("[ExportacaoCtrl] ") + operacao + QStringLiteral(" falhou"),
                                   textoDoErro(erro));
}

// Carries the export's progress from its worker to the controller's thread.
// The work holds it, so the object the notices are posted to lives as long
// as the work; the notices themselves reach the controller only while it
// lives. A hundredth of the total at a time: ten thousand notes do not flood
// the event loop.
class AvisoDeProgresso
{
public:
    using Aplicar = std::function<void(qint64 gravadas, qint64 total)>;

    static std::shared_ptr<AvisoDeProgresso> criar(QObject* controlador, Aplicar aplicar)
    {
        // The notices' target belongs to the controller's thread, wherever the
        // last holder lets it go.
        return std::shared_ptr<AvisoDeProgresso>(new AvisoDeProgresso(controlador, std::move(aplicar)),
                                                 [](AvisoDeProgresso* a) {
                                                     a->m_alvo->deleteLater();
                                                     delete a;
                                                 });
    }

    // Called by the one thread that writes the ZIP file.
    static void avisar(const std::shared_ptr<AvisoDeProgresso>& aviso, qint64 gravadas, qint64 total)
    {
        const qint64 centesimo = total > 0 ? gravadas * 100 / total : 100;
        if (centesimo <= aviso->m_ultimoCentesimo && gravadas != total)
            return;
        aviso->m_ultimoCentesimo = centesimo;
        QMetaObject::invokeMethod(
            aviso->m_alvo, [aviso, gravadas, total] { aviso->m_aplicar(gravadas, total); },
            Qt::QueuedConnection);
    }

private:
    AvisoDeProgresso(QObject* controlador, Aplicar aplicar)
        : m_alvo(new QObject), m_aplicar(std::move(aplicar))
    {
        m_alvo->moveToThread(controlador->thread());
    }

    QObject* m_alvo;
    Aplicar m_aplicar;             // runs on the target's thread only
    qint64 m_ultimoCentesimo = -1; // the writing thread's only
};

} // namespace

struct ExportacaoController::Saida
{
    bool semEmpresa = false;
    ExportacaoResult resultado;
};

ExportacaoController::ExportacaoController(std::shared_ptr<EmpresaRepo> empresaRepo,
                                           std::shared_ptr<ExportacaoRepo> exportacaoRepo,
                                           std::shared_ptr<ExportacaoService> exportacaoService,
                                           std::shared_ptr<LogService> logService,
                                           std::shared_ptr<const Clock> relogio, QObject* parent)
    : QObject(parent), m_empresaRepo(std::move(empresaRepo)), m_exportacaoRepo(std::move(exportacaoRepo)),
      m_exportacaoService(std::move(exportacaoService)), m_logService(std::move(logService))
{
    competencia.set(relogio->now().date().toString(QStringLiteral("yyyy-MM")));
    // A child of this controller: closing the screen ends the watch. It
    // delivers at once and again whenever the stored companies change (a
    // switch of company or of environment).
    m_empresaRepo->observarAtiva(
        [this](const std::optional<Empresa>&) { carregarHistorico(); }, this,
        [](std::exception_ptr e) { registrarFalha(QStringLiteral("observarAtiva"), e); });
}

ExportacaoController::~ExportacaoController() = default;

void ExportacaoController::carregarHistorico()
{
    const quint64 geracao = ++m_geracaoHistorico;
    auto ler = [empresas = m_empresaRepo, exportacoes = m_exportacaoRepo]() -> QList<ExportacaoResumo> {
        const std::optional<Empresa> empresa = empresas->obterAtiva();
        if (!empresa)
            return {};
        return exportacoes->listarPorAmbiente(empresa->ambienteAtivo, empresa->id);
    };
    ControllerTask::run(
        this, std::move(ler),
        [this, geracao](QList<ExportacaoResumo> lista) {
            if (geracao == m_geracaoHistorico)
                historico.set(std::move(lista));
        },
        [this, geracao](std::exception_ptr e) {
            registrarFalha(QStringLiteral("carregarHistorico"), e);
            if (geracao == m_geracaoHistorico)
                erro.set(textoDoErro(e));
        });
}

ExportacaoPedido ExportacaoController::_pedido() const
{
    return {modo.get(), competencia.get().trimmed(), dataInicio.get(), dataFim.get()};
}

void ExportacaoController::exportar()
{
    if (exportando.get())
        return;
    const ExportacaoPedido pedido = _pedido();
    if (pedido.modo == ModoFiltroExportacao::competencia && pedido.competencia.isEmpty()) {
        erro.set(QStringLiteral("Informe a competência."));
        return;
    }
    if (pedido.modo == ModoFiltroExportacao::intervalo && (!pedido.dataInicio || !pedido.dataFim)) {
        erro.set(QStringLiteral("Selecione as datas inicial e final."));
        return;
    }
    const quint64 geracao = ++m_geracaoExportacao;
    exportando.set(true);
    erro.set({});
    ultimoArquivo.set({});
    progresso.set({});

    QPointer<ExportacaoController> self(this);
    auto aviso = AvisoDeProgresso::criar(this, [self, geracao](qint64 gravadas, qint64 total) {
        if (self)
            self->_avancar(geracao, {gravadas, total});
    });
    auto trabalho = [empresas = m_empresaRepo, servico = m_exportacaoService, log = m_logService, pedido,
                     aviso]() -> Saida {
        const std::optional<Empresa> empresa = empresas->obterAtiva();
        if (!empresa)
            return {true, {}};
        return {false, servico->exportarERegistrar(*log, empresa->ambienteAtivo, empresa->id, pedido,
                                                   [aviso](qint64 gravadas, qint64 total) {
                                                       AvisoDeProgresso::avisar(aviso, gravadas, total);
                                                   })};
    };
    ControllerTask::runBloqueante(
        this, std::move(trabalho), [this](Saida saida) { _concluir(saida); },
        [this](std::exception_ptr e) {
            registrarFalha(QStringLiteral("exportar"), e);
            erro.set(textoDoErro(e));
            exportando.set(false);
        });
}

void ExportacaoController::_avancar(quint64 geracao, ProgressoExportacao p)
{
    if (geracao == m_geracaoExportacao && exportando.get())
        progresso.set(p);
}

void ExportacaoController::_concluir(const Saida& saida)
{
    const ExportacaoResult& r = saida.resultado;
    if (saida.semEmpresa) {
        erro.set(QStringLiteral("Nenhuma empresa cadastrada."));
    } else if (r.sucesso) {
        ultimoArquivo.set(r.caminho.value_or(QString()));
        carregarHistorico();
        compartilhar();
    } else {
        erro.set(r.erro && !r.erro->isEmpty() ? *r.erro : QStringLiteral("Erro na exportação."));
    }
    exportando.set(false);
}

void ExportacaoController::compartilhar()
{
    const QString arquivo = ultimoArquivo.get();
    if (arquivo.isEmpty())
        return;
    // The desktop's share sheet asks the file manager over the session bus,
    // which may have to start it: off the UI thread.
    auto entregar = [folha = ShareSheet::platform(), arquivo] {
        folha->share({arquivo}, QFileInfo(arquivo).fileName());
    };
    ControllerTask::runBloqueante(
        this, std::move(entregar), [] {},
        [this](std::exception_ptr e) {
            registrarFalha(QStringLiteral("compartilhar"), e);
            Q_EMIT compartilhamentoFalhou(motivo(e));
        });
}
