/*
 * Works out each folder anew on every call, with nothing cached, so a changed environment variable
 * takes effect at the next call. The database and asset paths are built on the two redirectable
 * folders and follow them.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Paths {
QString documentsDir()
{
    const QString override = qEnvironmentVariable("FISCORA_DOCUMENTS_DIR");
    if (!override.isEmpty())
        return QDir::cleanPath(override);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString arquivoBanco()
{
    return QDir(documentsDir()).filePath(QStringLiteral("fiscora.sqlite"));
}

QString tempDir()
{
    return QDir::tempPath();
}

QString assetsDir()
{
    const QString override = qEnvironmentVariable("FISCORA_ASSETS_DIR");
    if (!override.isEmpty())
        return QDir::cleanPath(override);
    // applicationDirPath() needs an application object; code that runs without one searches from
    // the working directory.
    const QString appDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // Next to the executable, or installed under <prefix>/share/vantora. In a
    // build tree the executables sit one or two folders below the copied assets.
    for (const char* relative : {"assets", "../share/vantora/assets", "../assets", "../../assets"}) {
        const QString candidate = QDir(appDir).filePath(QString::fromLatin1(relative));
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
    }
    // No candidate existed. The path is returned all the same, so the caller meets the error when
    // it opens an asset.
    return QDir(appDir).filePath(QStringLiteral("assets"));
}

QString asset(const QString& relativePath)
{
    return QDir(assetsDir()).filePath(relativePath);
}
} // namespace Paths
