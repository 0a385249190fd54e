#pragma once

#include "data/db/Records.h"
#include "data/db/Schema.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

// Turning rows into records. Each reader takes the table's columns in schema
// order starting at `offset`, as listed by selectList().
namespace RecordReaders {
// "t"."c1", "t"."c2", … for every column of the table, in schema order.
QString selectList(const TableDef& table, const QString& alias = {});

Empresa empresa(SQLite::Statement& st, int offset = 0);
CertificadoMetaData certificadoMeta(SQLite::Statement& st, int offset = 0);
Tomadore tomadore(SQLite::Statement& st, int offset = 0);
Servico servico(SQLite::Statement& st, int offset = 0);
Nota nota(SQLite::Statement& st, int offset = 0);
NotaEvento notaEvento(SQLite::Statement& st, int offset = 0);
Exportacoe exportacoe(SQLite::Statement& st, int offset = 0);
ExportacaoNota exportacaoNota(SQLite::Statement& st, int offset = 0);
LogEntry logEntry(SQLite::Statement& st, int offset = 0);
} // namespace RecordReaders
