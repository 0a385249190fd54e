#pragma once

#include <QString>

// Files as older versions of the program left them, built from the current
// definitions minus what each upgrade step adds. Used to exercise upgrades.
namespace OldSchemas {
// Creates the tables and indexes of schema `version` (3, 9 or 11) in a new
// file at `path` and stamps its user_version.
void create(const QString& path, int version);
} // namespace OldSchemas
