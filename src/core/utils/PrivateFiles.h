#pragma once

#include <QString>

// The program's files hold clients' documents, addresses and amounts: they
// are readable by their owner only, whatever the umask. Folders the program
// creates are 0700, files 0600. Every function works on local paths and
// raises nothing; the callers report failures in their own words.
namespace PrivateFiles {
constexpr unsigned modoPasta = 0700;
constexpr unsigned modoArquivo = 0600;

// Creates `path` and any missing parent folder, each one it creates 0700.
// Existing folders are left as they are. False when the folder does not exist
// afterwards.
bool criarPasta(const QString& path);
// Creates an empty file 0600 unless one exists (then nothing changes). False
// when the file does not exist afterwards.
bool criarArquivo(const QString& path);
// Removes the group and other bits of an existing file or folder. True when
// it changed a mode; a missing path changes nothing.
bool restringir(const QString& path);
// restringir() on `folder` and everything below it, without following
// symbolic links. The number of modes it changed.
int restringirArvore(const QString& folder);
} // namespace PrivateFiles
