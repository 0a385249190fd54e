#pragma once

#include "data/db/AppDatabase.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>

// A query that delivers its result at once and again after every committed
// typed change of a table it reads. The query runs on the thread pool; the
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

template <class T>
class WatchedQuery final : public WatchedQueryBase
{
public:
    using Query = std::function<T()>;
    using OnData = std::function<void(const T&)>;
    using OnError = std::function<void(std::exception_ptr)>;

    WatchedQuery(AppDatabase& db, QStringList tables, Query query, OnData onData, OnError onError, QObject* parent)
        : WatchedQueryBase(db, std::move(tables), parent), m_query(std::move(query)), m_onData(std::move(onData)),
          m_onError(std::move(onError))
    {
        refresh();
    }

    // A run still in flight uses the repository and the connection: let it end
    // before they can go away.
    ~WatchedQuery() override
    {
        for (auto* watcher : findChildren<QFutureWatcher<Outcome>*>())
            watcher->waitForFinished();
    }

private:
    struct Outcome
    {
        std::optional<T> value;
        std::exception_ptr error;
    };

    void run(quint64 generation) override
    {
        auto* watcher = new QFutureWatcher<Outcome>(this);
        connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, generation] {
            const Outcome outcome = watcher->result();
            watcher->deleteLater();
            if (!isCurrent(generation))
                return;
            if (outcome.error) {
                if (m_onError)
                    m_onError(outcome.error);
            } else if (m_onData) {
                m_onData(*outcome.value);
            }
        });
        Query query = m_query;
        watcher->setFuture(QtConcurrent::run([query]() -> Outcome {
            try {
                return Outcome{query(), nullptr};
            } catch (...) {
                return Outcome{std::nullopt, std::current_exception()};
            }
        }));
    }

    Query m_query;
    OnData m_onData;
    OnError m_onError;
};
