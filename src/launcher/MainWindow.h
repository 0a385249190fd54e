#pragma once

#include <QMainWindow>
#include <memory>

class JanelaDoPrograma;

namespace Ui {
class MainWindow;
}

// The program's one window. Its first size and position and its menu bar
// come from MainWindow.ui; the App library's root fills it without resizing
// it, and JanelaDoPrograma then gives it its title, icon, remembered place,
// menus and keys.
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
    JanelaDoPrograma* m_janela = nullptr;
};
