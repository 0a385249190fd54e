#pragma once

#include <QWidget>

class Navigator;
class QStackedWidget;

// The root of the program's window: fills the registry with the long-lived
// services, installs the route table and opens the first screen. Every
// screen is shown inside it.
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
    QStackedWidget* m_paginas = nullptr;
    Navigator* m_navigator = nullptr;
};
