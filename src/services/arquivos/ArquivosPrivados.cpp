/*
 * Tightens the database files, then the "notas" tree, then the export archives, adding up the
 * changes for mensagemRestringidos to put into words.
 */
#include "services/arquivos/ArquivosPrivados.h"

#include "core/utils/PrivateFiles.h"

#include <QDir>

namespace ArquivosPrivados {
int restringirExistentes(const QString& documentos, const QString& arquivoBanco)
{
    int alterados = 0;
    // SQLite's journal and WAL files can hold database pages, so they need the same protection as
    // the database.
    for (const char* sufixo : {"", "-journal", "-wal", "-shm"})
        alterados += PrivateFiles::restringir(arquivoBanco + QLatin1String(sufixo)) ? 1 : 0;
    const QDir pasta(documentos);
    alterados += PrivateFiles::restringirArvore(pasta.filePath(QStringLiteral("notas")));
    // Looks only at the folder's direct entries, so an archive the user moved into a subfolder is
    // left alone.
    const QStringList zips =
        pasta.entryList({QStringLiteral("nfse_export_*.zip")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& nome : zips)
        alterados += PrivateFiles::restringir(pasta.filePath(nome)) ? 1 : 0;
    return alterados;
}

QString mensagemRestringidos(int quantidade)
{
    // Only 1 takes the singular; 0 and 2 both take the plural.
    return QStringLiteral("Permissões ajustadas para acesso somente do usuário: ") +
           QString::number(quantidade) +
           (quantidade == 1 ? QStringLiteral(" arquivo ou pasta") : QStringLiteral(" arquivos ou pastas")) +
           QStringLiteral(" do banco de dados, das notas e das exportações.");
}
} // namespace ArquivosPrivados
