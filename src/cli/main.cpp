#include "cli/Cli.h"
#include "platform/ProcessHardening.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // Before anything can hold the certificate: no core file, no ptrace.
    ProcessHardening::apply();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantora"));
    return Cli::run(QCoreApplication::arguments().mid(1));
}
