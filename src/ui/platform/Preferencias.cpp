#include "ui/platform/Preferencias.h"

#include <QDir>
#include <QStandardPaths>

namespace Preferencias {

std::unique_ptr<QSettings> abrir()
{
    // Read on every call: the sandbox sets FISCORA_CONFIG_DIR, tests XDG_CONFIG_HOME.
    QString pasta = qEnvironmentVariable("FISCORA_CONFIG_DIR");
    if (pasta.isEmpty())
        pasta = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                    .filePath(QStringLiteral("vantora"));
    return std::make_unique<QSettings>(QDir(pasta).filePath(QStringLiteral("vantora.ini")),
                                       QSettings::IniFormat);
}

} // namespace Preferencias
