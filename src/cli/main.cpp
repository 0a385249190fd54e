#include "cli/Cli.h"
#include "platform/ProcessHardening.h"

#include <QGuiApplication>
#include <cstdio>

namespace {

// Standard error carries the program's own messages, which scripts read:
// Qt's warnings about the desktop session (no runtime folder, no display)
// stay out of it; only its critical errors get through.
void mensagemDoQt(QtMsgType tipo, const QMessageLogContext&, const QString& texto)
{
    if (tipo == QtCriticalMsg || tipo == QtFatalMsg)
        std::fprintf(stderr, "%s\n", texto.toUtf8().constData());
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything can hold the certificate: no core file, no ptrace.
    ProcessHardening::apply();
    qInstallMessageHandler(mensagemDoQt);
    // The DANFSe is painted with Qt's fonts and PDF writer, which need a GUI
    // application; fiscora-cli never opens a window, so it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vantora"));
    return Cli::run(QGuiApplication::arguments().mid(1));
}
