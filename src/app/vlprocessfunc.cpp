/*
 * Lets a thread wait for a condition while its own Qt events keep running, and answers other
 * system requests with what Linux offers. The public waits differ in the test they hand to
 * waitLoop, which runs a local event loop, or a plain sleep loop when there is no application
 * object. Error texts come from strerror_r and program paths from /proc. The privilege and
 * port-I/O calls touch no system state and give fixed results.
 */
#include "app/vlprocessfunc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace wdorn {

// Debug messages of this category stay off until a logging rule turns them on, so the qCDebug
// lines below print nothing by default.
Q_LOGGING_CATEGORY(lcPlatformFit, "wdorn.platform", QtInfoMsg)

namespace {

// Without an application object there is no event loop: poll the object every millisecond.
quint32 waitWithoutEvents(const std::function<bool()> &isSignalled, int timeoutMs)
{
    // A negative time-out waits without limit. 0 still gets one test in the loop below, because
    // the test comes before the deadline check.
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(timeoutMs);
    for (;;) {
        if (isSignalled())
            return kWaitSignalled;
        if (deadline.hasExpired())
            return kWaitTimeout;
        QThread::msleep(1);
    }
}

quint32 waitLoop(const std::function<bool()> &isSignalled, int timeoutMs,
                 const std::function<void(QObject *, const std::function<void()> &)> &connectWake)
{
    // Tested before any loop is set up, so an object that is already signalled returns without
    // running pending events.
    if (isSignalled())
        return kWaitSignalled;
    if (!QCoreApplication::instance())
        return waitWithoutEvents(isSignalled, timeoutMs);

    enum class Outcome { None, Signalled, Timeout };
    Outcome outcome = Outcome::None;
    QEventLoop loop;
    // Once an outcome is set the test must not run again: for a semaphore it takes a unit, and a
    // second success would take two for one wait.
    auto check = [&] {
        if (outcome == Outcome::None && isSignalled()) {
            outcome = Outcome::Signalled;
            loop.exit(0);
        }
    };
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    // A last test at the deadline lets a signal that arrived since the latest poll win over the
    // time-out.
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        if (outcome != Outcome::None)
            return;
        if (isSignalled()) {
            outcome = Outcome::Signalled;
        } else {
            outcome = Outcome::Timeout;
        }
        loop.exit(0);
    });
    // A negative time-out leaves this timer stopped. With 0 it fires when the loop first handles
    // its timers, so waiting events may still get a turn.
    if (timeoutMs >= 0)
        deadline.start(timeoutMs);
    if (connectWake)
        connectWake(&loop, check);

    // Event handlers of this thread run inside this call and may even start another wait, so
    // callers must expect their own state to change meanwhile.
    loop.exec();
    switch (outcome) {
    case Outcome::Signalled:
        return kWaitSignalled;
    case Outcome::Timeout:
        return kWaitTimeout;
    case Outcome::None:
        break;
    }
    // The loop ended without our doing: QCoreApplication::exit() ended every loop of this thread
    // and the outer ones will end as well when control returns to them.
    return kWaitQuit;
}

} // namespace

quint32 WaitWithMessages(const std::function<bool()> &isSignalled, int timeoutMs)
{
    if (!isSignalled)
        return kWaitFailed;
    return waitLoop(isSignalled, timeoutMs, {});
}

quint32 WaitWithMessages(QThread *thread, int timeoutMs)
{
    if (!thread)
        return kWaitFailed;
    if (thread == QThread::currentThread())
        return kWaitFailed;  // a thread cannot wait for its own end
    QPointer<QThread> guard(thread);
    // The QPointer turns null when the QThread object is deleted during the wait, which counts as
    // finished. The isRunning test covers a thread that was never started.
    auto finished = [guard] { return !guard || guard->isFinished() || !guard->isRunning(); };
    // The queued connection runs the wake in the waiting thread, so the outcome and the loop are
    // touched by that thread alone.
    return waitLoop(finished, timeoutMs, [thread](QObject *context, const std::function<void()> &wake) {
        // The poll timer would see it within a millisecond; the signal makes it immediate. The
        // connection ends with the context (the wait's own loop).
        QObject::connect(thread, &QThread::finished, context, wake, Qt::QueuedConnection);
    });
}

