#include "MainWindow.h"

#include "app/AppMain.h"
#include "app/EmpresaAtivaController.h"
#include "app/Fiscora.h"
#include "app/ServiceRegistry.h"
#include "app/shell/JanelaDoPrograma.h"
#include "ui/platform/PluginsDesktop.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <cstdio>
#include <exception>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);
    // uic applies a top-level window's size only; the file carries its place too.
    if (const QVariant posicao = property("posicaoInicial"); posicao.isValid())
        move(posicao.toPoint());
    connect(m_ui->actionSair, &QAction::triggered, this, &QWidget::close);

    // The content must not change the frame the interface file set.
    const QRect quadro = geometry();
    QWidget* raiz = appMain();
    setCentralWidget(raiz); // drops the placeholder of the interface file
    m_ui->centralwidget = raiz;
    setGeometry(quadro);

    // Title, icon, remembered place, menus and keys of the program's window.
    if (auto* fiscora = qobject_cast<Fiscora*>(raiz)) {
        auto& registry = ServiceRegistry::instance();
        m_janela = new JanelaDoPrograma(this, &fiscora->shell(),
                                        registry.isRegistered<EmpresaAtivaController>()
                                            ? &registry.find<EmpresaAtivaController>()
                                            : nullptr);
    }

    registrarPlugins();
}

void MainWindow::registrarPlugins()
{
    // Each on its own: one that fails leaves the others working.
    const struct
    {
        const char* nome;
        void (*registrar)();
    } plugins[] = {
        {"seletor de arquivos", &PluginsDesktop::registrarSeletorArquivos},
        {"cofre de senhas", &PluginsDesktop::registrarCofreSegredos},
        {"compartilhamento", &PluginsDesktop::registrarCompartilhamento},
        {"abridor de endereços", &PluginsDesktop::registrarAbridorUrl},
    };
    for (const auto& plugin : plugins) {
        try {
            plugin.registrar();
        } catch (const std::exception& e) {
            std::fprintf(stderr,
                         "Vantora: falha ao registrar o plug-in %s: %s. O aplicativo pode não funcionar como "
                         "esperado até que o plug-in seja removido.\n",
                         plugin.nome, e.what());
        }
    }
}

MainWindow::~MainWindow() = default;
