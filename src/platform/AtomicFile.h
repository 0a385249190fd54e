#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes that never leave half a file under the target's name: the
// bytes go to a temporary file in the same folder, which is flushed to disk
// and then renamed over the target. A crash or an error leaves the previous
// file (or none) in place. Both raise FileSystemException; the target's
// folder must exist.
namespace AtomicFile {
void write(const QString& path, const QByteArray& bytes);
// Copies `source` to `target`, replacing any file there. Copying a file onto
// itself leaves it unchanged.
void copy(const QString& source, const QString& target);
} // namespace AtomicFile
