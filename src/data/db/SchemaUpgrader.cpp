/*
 * Moves a SQLite file from whatever schema version it carries to the one defined in Schema.
 * openAndUpgrade() reads the stored version, then creates everything, runs the upgrade steps or
 * merely ensures one index, and stamps the new version in the same transaction. The steps either
 * add a single column or rebuild a whole table by copying, and both take the current definitions
 * as their target. Foreign keys must be off before that transaction begins and are switched on at
 * the end.
 */
#include "data/db/SchemaUpgrader.h"

#include "core/errors/AppException.h"
#include "data/db/Schema.h"

#include <QSet>
#include <QStringList>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace {

// SQLiteCpp throws when a statement fails, so an error in any step leaves openAndUpgrade() before
// the commit and the transaction rolls back.
void exec(SQLite::Database& db, const QString& sql) { db.exec(sql.toUtf8().toStdString()); }

bool tableExists(SQLite::Database& db, const QString& table) { return db.tableExists(table.toUtf8().toStdString()); }

QSet<QString> columnsOf(SQLite::Database& db, const QString& table)
{
    QSet<QString> names;
    SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, table.toUtf8().toStdString());
    while (st.executeStep())
        names.insert(QString::fromUtf8(st.getColumn(0).getText()));
    return names;
}

void createMainIndexes(SQLite::Database& db);

void createSecondaryIndexes(SQLite::Database& db)
{
    for (const QString& sql : Schema::secondaryIndexes())
        exec(db, sql);
}

// Also runs the secondary group, so callers need one call for both. The statements use IF NOT
// EXISTS, which makes repeating them harmless.
void createMainIndexes(SQLite::Database& db)
{
    for (const QString& sql : Schema::mainIndexes())
        exec(db, sql);
    createSecondaryIndexes(db);
}

void createAll(SQLite::Database& db)
{
    for (const TableDef* table : Schema::tables())
        exec(db, table->createSql());
    createMainIndexes(db);
}

// ALTER TABLE … ADD COLUMN with the column's full current definition. A
// column that is already there (a file older than 7 whose companies table was
// rebuilt to the current definition) is left alone.
void addColumn(SQLite::Database& db, const TableDef& table, const QString& column)
{
    // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a column twice is an error. The
    // column must also be in the current definition and be nullable or have a constant default, or
    // SQLite cannot fill the existing rows.
    if (!tableExists(db, table.name) || columnsOf(db, table.name).contains(column))
        return;
    const ColumnDef* def = table.column(column);
    exec(db, QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN \"%2\" %3").arg(table.name, column, def->definition));
}

