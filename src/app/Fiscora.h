#pragma once

#include "services/workflows/ReconciliacaoService.h"

#include <QList>
#include <QWidget>

class Navigator;
class AppShell;
class ServiceRegistry;

// The root of the program's window: fills the registry with the long-lived
// services, puts the route table in the shell's frame and opens the first
// screen. Every screen is shown inside that frame.
class Fiscora final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Fiscora)

public:
    static inline const char* titulo = "Vantora";

    explicit Fiscora(QWidget* parent = nullptr);
    ~Fiscora() override;

    Navigator& navigator() { return *m_navigator; }
    AppShell& shell() { return *m_shell; }

Q_SIGNALS:
    // What the start-up pass found for the notes a previous run left
    // without the national API's answer (empty: nothing was pending).
    void notasConferidas(const QList<DesfechoReconciliacao>& desfechos);

private:
    void _abrirPrimeiraTela(ServiceRegistry& registry);
    void _conferirNotasPendentes(ServiceRegistry& registry);

    AppShell* m_shell = nullptr;
    Navigator* m_navigator = nullptr;
};
