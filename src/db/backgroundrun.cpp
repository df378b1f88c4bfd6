/*
 * Moves a piece of work to a thread of its own while the main thread waits in a nested event loop
 * until that thread has finished. The Run on the caller's stack is shared by both: the worker
 * finds it through t_run and queues tick calls to its context, whose destruction drops those not
 * yet delivered.
 */
#include "db/backgroundrun.h"

#include "db/connectionprovider.h"
#include "platform/mainthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>

namespace wdorn::db {

namespace {

// What the work's thread of one run knows of its caller.
struct Run {
    QObject *context = nullptr;  // lives on the calling thread until the work has ended
    const std::function<void()> *tick = nullptr;
    std::atomic<bool> tickPending{false};
    qint64 shownStep = -1, shownTotal = -1;
};

thread_local Run *t_run = nullptr;

} // namespace

void NotifyBackgroundProgress(qint64 position, qint64 total, bool always)
{
    Run *run = t_run;
    if (!run || !run->tick || !*run->tick)
        return;
    // With a total the step is a percentage: 4096 of 100000 gives 4, and nothing is queued until
    // it reaches 5. Without one each new position counts.
    const qint64 step = total > 0 ? position * 100 / total : position;
    if (!always && step == run->shownStep && total == run->shownTotal)
        return;
    run->shownStep = step;
    run->shownTotal = total;
    // A tick still waiting in the queue will show this progress too. The flag is cleared before
    // the tick runs, so progress reported during it queues another.
    if (run->tickPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        run->context,
        [run] {
            run->tickPending = false;
            (*run->tick)();
        },
        Qt::QueuedConnection);
}

void RunInBackground(const std::function<void()> &work, const std::function<void()> &tick,
                     std::atomic<bool> *cancel)
{
    if (!QCoreApplication::instance() || !isMainThread()) {
        work();
        return;
    }
    std::exception_ptr error;
    QObject context;
    Run run;
    run.context = &context;
    run.tick = &tick;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        t_run = &run;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        ConnectionProvider::closeThreadConnections();
    }));
    thread->setObjectName(QStringLiteral("BackgroundRun"));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    if (!thread->isFinished()) {
        // The event loop was told to end (the program quits): stop the work and wait for it.
        if (cancel)
            cancel->store(true);
        thread->wait();
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace wdorn::db