// Brings a table to its current definition while keeping its rows. Columns
// the old table lacks (only in files older than 7) take their defaults, or an
// empty value when NOT NULL has no default.
void rebuild(SQLite::Database& db, const TableDef& table, const QString& replaceColumn = {},
             const QString& replacement = {})
{
    if (!tableExists(db, table.name)) {
        exec(db, table.createSql());
        return;
    }
    // Dropping the table also drops its indexes and triggers, so their SQL is saved for replay.
    // Entries with NULL sql are the automatic indexes behind UNIQUE and PRIMARY KEY, which the new
    // table makes itself. The inner scope finalises the query before the table it concerns is
    // dropped.
    QStringList remembered;
    {
        SQLite::Statement st(db, "SELECT sql FROM sqlite_master WHERE tbl_name = ? "
                                 "AND type IN ('index', 'trigger', 'view') AND sql IS NOT NULL");
        st.bind(1, table.name.toUtf8().toStdString());
        while (st.executeStep())
            remembered << QString::fromUtf8(st.getColumn(0).getText());
    }
    const QString tmp = QStringLiteral("tmp_for_copy_") + table.name;
    // createSql() uses IF NOT EXISTS, so a leftover temporary table would otherwise be kept with
    // its old columns and rows.
    exec(db, QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(tmp));
    exec(db, table.createSql(tmp));

    const QSet<QString> old = columnsOf(db, table.name);
    QStringList targets;
    QStringList sources;
    // Builds matching target and source lists. A column left out of both gets its default or NULL,
    // and an old column missing from the current definition is not copied.
    for (const ColumnDef& column : table.columns) {
        // Tested first, so the replacement wins even if the old table already has the column.
        if (column.name == replaceColumn) {
            targets << QLatin1Char('"') + column.name + QLatin1Char('"');
            sources << replacement;
        } else if (old.contains(column.name)) {
            targets << QLatin1Char('"') + column.name + QLatin1Char('"');
            sources << QLatin1Char('"') + column.name + QLatin1Char('"');
        } else if (column.definition.contains(QStringLiteral("NOT NULL")) &&
                   !column.definition.contains(QStringLiteral("DEFAULT")) &&
                   !column.definition.contains(QStringLiteral("PRIMARY KEY"))) {
            targets << QLatin1Char('"') + column.name + QLatin1Char('"');
            // For a missing uf, defined as TEXT NOT NULL, the affinity is TEXT and each old row
            // gets ''; a missing INTEGER NOT NULL column gets 0.
            sources << (column.affinity() == QStringLiteral("TEXT") ? QStringLiteral("''") : QStringLiteral("0"));
        }
    }
    exec(db, QStringLiteral("INSERT INTO \"%1\" (%2) SELECT %3 FROM \"%4\"")
                 .arg(tmp, targets.join(QStringLiteral(", ")), sources.join(QStringLiteral(", ")), table.name));
    // With foreign keys enforced, DROP TABLE would first delete the rows and could fail on
    // references from other tables. Ids are copied unchanged, so those references match again
    // after the rename.
    exec(db, QStringLiteral("DROP TABLE \"%1\"").arg(table.name));
    // Legacy mode keeps the rename from checking or rewriting triggers, views and references
    // elsewhere in the schema, which name the table just dropped.
    exec(db, QStringLiteral("PRAGMA legacy_alter_table = ON"));
    exec(db, QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(tmp, table.name));
    exec(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    for (const QString& sql : remembered)
        exec(db, sql);
}

// Before version 4 nothing stopped two notes from sharing environment, series
// and number. The note that matters fiscally (authorised, cancelled or
// replaced; else the oldest) keeps the number; the others get fresh numbers
// above the series' highest, oldest first, so no note is lost.
void renumberDuplicates(SQLite::Database& db)
{
    if (!tableExists(db, QStringLiteral("notas")))
        return;
    struct Key
    {
        qint64 ambiente;
        QString serie;
        qint64 numero;
    };
    std::vector<Key> groups;
    {
        SQLite::Statement st(db, "SELECT ambiente, serie_dps, numero_dps FROM notas "
                                 "GROUP BY ambiente, serie_dps, numero_dps HAVING COUNT(*) > 1");
        while (st.executeStep())
            groups.push_back({st.getColumn(0).getInt64(), QString::fromUtf8(st.getColumn(1).getText()),
                              st.getColumn(2).getInt64()});
    }
    // Say notes 3, 5 and 9 share number 7, only 5 has a listed status, and the series' highest
    // number is 12. The order is 5, 3, 9, so 5 keeps 7, note 3 gets 13 and note 9 gets 14, because
    // MAX is read afresh for each update.
    for (const Key& key : groups) {
        std::vector<qint64> ids;
        SQLite::Statement st(db, "SELECT id FROM notas WHERE ambiente = ? AND serie_dps = ? AND numero_dps = ? "
                                 "ORDER BY (status IN (2, 4, 5)) DESC, id ASC");
        // qint64 is long long, which on some platforms is a different type from int64_t; the cast
        // selects the right bind overload.
        st.bind(1, static_cast<int64_t>(key.ambiente));
        st.bind(2, key.serie.toUtf8().toStdString());
        st.bind(3, static_cast<int64_t>(key.numero));
        while (st.executeStep())
            ids.push_back(st.getColumn(0).getInt64());
        for (std::size_t i = 1; i < ids.size(); ++i) {
            SQLite::Statement up(db, "UPDATE notas SET numero_dps = (SELECT MAX(numero_dps) + 1 FROM notas "
                                     "WHERE ambiente = ? AND serie_dps = ?) WHERE id = ?");
            up.bind(1, static_cast<int64_t>(key.ambiente));
            up.bind(2, key.serie.toUtf8().toStdString());
            up.bind(3, static_cast<int64_t>(ids[i]));
            up.exec();
        }
    }
}

// Every test compares with the version the file started at, and the blocks are not in numeric
// order. A file at 9 runs the blocks for 12, 13, 10, 11 and 14.
void upgrade(SQLite::Database& db, int from)
{
    const TableDef& empresas = Schema::empresas();
    const TableDef& notas = Schema::notas();
    const QString minEmpresa = QStringLiteral("(SELECT MIN(id) FROM empresas)");

    // Tables that the oldest files never had start empty, in their current form.
    for (const TableDef* table : Schema::tables())
        if (!tableExists(db, table->name))
            exec(db, table->createSql());

    if (from < 12)
        addColumn(db, notas, QStringLiteral("codigo_municipio_ibge_prestacao"));
    if (from < 13) {
        for (const char* c : {"iss_retido", "base_iss_centavos", "aliquota_iss_escalada", "iss_retido_centavos",
                              "valor_liquido_centavos"})
            addColumn(db, notas, QString::fromLatin1(c));
    }
    if (from < 6)
        rebuild(db, empresas);
    if (from < 7)
        rebuild(db, empresas);
    if (from < 3)
        addColumn(db, empresas, QStringLiteral("serie_dps"));
    if (from < 4) {
        renumberDuplicates(db);
        // empresa_id may not exist yet in such a file, so this form omits it. The step below 10
        // replaces the index. Duplicates must be gone first, or creating it fails.
        exec(db, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_notas_numeracao ON notas "
                                "(ambiente, serie_dps, numero_dps)"));
    }
    if (from < 5)
        createSecondaryIndexes(db);
    if (from < 8)
        addColumn(db, empresas, QStringLiteral("inscricao_municipal"));
    if (from < 9)
        addColumn(db, empresas, QStringLiteral("im_exigida_municipio"));
    if (from < 10) {
        addColumn(db, empresas, QStringLiteral("ativa"));
        // Picks the same company that minEmpresa assigns to the existing rows, so the old data
        // ends up under the active company.
        exec(db, QStringLiteral("UPDATE empresas SET ativa = 1 WHERE id = (SELECT MIN(id) FROM empresas)"));
        for (const TableDef* table :
             {&Schema::certificadoMeta(), &Schema::tomadores(), &Schema::servicos(), &notas, &Schema::exportacoes()})
            rebuild(db, *table, QStringLiteral("empresa_id"), minEmpresa);
        // The rebuilds have just replayed the old indexes. They must go before
        // createMainIndexes(), whose IF NOT EXISTS would otherwise keep forms without the company.
        exec(db, QStringLiteral("DROP INDEX IF EXISTS idx_notas_numeracao"));
        exec(db, QStringLiteral("DROP INDEX IF EXISTS idx_tomadores_documento"));
        createMainIndexes(db);
    }
    if (from < 11)
        addColumn(db, empresas, QStringLiteral("ultima_nfse_emitida"));
    if (from < 14)
        addColumn(db, empresas, QStringLiteral("p_tot_trib_sn_escalada"));
}

} // namespace

