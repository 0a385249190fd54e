/*
 * Runs SQL on one SQLite connection, opened on demand and shared by threads. Typed writes build
 * their SQL and go through write(), which either announces the table at once or, inside a
 * transaction, adds it to m_pending for finish() to announce after COMMIT. m_mutex guards m_db,
 * m_depth and m_pending; it is recursive because a transaction body calls the same locking methods
 * on its own thread. m_depth is 0 outside a transaction, 1 in the outer one and higher inside
 * savepoints.
 */
#include "data/db/AppDatabase.h"

#include "core/async/ControllerTask.h"
#include "core/errors/AppException.h"
#include "core/utils/PrivateFiles.h"
#include "data/db/SchemaUpgrader.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>

namespace {
QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}
} // namespace

AppDatabase::AppDatabase(QString filePath, QObject* parent) : QObject(parent), m_filePath(std::move(filePath))
{
}

AppDatabase::~AppDatabase()
{
    // A watched query deleted while its run was in flight left that run
    // behind on the database pool, still pointing here: let it end first.
    ControllerTask::pool(ControllerTask::Pool::banco)->waitForDone();
}

void AppDatabase::open()
{
    std::lock_guard lock(m_mutex);
    connection();
}

// A transaction holds the lock for its whole body, so a call from another thread waits for it to
// end. Only the thread running the transaction can see true.
bool AppDatabase::inTransaction() const
{
    std::lock_guard lock(m_mutex);
    return m_depth > 0;
}

// The caller must hold m_mutex: the test and the assignment of m_db are not protected here.
SQLite::Database& AppDatabase::connection()
{
    if (m_db)
        return *m_db;
    const QString dir = QFileInfo(m_filePath).absolutePath();
    if (!PrivateFiles::criarPasta(dir))
        throw AppException(QStringLiteral("Não foi possível criar a pasta do banco de dados: ") + dir);
    // Created 0600 before SQLite opens it: its journal takes the same mode.
    if (!PrivateFiles::criarArquivo(m_filePath))
        throw AppException(QStringLiteral("Não foi possível criar o banco de dados: ") + m_filePath);
    // The connection's own lock is redundant with m_mutex, and taking it at
    // every column read shows in large listings.
    auto db = std::make_unique<SQLite::Database>(
        utf8(m_filePath).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    // Milliseconds to wait on a lock held by another connection before a statement fails as busy.
    db->setBusyTimeout(5000);
    // A failure here leaves m_db empty, so the next statement tries again.
    SchemaUpgrader::openAndUpgrade(*db);
    m_db = std::move(db);
    return *m_db;
}

// SQLite numbers parameters from 1, so with offset 0 args[0] goes to parameter 1. An empty
// SqlValue (monostate) binds NULL.
void AppDatabase::bind(SQLite::Statement& statement, const SqlArgs& args, int offset) const
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const int index = offset + static_cast<int>(i) + 1;
        const SqlValue& v = args[i];
        if (std::holds_alternative<std::monostate>(v))
            statement.bind(index);
        else if (const auto* n = std::get_if<qint64>(&v))
            statement.bind(index, static_cast<int64_t>(*n));
        else
            statement.bind(index, std::get<QString>(v).toUtf8().toStdString());
    }
}

// Also refuses names the table does not have, which matters because insert() and update() paste
// them into the SQL text. Lengths are in UTF-16 units, as QString counts them; a negative limit
// means none, and NULL or integer values skip the length test.
void AppDatabase::checkLengths(const TableDef& table, const ColumnValues& values) const
{
    for (const auto& [name, value] : values) {
        const ColumnDef* column = table.column(name);
        if (!column)
            throw InvalidDataException(QStringLiteral("Coluna desconhecida: ") + table.name +
                                       QLatin1Char('.') + name);
        const auto* text = std::get_if<QString>(&value);
        if (!text || (column->minLength < 0 && column->maxLength < 0))
            continue;
        const auto length = text->size();
        const bool tooShort = column->minLength >= 0 && length < column->minLength;
        const bool tooLong = column->maxLength >= 0 && length > column->maxLength;
        if (!tooShort && !tooLong)
            continue;
        QString rule;
        // Both limits negative was skipped above, so equal limits are a real length: 15 characters
        // where both are 14 reads "exatamente 14 caracteres (tem 15)".
        if (column->minLength == column->maxLength)
            rule = QStringLiteral("exatamente %1 caracteres").arg(column->minLength);
        else if (column->minLength >= 0 && column->maxLength >= 0)
            rule = QStringLiteral("entre %1 e %2 caracteres").arg(column->minLength).arg(column->maxLength);
        else if (column->maxLength >= 0)
            rule = QStringLiteral("no máximo %1 caracteres").arg(column->maxLength);
        else
            rule = QStringLiteral("no mínimo %1 caracteres").arg(column->minLength);
        throw InvalidDataException(QStringLiteral("Valor inválido para %1.%2: deve ter %3 (tem %4).")
                                       .arg(table.name, name, rule)
                                       .arg(length));
    }
}

int AppDatabase::write(const QString& table, const QString& sql, const SqlArgs& args, qint64* rowid)
{
    int changed = 0;
    {
        std::lock_guard lock(m_mutex);
        SQLite::Statement statement(connection(), utf8(sql).toStdString());
        bind(statement, args);
        changed = statement.exec();
        // Read under the lock: another thread's insert would move it.
        if (rowid)
            *rowid = m_db->getLastInsertRowid();
        // No row changed means there is nothing to announce, inside or outside a transaction.
        if (changed == 0)
            return 0;
        if (m_depth > 0) {
            m_pending.insert(table);
            return changed;
        }
    }
    // Announce without holding the connection: a listener may query at once.
    announce({table});
    return changed;
}

