#pragma once

#include "core/async/ControllerTask.h"
#include "data/db/AppDatabase.h"

#include <QObject>
#include <QStringList>
#include <exception>
#include <functional>

// A query that delivers its result at once and again after every committed
// typed change of a table it reads. The query runs on the database pool; the
// result arrives on the thread of this object (the UI thread). Deleting the
// object cancels the watch. Only the newest run delivers, so a slow early run
// never overwrites a later result.
class WatchedQueryBase : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchedQueryBase)

public:
    WatchedQueryBase(AppDatabase& db, QStringList tables, QObject* parent);
    ~WatchedQueryBase() override = default;

    // Runs the query again now.
    void refresh();

protected:
    virtual void run(quint64 generation) = 0;
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

private:
    void onTablesChanged(const QStringList& tables);

    QStringList m_tables;
    quint64 m_generation = 0;
};

template <class T> class WatchedQuery final : public WatchedQueryBase
{
public:
    // The query runs on the database pool and may still be running when this
    // object is deleted (nothing waits for it; its result is dropped): it
    // must capture values, such as a copy of its repository, never a
    // reference to something that may go first. The database itself outlives
    // every query (its destructor drains the pool).
    using Query = std::function<T()>;
    using OnData = std::function<void(const T&)>;
    using OnError = std::function<void(std::exception_ptr)>;

    WatchedQuery(AppDatabase& db, QStringList tables, Query query, OnData onData, OnError onError,
                 QObject* parent)
        : WatchedQueryBase(db, std::move(tables), parent), m_query(std::move(query)),
          m_onData(std::move(onData)), m_onError(std::move(onError))
    {
        refresh();
    }

private:
    void run(quint64 generation) override
    {
        ControllerTask::run(
            this, m_query,
            [this, generation](T value) {
                if (isCurrent(generation) && m_onData)
                    m_onData(value);
            },
            [this, generation](std::exception_ptr error) {
                if (isCurrent(generation) && m_onError)
                    m_onError(error);
            });
    }

    Query m_query;
    OnData m_onData;
    OnError m_onError;
};
