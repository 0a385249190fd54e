#pragma once

#include <QString>

// What an older run left readable by other users in the documents folder —
// the database with its journal, the notes' files, the export archives — is
// tightened to owner-only when the program opens that folder. New files are
// created private by the code that writes them.
namespace ArquivosPrivados {
// Changes the modes under `documentos` (only the program's own entries, never
// the user's other files) and returns how many it changed.
int restringirExistentes(const QString& documentos, const QString& arquivoBanco);
// The activity-log line for `quantidade` changed modes.
QString mensagemRestringidos(int quantidade);
} // namespace ArquivosPrivados
