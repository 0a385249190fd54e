#include "MainWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fiscora"));
    QApplication::setDesktopFileName(QStringLiteral("br.com.vantora.Fiscora"));
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow janela;
    janela.show();
    return QApplication::exec();
}
