#pragma once

#include <SQLiteCpp/Database.h>

// Brings a freshly opened connection to the current schema: creates a new
// file, upgrades an older one in a single transaction (so a failed upgrade
// leaves the file as it was), refuses a file made by a newer program, and
// turns foreign-key enforcement on.
namespace SchemaUpgrader {
void openAndUpgrade(SQLite::Database& db);
int userVersion(SQLite::Database& db);
} // namespace SchemaUpgrader
