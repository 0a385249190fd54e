#include "app/EmpresaAtivaController.h"

#include "app/ServiceRegistry.h"
#include "core/errors/AppException.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/EmpresaRepo.h"
#include "services/certificates/CertificadoService.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

EmpresaAtivaController::EmpresaAtivaController(EmpresaRepo& repo, ServiceRegistry& registry, QObject* parent)
    : QObject(parent), m_repo(repo), m_registry(registry)
{
}

EmpresaAtivaController::~EmpresaAtivaController()
{
    onClose();
}

void EmpresaAtivaController::relatarErro(const char* origem, std::exception_ptr erro)
{
    QString texto;
    try {
        std::rethrow_exception(erro);
    } catch (const AppException& e) {
        texto = e.toString();
    } catch (const std::exception& e) {
        texto = QString::fromUtf8(e.what());
    } catch (...) {
        texto = QStringLiteral("erro desconhecido");
    }
    GetAppLogger::instance().error(
        QStringLiteral("[EmpresaAtivaController] erro não tratado em ") + QString::fromLatin1(origem), texto);
}

void EmpresaAtivaController::onInit()
{
    onClose();
    // A failed delivery keeps the previous value; the error is only reported.
    m_observarAtiva = m_repo.observarAtiva(
        [this](const std::optional<Empresa>& empresa) {
            m_empresaAtiva = empresa;
            Q_EMIT empresaAtivaChanged();
        },
        this, [](std::exception_ptr erro) { relatarErro("observarAtiva", erro); });
    m_observarTodas = m_repo.observarTodas(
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

CertificadoService& EmpresaAtivaController::_certificado()
{
    return m_registry.find<CertificadoService>();
}

void EmpresaAtivaController::trocar(qint64 id, Concluido concluido, Falhou falhou)
{
    executar([&repo = m_repo, id] { repo.definirAtiva(id); }, std::move(concluido), std::move(falhou));
}

void EmpresaAtivaController::excluir(qint64 id, Concluido concluido, Falhou falhou)
{
    // Looked up here, on this thread: the registry is the UI thread's.
    CertificadoService& certificado = _certificado();
    executar(
        [&repo = m_repo, &certificado, id] {
            certificado.remover(id);
            repo.remover(id);
        },
        std::move(concluido), std::move(falhou));
}

void EmpresaAtivaController::executar(std::function<void()> trabalho, Concluido concluido, Falhou falhou)
{
    // The watcher belongs to this object: if the holder goes away first, the
    // result is dropped instead of reaching a dead object.
    auto* watcher = new QFutureWatcher<std::exception_ptr>(this);
    connect(watcher, &QFutureWatcher<std::exception_ptr>::finished, this,
            [watcher, concluido = std::move(concluido), falhou = std::move(falhou)] {
                const std::exception_ptr erro = watcher->result();
                watcher->deleteLater();
                if (!erro) {
                    if (concluido)
                        concluido();
                } else if (falhou) {
                    falhou(erro);
                } else {
                    relatarErro("ação sem tratador de erro", erro);
                }
            });
    watcher->setFuture(QtConcurrent::run([trabalho = std::move(trabalho)]() -> std::exception_ptr {
        try {
            trabalho();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }));
}
