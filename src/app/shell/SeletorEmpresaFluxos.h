#pragma once

#include "data/db/Records.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class ConfiguracaoController;
class EmpresaAtivaController;
class Navigator;
class SeletorEmpresa;
class ServiceRegistry;

// What the company selector's four requests do: switch, edit, start a new
// company, delete. When the configuration screen is open, the actions go
// through its controller, and unsaved changes there are only discarded after
// the user agrees. Dialogs and messages appear over the selector, and every
// step after a wait stops quietly once the selector is gone.
class SeletorEmpresaFluxos final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SeletorEmpresaFluxos)

public:
    SeletorEmpresaFluxos(ServiceRegistry& registry, Navigator& navigator, SeletorEmpresa* seletor,
                         EmpresaAtivaController& empresas, QObject* parent = nullptr);

    void _trocar(qint64 empresaId);
    void _editar(const Empresa& empresa);
    void _cadastrarNova();
    void _excluir(const Empresa& empresa);

private:
    // Runs `seguir` at once when no screen concerned has unsaved work
    // (every open screen, or only the one on top), otherwise after the user
    // saves it or agrees to discard it.
    void confirmarDescarte(bool todasAsTelas, const QString& mensagem, std::function<void()> seguir);
    // The configuration screen's controller when it is registered.
    std::shared_ptr<ConfiguracaoController> configuracao() const;
    // ...and only when the configuration screen is the one on top.
    std::shared_ptr<ConfiguracaoController> configuracaoNaTela() const;

    ServiceRegistry& m_registry;
    QPointer<Navigator> m_navigator;
    QPointer<SeletorEmpresa> m_seletor;
    QPointer<EmpresaAtivaController> m_empresas;
};