namespace SchemaUpgrader {

// SQLite reports 0 for a file whose version was never set, which openAndUpgrade() takes to mean a
// new file.
int userVersion(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

void openAndUpgrade(SQLite::Database& db)
{
    const int from = userVersion(db);
    // Checked before anything is written, so a newer file is left untouched.
    if (from > Schema::version) {
        throw AppException(
            QStringLiteral("Este banco de dados foi gravado por uma versão mais nova do Vantora (esquema %1) "
                           "e não pode ser aberto por esta versão (esquema %2). Atualize o programa.")
                .arg(from)
                .arg(Schema::version),
            QStringLiteral("BANCO_VERSAO_NOVA"));
    }
    if (from != Schema::version) {
        // Enforcement stays off while tables are rebuilt; it is turned on below.
        db.exec("PRAGMA foreign_keys = OFF");
        SQLite::Transaction transaction(db);
        if (from == 0) {
            createAll(db);
        } else {
            upgrade(db, from);
            // Files from version 10 to 13 skip createMainIndexes() and get the index here.
            exec(db, Schema::indiceDaListaDeNotas());
        }
        db.exec("PRAGMA user_version = " + std::to_string(Schema::version));
        transaction.commit();
    } else {
        // An index needs no new version: a file of this version without it
        // gets it once, here.
        exec(db, Schema::indiceDaListaDeNotas());
    }
    // Enforcement belongs to the connection and is not stored in the file, so it is set on every
    // open.
    db.exec("PRAGMA foreign_keys = ON");
}

} // namespace SchemaUpgrader
