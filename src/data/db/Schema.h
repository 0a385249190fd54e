#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The definition of schema version 14: tables, columns and indexes, in the
// order the file is created.
struct ColumnDef
{
    QString name;
    QString definition; // type, constraints and default, as in CREATE TABLE
    bool required = false; // an insert must supply it
    int minLength = -1;    // text-length rule checked before SQLite; -1 = none
    int maxLength = -1;
    QString affinity() const { return definition.section(QLatin1Char(' '), 0, 0); }
};

struct TableDef
{
    QString name;
    std::vector<ColumnDef> columns;
    QString tableConstraints; // e.g. a composite primary key
    QString createSql(const QString& asName = {}) const;
    const ColumnDef* column(const QString& name) const;
    QStringList columnNames() const;
};

namespace Schema {
constexpr int version = 14;

const TableDef& empresas();
const TableDef& certificadoMeta();
const TableDef& tomadores();
const TableDef& servicos();
const TableDef& notas();
const TableDef& notaEventos();
const TableDef& exportacoes();
const TableDef& exportacaoNotas();
const TableDef& logEntries();

// The nine tables in creation order.
const std::vector<const TableDef*>& tables();
const TableDef* table(const QString& name);

// "create main indexes" (ends by running the secondary group) and
// "create secondary indexes".
const QStringList& mainIndexes();
const QStringList& secondaryIndexes();
// One of the main indexes, also made on opening a file of the current
// version that lacks it (one written before the notes list paged through it).
const QString& indiceDaListaDeNotas();
} // namespace Schema
