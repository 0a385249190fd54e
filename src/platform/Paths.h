#pragma once

#include <QString>

// Where the program's files live. Each can be redirected by an environment
// variable, which is how tests, the CLI and the sandbox keep real data apart.
namespace Paths {
// FISCORA_DOCUMENTS_DIR, else the user's documents directory.
QString documentsDir();
// "fiscora.sqlite" in the documents directory: the program's database.
QString arquivoBanco();
// The platform's temporary directory.
QString tempDir();
// FISCORA_ASSETS_DIR, else "assets" next to the executable.
QString assetsDir();
QString asset(const QString& relativePath);
} // namespace Paths
