#pragma once

#include "core/async/ControllerTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThreadPool>

#include <functional>

// Spins the event loop until the condition holds or the time is up. Use with
// ASSERT_TRUE/EXPECT_TRUE: Qt's QTRY_* macros cannot fail a GoogleTest test.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}

// Waits until no domain work is left on either pool (database and blocking):
// a test's database and key store must outlive every worker that uses them.
inline void esperarTarefas()
{
    ControllerTask::pool(ControllerTask::Pool::bloqueante)->waitForDone();
    ControllerTask::pool(ControllerTask::Pool::banco)->waitForDone();
}
