#pragma once

#include <QMainWindow>
#include <memory>

namespace Ui {
class MainWindow;
}

// The program's one window. Its size, position, title and menu come from
// MainWindow.ui; the App library's root fills it without resizing it.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    static void registrarPlugins();

    std::unique_ptr<Ui::MainWindow> m_ui;
};
