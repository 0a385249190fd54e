#include "MainWindow.h"
#include "platform/ProcessHardening.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before anything can hold the certificate: no core file, no ptrace.
    ProcessHardening::apply();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fiscora"));
    QApplication::setDesktopFileName(QStringLiteral("br.com.vantora.Fiscora"));
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow janela;
    janela.show();
    return QApplication::exec();
}
