/*
 * Creates folders and files with owner-only modes and strips group and other access from existing
 * ones. Modes are set again after creation because the umask may have removed owner bits.
 */
#include "core/utils/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray nativo(const QString& path)
{
    return QFile::encodeName(path);
}
} // namespace

namespace PrivateFiles {
bool criarPasta(const QString& path)
{
    const QString limpo = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(limpo).isDir())
        return true;
    const QString pai = QFileInfo(limpo).path();
    // Parents are created first; the recursion ends at an existing folder or at the root, which is
    // its own parent.
    if (pai != limpo && !criarPasta(pai))
        return false;
    if (::mkdir(nativo(limpo).constData(), modoPasta) != 0 && errno != EEXIST)
        return false;
    // mkdir's mode passes through the umask; ours must not.
    ::chmod(nativo(limpo).constData(), modoPasta);
    return QFileInfo(limpo).isDir();
}

bool criarArquivo(const QString& path)
{
    // O_EXCL makes an existing file fail with EEXIST, so it is neither opened nor changed.
    const int fd = ::open(nativo(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modoArquivo);
    if (fd >= 0) {
        ::fchmod(fd, modoArquivo);
        ::close(fd);
        return true;
    }
    // exists() follows links, so a dangling link at this path gives false.
    return errno == EEXIST && QFileInfo::exists(path);
}

bool restringir(const QString& path)
{
    struct stat info
    {
    };
    // chmod follows symbolic links, so a link is skipped to leave its target's mode alone.
    if (::lstat(nativo(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    const mode_t atual = info.st_mode & 07777;
    // Owner and special bits stay: 0755 becomes 0700 and 0644 becomes 0600.
    const mode_t novo = atual & ~static_cast<mode_t>(S_IRWXG | S_IRWXO);
    if (novo == atual)
        return false;
    return ::chmod(nativo(path).constData(), novo) == 0;
}

int restringirArvore(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return 0;
    int alterados = restringir(folder) ? 1 : 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString caminho = it.next();
        if (restringir(caminho))
            ++alterados;
    }
    return alterados;
}
} // namespace PrivateFiles
