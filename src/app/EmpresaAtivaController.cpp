#include "app/EmpresaAtivaController.h"

#include "app/ServiceRegistry.h"
#include "core/async/ControllerTask.h"
#include "core/errors/DiagnosticoErro.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/EmpresaRepo.h"
#include "services/certificates/CertificadoService.h"

EmpresaAtivaController::EmpresaAtivaController(std::shared_ptr<EmpresaRepo> repo, ServiceRegistry& registry,
                                               QObject* parent)
    : QObject(parent), m_repo(std::move(repo)), m_registry(registry)
{
}

EmpresaAtivaController::~EmpresaAtivaController()
{
    onClose();
}

void EmpresaAtivaController::relatarErro(const char* origem, std::exception_ptr erro)
{
    GetAppLogger::instance().error(QStringLiteral("[EmpresaAtivaController] erro não tratado em ") +
                                       QString::fromLatin1(origem),
                                   DiagnosticoErro::texto(erro));
}

void EmpresaAtivaController::onInit()
{
    onClose();
    // A failed delivery keeps the previous value; the error is only reported.
    m_observarAtiva = m_repo->observarAtiva(
        [this](const std::optional<Empresa>& empresa) {
            m_empresaAtiva = empresa;
            Q_EMIT empresaAtivaChanged();
        },
        this, [](std::exception_ptr erro) { relatarErro("observarAtiva", erro); });
    m_observarTodas = m_repo->observarTodas(
        [this](const QList<Empresa>& empresas) {
            m_todasEmpresas = empresas;
            Q_EMIT todasEmpresasChanged();
        },
        this, [](std::exception_ptr erro) { relatarErro("observarTodas", erro); });
}

void EmpresaAtivaController::onClose()
{
    delete m_observarAtiva.data();
    delete m_observarTodas.data();
}

namespace {

// The caller's answer, or the developer log when the caller gave none.
std::function<void(std::exception_ptr)> ouRelatar(EmpresaAtivaController::Falhou falhou,
                                                  void (*relatar)(const char*, std::exception_ptr))
{
    if (falhou)
        return falhou;
    return [relatar](std::exception_ptr erro) { relatar("ação sem tratador de erro", erro); };
}

std::function<void()> ouNada(EmpresaAtivaController::Concluido concluido)
{
    return concluido ? std::move(concluido) : [] {};
}

} // namespace

void EmpresaAtivaController::trocar(qint64 id, Concluido concluido, Falhou falhou)
{
    // The result belongs to this object: if the holder goes away first, it is
    // dropped instead of reaching a dead object.
    ControllerTask::run(
        this, [repo = m_repo, id] { repo->definirAtiva(id); }, ouNada(std::move(concluido)),
        ouRelatar(std::move(falhou), &EmpresaAtivaController::relatarErro));
}

void EmpresaAtivaController::excluir(qint64 id, Concluido concluido, Falhou falhou)
{
    // Looked up here, on this thread: the registry is the UI thread's.
    auto certificado = m_registry.findShared<CertificadoService>();
    ControllerTask::runBloqueante(
        this,
        [repo = m_repo, certificado, id] {
            certificado->remover(id);
            repo->remover(id);
        },
        ouNada(std::move(concluido)), ouRelatar(std::move(falhou), &EmpresaAtivaController::relatarErro));
}
