/*
 * Reruns a query when an announced change touches one of its tables, numbering each run so that
 * results of older runs can be told apart.
 */
#include "data/db/WatchedQuery.h"

WatchedQueryBase::WatchedQueryBase(AppDatabase& db, QStringList tables, QObject* parent)
    : QObject(parent), m_tables(std::move(tables))
{
    // Queued: the database may announce from a worker thread.
    connect(&db, &AppDatabase::tablesChanged, this, &WatchedQueryBase::onTablesChanged, Qt::QueuedConnection);
}

void WatchedQueryBase::refresh() { run(++m_generation); }

void WatchedQueryBase::onTablesChanged(const QStringList& tables)
{
    for (const QString& t : tables) {
        if (m_tables.contains(t)) {
            // One rerun covers the whole announcement, however many watched tables it names.
            refresh();
            return;
        }
    }
}
