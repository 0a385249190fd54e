#pragma once

#include "data/db/Records.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CertificadoService;
class EmpresaRepo;
class ServiceRegistry;
class WatchedQueryBase;

// Holds the active company and the list of all companies for the whole
// program (the company selector reads them), and carries out the selector's
// two actions. Both values change only when the database delivers them: after
// trocar or excluir the watches bring the committed state.
class EmpresaAtivaController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmpresaAtivaController)

public:
    using Concluido = std::function<void()>;
    using Falhou = std::function<void(std::exception_ptr)>;

    // `registry` is where the certificate service is looked up at each removal.
    EmpresaAtivaController(std::shared_ptr<EmpresaRepo> repo, ServiceRegistry& registry,
                           QObject* parent = nullptr);
    ~EmpresaAtivaController() override;

    // None until the database delivers, and when no company exists.
    const std::optional<Empresa>& empresaAtiva() const { return m_empresaAtiva; }
    // Ordered by corporate name; empty until the database delivers.
    const QList<Empresa>& todasEmpresas() const { return m_todasEmpresas; }

    // Starts the two watches (run when the registry puts the holder).
    void onInit();
    // Cancels them.
    void onClose();

    // Makes the company active. Runs on the database pool; `concluido` or
    // `falhou` (with the error unchanged) is called on this object's thread.
    void trocar(qint64 id, Concluido concluido = {}, Falhou falhou = {});
    // Removes the company's certificate (key store entries and metadata),
    // then the company with all its rows, on the blocking pool (the key store
    // may wait). The first step is not undone when the second fails.
    void excluir(qint64 id, Concluido concluido = {}, Falhou falhou = {});

Q_SIGNALS:
    void empresaAtivaChanged();
    void todasEmpresasChanged();

private:
    static void relatarErro(const char* origem, std::exception_ptr erro);

    std::shared_ptr<EmpresaRepo> m_repo;
    ServiceRegistry& m_registry;
    std::optional<Empresa> m_empresaAtiva;
    QList<Empresa> m_todasEmpresas;
    QPointer<WatchedQueryBase> m_observarAtiva;
    QPointer<WatchedQueryBase> m_observarTodas;
};
