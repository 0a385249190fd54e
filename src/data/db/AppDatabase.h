#pragma once

#include "data/db/Schema.h"
#include "data/db/SqlValue.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

// The one SQLite file of the program. The connection opens at the first
// statement (creating or upgrading the file to the current schema) and runs
// statements one at a time: every call takes the connection's lock, and a
// transaction keeps it for its whole body. A transaction inside another one
// becomes a savepoint of it.
//
// Typed writes (insert/update/deleteWhere) remember the tables they touch and
// announce them through tablesChanged() once their transaction commits;
// custom statements announce nothing.
class AppDatabase final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDatabase)

public:
    static constexpr int schemaVersion = Schema::version;

    // The creator chooses the file: the program its documents directory's
    // "fiscora.sqlite", a test one of its own. The data layer knows no platform paths.
    explicit AppDatabase(QString filePath, QObject* parent = nullptr);
    ~AppDatabase() override;

    const QString& filePath() const { return m_filePath; }

    // Table accessors for typed statements.
    const TableDef& empresas() const { return Schema::empresas(); }
    const TableDef& certificadoMeta() const { return Schema::certificadoMeta(); }
    const TableDef& tomadores() const { return Schema::tomadores(); }
    const TableDef& servicos() const { return Schema::servicos(); }
    const TableDef& notas() const { return Schema::notas(); }
    const TableDef& notaEventos() const { return Schema::notaEventos(); }
    const TableDef& exportacoes() const { return Schema::exportacoes(); }
    const TableDef& exportacaoNotas() const { return Schema::exportacaoNotas(); }
    const TableDef& logEntries() const { return Schema::logEntries(); }

    // Typed insert: checks required columns and text lengths first, leaves
    // absent columns to their defaults. Returns the new rowid.
    qint64 insert(const TableDef& table, const ColumnValues& values);
    // Typed update of the rows matching `where` (with its own `?` arguments).
    // Returns the number of rows changed.
    int update(const TableDef& table, const ColumnValues& values, const QString& where,
               const SqlArgs& whereArgs);
    // Typed delete. Returns the number of rows deleted.
    int deleteWhere(const TableDef& table, const QString& where, const SqlArgs& whereArgs);

    // Runs a query and hands each row to `row`.
    void select(const QString& sql, const SqlArgs& args, const std::function<void(SQLite::Statement&)>& row);
    // One value of the first row (NULL when there is none).
    SqlValue selectValue(const QString& sql, const SqlArgs& args = {});
    // A custom statement: runs as written and notifies nobody.
    int customStatement(const QString& sql, const SqlArgs& args = {});

    // Runs body so that all its statements commit together or none does.
    template <class F> auto transaction(F&& body) -> decltype(body())
    {
        std::unique_lock lock(m_mutex);
        begin();
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                finish(lock);
            } else {
                auto result = body();
                finish(lock);
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Opens the file now (normally done by the first statement).
    void open();
    bool inTransaction() const;

Q_SIGNALS:
    // Tables changed by committed typed writes.
    void tablesChanged(const QStringList& tables);

private:
    SQLite::Database& connection();
    void bind(SQLite::Statement& statement, const SqlArgs& args, int offset = 0) const;
    void checkLengths(const TableDef& table, const ColumnValues& values) const;
    // The tail every typed write shares. Returns the rows changed and, when
    // asked, the rowid of the last insert.
    int write(const QString& table, const QString& sql, const SqlArgs& args, qint64* rowid = nullptr);
    void begin();
    void finish(std::unique_lock<std::recursive_mutex>& lock);
    void rollback();
    void announce(const QStringList& tables);

    QString m_filePath;
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<SQLite::Database> m_db;
    int m_depth = 0;
    QSet<QString> m_pending;
};
