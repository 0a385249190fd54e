#pragma once

#include <QWidget>

class Navigator;
class ServiceRegistry;
class AppShell;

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

private:
    void _abrirPrimeiraTela(ServiceRegistry& registry);

    AppShell* m_shell = nullptr;
    Navigator* m_navigator = nullptr;
};
