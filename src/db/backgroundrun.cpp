#include "db/backgroundrun.h"

#include "db/connectionprovider.h"
#include "platform/mainthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <exception>
#include <memory>

namespace wdorn::db {

void RunInBackground(const std::function<void()> &work, const std::function<void()> &tick,
                     std::atomic<bool> *cancel, int intervalMs)
{
    if (!QCoreApplication::instance() || !isMainThread()) {
        work();
        return;
    }
    std::exception_ptr error;
    std::unique_ptr<QThread> thread(QThread::create([&] {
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
    QTimer timer;
    if (tick) {
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] { tick(); });
        timer.start(intervalMs);
    }
    thread->start();
    if (!thread->isFinished())
        loop.exec();
    timer.stop();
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
