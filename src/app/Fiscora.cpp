#include "app/Fiscora.h"

#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "app/routes/AppPages.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "app/routes/RouteObserver.h"
#include "app/shell/AppShell.h"
#include "ui/mixins/EnterAtivaBotao.h"
#include "core/async/ControllerTask.h"
#include "services/workflows/ReconciliacaoService.h"
#include "ui/mixins/LimparFocoAoTocar.h"
#include "ui/widgets/SnackBar.h"

#include <QApplication>
#include <QVBoxLayout>

Fiscora::Fiscora(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fiscoraRoot"));
    auto& registry = ServiceRegistry::instance();
    InitialBinding::dependencies(registry);

    RouteObserver* observador =
        registry.isRegistered<RouteObserver>() ? &registry.find<RouteObserver>() : nullptr;
    m_shell = new AppShell(registry, AppPages::routes(), observador, this);
    m_navigator = &m_shell->navigator();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    // A tap on an empty area takes the focus out of the field that had it.
    qApp->installEventFilter(new LimparFocoAoTocar(this));
    qApp->installEventFilter(new EnterAtivaBotao(this));
    if (m_navigator->temRota(AppRoutes::configuracao))
        m_navigator->replaceAll(AppRoutes::configuracao);
    _conferirNotasPendentes(registry);
}

void Fiscora::_conferirNotasPendentes(ServiceRegistry& registry)
{
    // Notes a previous run left without the API's answer (sent, or a
    // cancellation sent) are settled in the background; the user is told
    // what was found.
    auto reconciliacao = registry.findShared<ReconciliacaoService>();
    ControllerTask::runBloqueante(
        this, [reconciliacao] { return reconciliacao->reconciliarPendentes(); },
        [this](const QList<DesfechoReconciliacao>& desfechos) {
            QStringList linhas;
            for (const DesfechoReconciliacao& d : desfechos)
                linhas << QStringLiteral("Nota #") + QString::number(d.notaId) + QStringLiteral(": ") +
                              d.mensagem;
            if (!linhas.isEmpty())
                SnackBar::show(this, linhas.join(QLatin1Char('\n')));
            Q_EMIT notasConferidas(desfechos);
        },
        [](std::exception_ptr) {});
}

Fiscora::~Fiscora() = default;
