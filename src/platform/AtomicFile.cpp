/*
 * Replaces whole files through QSaveFile: `abrir` opens the temporary file, `gravar` appends bytes
 * to it, and `concluir` narrows its permissions and commits. `write` goes through these steps once
 * with bytes already in memory, while `copy` repeats the middle one for each block it reads. A
 * step that fails throws, which skips the commit.
 */
#include "platform/AtomicFile.h"

#include "platform/FileSystemException.h"

#include <QFile>
#include <QSaveFile>

namespace {
QSaveFile& abrir(QSaveFile& out)
{
    // Never fall back to writing in place when the folder refuses a temporary file.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw FileSystemException(QStringLiteral("Não foi possível criar o arquivo"), out.fileName(),
                                  out.errorString());
    return out;
}

void gravar(QSaveFile& out, const char* data, qint64 size)
{
    if (out.write(data, size) != size) {
        // Saved first because cancelWriting puts its own text in place of the write's error.
        const QString erro = out.errorString();
        out.cancelWriting();
        throw FileSystemException(QStringLiteral("Não foi possível gravar o arquivo"), out.fileName(), erro);
    }
}

void concluir(QSaveFile& out)
{
    // Set on the temporary file, so the finished file is never readable by others.
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString erro = out.errorString();
        out.cancelWriting();
        throw FileSystemException(QStringLiteral("Não foi possível gravar o arquivo"), out.fileName(), erro);
    }
    if (!out.commit())
        throw FileSystemException(QStringLiteral("Não foi possível gravar o arquivo"), out.fileName(),
                                  out.errorString());
}
} // namespace

namespace AtomicFile {
void write(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    abrir(out);
    gravar(out, bytes.constData(), bytes.size());
    concluir(out);
}

void copy(const QString& source, const QString& target)
{
    // Opened before the target, so a missing source fails without creating a temporary file.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Não foi possível abrir o arquivo"), source,
                                  in.errorString());
    QSaveFile out(target);
    abrir(out);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 lidos = in.read(buffer.data(), buffer.size());
        if (lidos < 0) {
            const QString erro = in.errorString();
            out.cancelWriting();
            throw FileSystemException(QStringLiteral("Não foi possível ler o arquivo"), source, erro);
        }
        if (lidos == 0)
            break;
        // Only the `lidos` bytes just read are valid: a 150000-byte file read in full blocks ends
        // with one of 18928, and the rest of the buffer still holds older data.
        gravar(out, buffer.constData(), lidos);
    }
    concluir(out);
}
} // namespace AtomicFile