quint32 WaitWithMessages(QSemaphore *semaphore, int timeoutMs)
{
    if (!semaphore)
        return kWaitFailed;
    // A successful test has already taken the unit. After a time-out or a quit nothing was taken,
    // so the caller must not release one.
    return waitLoop([semaphore] { return semaphore->tryAcquire(); }, timeoutMs, {});
}

TvlWStr GetSysErrorText(int code)
{
    char buffer[512];
    // Use the returned pointer, not the buffer: this form of strerror_r may answer with a fixed
    // text and leave the buffer unfilled.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    TvlWStr result;
    const QString message = QString::fromLocal8Bit(text ? text : "").trimmed();
    // An unknown number yields "Unknown error N", which counts as no text. Code 2 gives "error 2:
    // No such file or directory" in an English locale.
    if (message.isEmpty() || message.startsWith(QLatin1String("Unknown error")))
        return result;
    result.Format(u"error %d: %s", code, reinterpret_cast<const char16_t *>(message.utf16()));
    return result;
}

TvlWStr GetLastErrorText()
{
    // Later library calls may overwrite errno, so this has to be called directly after the failing
    // one.
    return GetSysErrorText(errno);
}

bool SetPrivilege(const QString &privilegeName, bool enable)
{
    qCDebug(lcPlatformFit, "privilege %s (%s): no process privileges on Linux, nothing changed",
            qUtf8Printable(privilegeName), enable ? "enable" : "disable");
    return true;
}

bool SetDebugPrivilege(bool enable)
{
    return SetPrivilege(QStringLiteral("SeDebugPrivilege"), enable);
}

TvlProcess::TvlProcess()
{
    SetDebugPrivilege(true);
}

TvlProcess::~TvlProcess()
{
    SetDebugPrivilege(false);
}

QString GetProcessImagePath(qint64 pid)
{
    if (pid <= 0)
        return {};
    // The kernel's link names the file the process was started from; once that file is deleted,
    // the link text ends in " (deleted)".
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

bool IsSameText(QString a, QString b)
{
    if (a.size() != b.size())
        return false;
    // Moves A-Z by 32, so 'Q' (81) becomes 'q' (113), while accented letters such as 'É' and 'é'
    // stay different.
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (fold(a.at(i).unicode()) != fold(b.at(i).unicode()))
            return false;
    }
    return true;
}

TWinIo::TWinIo(const QString &fileName)
{
    Load(fileName);
}

TWinIo::~TWinIo()
{
    Unload();
}

bool TWinIo::Load(const QString &fileName)
{
    qCDebug(lcPlatformFit, "port-I/O library %s: not available on Linux, nothing loaded",
            qUtf8Printable(fileName));
    return false;
}

void TWinIo::Unload() {}

bool TWinIo::InitializeWinIo()
{
    return false;
}

void TWinIo::ShutdownWinIo() {}

quint8 *TWinIo::MapPhysToLin(quint64, quint32, void **physicalMemoryHandle)
{
    // Cleared so that a caller which later passes the handle to UnmapPhysicalMemory does not hand
    // over an uninitialised value.
    if (physicalMemoryHandle)
        *physicalMemoryHandle = nullptr;
    return nullptr;
}

bool TWinIo::UnmapPhysicalMemory(void *, quint8 *)
{
    return false;
}

// The output value is left untouched, so a caller must check the result before reading it;
// GetPortVal behaves the same way.
bool TWinIo::GetPhysLong(quint64, quint32 *)
{
    return false;
}

bool TWinIo::SetPhysLong(quint64, quint32)
{
    return false;
}

bool TWinIo::GetPortVal(quint16, quint32 *, quint8)
{
    return false;
}

bool TWinIo::SetPortVal(quint16, quint32, quint8)
{
    return false;
}

bool TWinIo::InstallWinIoDriver(const QString &, bool)
{
    return false;
}

bool TWinIo::RemoveWinIoDriver()
{
    return false;
}

TWinIo &WinIo()
{
    // Built on the first call, which also runs Load with the default name. C++ constructs it once
    // even when several threads arrive together.
    static TWinIo instance;
    return instance;
}

} // namespace wdorn
