/*
 * Builds the SQL for a table whose rows carry an ativo flag and a company id, and turns the rows
 * into Record values through the reader in the configuration. The reads share the protected
 * select, which fixes the column list and leaves the condition to its caller. Removal writes ativo
 * = 0, so the row leaves the company listing but can still be found and updated by id.
 */
#pragma once

#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/RecordReaders.h"

#include <QList>

#include <optional>

// Common repository of the tables whose rows belong to a company and are
// deactivated instead of deleted (clients, services): a removed row keeps
// every note that names it readable.
template <class Record>
class BaseAtivoRepo
{
public:
    struct Config
    {
        // Not owned: it is dereferenced on each query, so the definition must outlive the
        // repository.
        const TableDef* table;
        Record (*read)(SQLite::Statement&, int);
        QString orderColumn;
        QString typeName; // begins the "not found" message
    };

    BaseAtivoRepo(AppDatabase& db, Config config) : m_db(db), m_config(std::move(config)) {}
    virtual ~BaseAtivoRepo() = default;

    QList<Record> listarAtivos(qint64 empresaId)
    {
        // The column name becomes part of the SQL text, since a placeholder can bind values but
        // not identifiers.
        return select(QStringLiteral("ativo = 1 AND empresa_id = ? ORDER BY \"%1\" ASC").arg(m_config.orderColumn),
                      {empresaId});
    }

    std::optional<Record> obterPorId(qint64 id)
    {
        const QList<Record> rows = select(QStringLiteral("id = ? LIMIT 1"), {id});
        return rows.isEmpty() ? std::nullopt : std::optional<Record>(rows.first());
    }

    template <class Companion>
    void atualizar(qint64 id, const Companion& companion)
    {
        const ColumnValues columns = companion.columns();
        // With no columns to write there is nothing to update, so a lookup decides whether the id
        // exists; either way an unknown id ends in the exception.
        const bool found = columns.empty()
                               ? obterPorId(id).has_value()
                               : m_db.update(*m_config.table, columns, QStringLiteral("id = ?"), {id}) > 0;
        if (!found)
            throw NotFoundException(m_config.typeName + QStringLiteral(" não encontrado para atualização."),
                                    QStringLiteral("NAO_ENCONTRADO"));
    }

    int remover(qint64 id)
    {
        return m_db.update(*m_config.table, {{QStringLiteral("ativo"), qint64{0}}}, QStringLiteral("id = ?"), {id});
    }

protected:
    QList<Record> select(const QString& whereAndOrder, const SqlArgs& args)
    {
        QList<Record> list;
        m_db.select(QStringLiteral("SELECT %1 FROM \"%2\" WHERE %3")
                        .arg(RecordReaders::selectList(*m_config.table), m_config.table->name, whereAndOrder),
                    args, [&](SQLite::Statement& st) { list.append(m_config.read(st, 0)); });
        return list;
    }

    AppDatabase& m_db;
    Config m_config;
};
