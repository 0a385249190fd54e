#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace Paths {
QString documentsDir()
{
    const QString override = qEnvironmentVariable("FISCORA_DOCUMENTS_DIR");
    if (!override.isEmpty())
        return QDir::cleanPath(override);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString tempDir() { return QDir::tempPath(); }

QString assetsDir()
{
    const QString override = qEnvironmentVariable("FISCORA_ASSETS_DIR");
    if (!override.isEmpty())
        return QDir::cleanPath(override);
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(appDir).filePath(QStringLiteral("assets"));
}

QString asset(const QString& relativePath) { return QDir(assetsDir()).filePath(relativePath); }
} // namespace Paths