void AppDatabase::announce(const QStringList& tables)
{
    if (!tables.isEmpty())
        Q_EMIT tablesChanged(tables);
}

qint64 AppDatabase::insert(const TableDef& table, const ColumnValues& values)
{
    // Required means named in values: a NULL given explicitly passes this test.
    for (const ColumnDef& column : table.columns) {
        if (!column.required)
            continue;
        const bool given =
            std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == column.name; });
        if (!given)
            throw InvalidDataException(QStringLiteral("Coluna obrigatória ausente: ") + table.name +
                                       QLatin1Char('.') + column.name);
    }
    checkLengths(table, values);

    QStringList names;
    QStringList marks;
    SqlArgs args;
    for (const auto& [name, value] : values) {
        names << (QLatin1Char('"') + name + QLatin1Char('"'));
        marks << QStringLiteral("?");
        args.push_back(value);
    }
    const QString sql = values.empty() ? QStringLiteral("INSERT INTO \"%1\" DEFAULT VALUES").arg(table.name)
                                       : QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                             .arg(table.name, names.join(QStringLiteral(", ")),
                                                  marks.join(QStringLiteral(", ")));
    qint64 id = 0;
    write(table.name, sql, args, &id);
    return id;
}

int AppDatabase::update(const TableDef& table, const ColumnValues& values, const QString& where,
                        const SqlArgs& whereArgs)
{
    if (values.empty())
        return 0;
    checkLengths(table, values);
    QStringList sets;
    SqlArgs args;
    for (const auto& [name, value] : values) {
        sets << (QLatin1Char('"') + name + QStringLiteral("\" = ?"));
        args.push_back(value);
    }
    // The SET marks come before those of `where` in the statement, so the arguments must follow
    // that order: two values and one condition bind as 1, 2 and 3.
    args.insert(args.end(), whereArgs.begin(), whereArgs.end());
    // One arg() call with three texts substitutes in a single pass, so a "%1" inside `where`, as
    // in a LIKE pattern, is left alone.
    const QString sql = QStringLiteral("UPDATE \"%1\" SET %2 WHERE %3")
                            .arg(table.name, sets.join(QStringLiteral(", ")), where);
    return write(table.name, sql, args);
}

int AppDatabase::deleteWhere(const TableDef& table, const QString& where, const SqlArgs& whereArgs)
{
    const QString sql = QStringLiteral("DELETE FROM \"%1\" WHERE %2").arg(table.name, where);
    return write(table.name, sql, whereArgs);
}

// The callback runs with the lock held: it may issue other statements from this thread, but a slow
// one keeps other threads waiting. The statement moves on after each call, so anything kept from a
// row must be copied out.
void AppDatabase::select(const QString& sql, const SqlArgs& args,
                         const std::function<void(SQLite::Statement&)>& row)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement statement(connection(), utf8(sql).toStdString());
    bind(statement, args);
    while (statement.executeStep())
        row(statement);
}

SqlValue AppDatabase::selectValue(const QString& sql, const SqlArgs& args)
{
    SqlValue result;
    bool first = true;
    // select() steps through every row, so the flag keeps later ones from overwriting the first.
    // With no rows, result stays monostate, the same as a NULL.
    select(sql, args, [&](SQLite::Statement& st) {
        if (!first)
            return;
        first = false;
        const SQLite::Column c = st.getColumn(0);
        if (c.isNull())
            result = std::monostate{};
        else if (c.isInteger())
            result = static_cast<qint64>(c.getInt64());
        else
            result = QString::fromUtf8(c.getText());
    });
    return result;
}

int AppDatabase::customStatement(const QString& sql, const SqlArgs& args)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement statement(connection(), utf8(sql).toStdString());
    bind(statement, args);
    return statement.exec();
}

// Savepoints are named after the depth before the increment: the first nested level is s1 and
// raises m_depth to 2. If the statement throws, m_depth is unchanged, and transaction() does not
// call rollback() because begin() runs before its try.
void AppDatabase::begin()
{
    SQLite::Database& db = connection();
    if (m_depth == 0) {
        db.exec("BEGIN");
        m_pending.clear();
    } else {
        db.exec("SAVEPOINT s" + std::to_string(m_depth));
    }
    ++m_depth;
}

// Decrementing first gives back the name begin() used: from depth 2 it releases s1. On failure the
// depth is restored so that rollback() acts on this same level.
void AppDatabase::finish(std::unique_lock<std::recursive_mutex>& lock)
{
    --m_depth;
    if (m_depth > 0) {
        try {
            m_db->exec("RELEASE s" + std::to_string(m_depth));
        } catch (...) {
            ++m_depth;
            throw;
        }
        return;
    }
    try {
        m_db->exec("COMMIT");
    } catch (...) {
        ++m_depth; // so that rollback() unwinds the outer transaction
        throw;
    }
    const QStringList tables(m_pending.begin(), m_pending.end());
    m_pending.clear();
    // Announce without holding the connection: a listener may query at once.
    lock.unlock();
    announce(tables);
}

void AppDatabase::rollback()
{
    // Called with the lock held, after body or finish() threw.
    if (m_depth <= 0 || !m_db)
        return;
    --m_depth;
    try {
        if (m_depth > 0) {
            const std::string sp = "s" + std::to_string(m_depth);
            // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes
            // it.
            m_db->exec("ROLLBACK TO " + sp);
            m_db->exec("RELEASE " + sp);
        } else {
            m_db->exec("ROLLBACK");
            m_pending.clear();
        }
    } catch (const SQLite::Exception&) {
        // SQLite may already have rolled back by itself (e.g. on SQLITE_FULL);
        // the original error is what the caller must see.
        if (m_depth == 0)
            m_pending.clear();
    }
}
