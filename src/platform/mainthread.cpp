/*
 * Hands a function to the thread that owns the application object, either waiting for it to finish
 * or queueing it and returning. Without an application object both run it at once in the calling
 * thread.
 */
#include "platform/mainthread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <sys/syscall.h>
#include <unistd.h>

namespace wdorn {

bool isMainThread()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    // On Linux the thread id equals the process id only in the process's first thread.
    return ::syscall(SYS_gettid) == ::getpid();
}

void runOnMain(const std::function<void()> &fn)
{
    if (!fn)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || isMainThread()) {
        fn();
        return;
    }
    // The lambda can refer to this local and to fn because the caller stays blocked until it has
    // run.
    std::exception_ptr error;
    const bool invoked = QMetaObject::invokeMethod(
        app,
        [&fn, &error]() {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!invoked)
        throw std::runtime_error("runOnMain: the call could not be queued on the main thread");
    if (error)
        std::rethrow_exception(error);
}

void postToMain(std::function<void()> fn)
{
    if (!fn)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // Owns fn, since the caller may be gone when it runs; exceptions have nobody to reach and are
    // logged.
    auto guarded = [fn = std::move(fn)]() {
        try {
            fn();
        } catch (const std::exception &e) {
            qWarning("postToMain: call failed: %s", e.what());
        } catch (...) {
            qWarning("postToMain: call failed with an unknown exception");
        }
    };
    if (!app) {
        guarded();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(guarded), Qt::QueuedConnection);
}

} // namespace wdorn
