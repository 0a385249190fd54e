#include "MainWindow.h"
#include "platform/ProcessHardening.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const ajuda = "Uso: fiscora [opções]\n"
                          "\n"
                          "Vantora: emissão de NFS-e pelo padrão nacional.\n"
                          "\n"
                          "Opções:\n"
                          "  -h, --help     mostra esta ajuda e sai\n"
                          "  -v, --version  mostra a versão e sai\n"
                          "\n"
                          "Variáveis de ambiente:\n"
                          "  FISCORA_DOCUMENTS_DIR  pasta do banco de dados e das notas\n";

// Qt aborts when it cannot reach a display; say so plainly instead.
bool semTela()
{
    if (std::getenv("QT_QPA_PLATFORM"))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!x11 || !*x11) && (!wayland || !*wayland);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            std::printf("Vantora %s\n", FISCORA_VERSION);
            return 0;
        }
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(ajuda, stdout);
            return 0;
        }
    }
    if (semTela()) {
        std::fputs("Vantora: nenhuma tela gráfica disponível (DISPLAY e WAYLAND_DISPLAY não definidos). "
                   "Abra o Vantora numa sessão gráfica.\n",
                   stderr);
        return 1;
    }

    // Before anything can hold the certificate: no core file, no ptrace.
    ProcessHardening::apply();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fiscora"));
    QApplication::setOrganizationName(QStringLiteral("Vantora"));
    // The desktop file names the window's application (Wayland app id, the
    // shell's grouping); on X11 the class is the program's name, "fiscora",
    // as StartupWMClass in that file says.
    QApplication::setDesktopFileName(QStringLiteral("br.com.vantora.Fiscora"));
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow janela;
    janela.show();
    return QApplication::exec();
}
