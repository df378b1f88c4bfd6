#pragma once
// What every bench shares: the machine's load beside its figures, and a test database opened or
// the reason it was not.
#include "common/testdb.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"
#include "reports/ui/frmchaxunhuadan.h"

#include <QByteArray>
#include <QDate>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <pthread.h>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

namespace benchcommon {

// The machine's load average ("1 5 15 running/all last-pid").
inline QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
}

// Whether a bench's database gets the program's tables when it opens.
enum class Tables { Make, None };

// True when db is open (with the program's tables made unless told otherwise); otherwise prints why
// the dialect does not run.
inline bool ready(const wdorn::test::TestDatabase &db, const QString &dialect, Tables tables = Tables::Make)
{
    if (!db.skipReason().isEmpty()) {
        std::printf("%-10s skipped: %s\n", qPrintable(dialect), qPrintable(db.skipReason()));
        return false;
    }
    if (!db.isOpen()) {
        std::printf("%-10s failed: %s\n", qPrintable(dialect), qPrintable(db.errorText()));
        return false;
    }
    if (tables == Tables::Make)
        wdorn::dmConnect->CreateMissingTables(db.databaseName());
    return true;
}

// The columns a bench fills in the call tables.
inline const QString kCallColumns = QStringLiteral("PhoneNum, UserName, callNum, callPlace, Dept, Trk, AgreeNum, BAccount, Account, "
                                        "AccountUser, startDateTime, Duration, coefficient, callMoney");

// rows local calls of a day in pthd, spread over the day, 0.768 each; the statistics updated.
inline void loadCalls(bool pg, int rows, const QString &day)
{
    const QString select = QStringLiteral(
        "select cast(8000 + i %% 500 as text), 'U' || (i %% 500), '0755' || (10000000 + i), 'place', 'D' || (i %% 20), "
        "'01', 'A', %1, '', '', %2, '00:01:00', '1', 0.768 from ");
    if (pg) {
        wdorn::SqlFunc->ExecSql(QStringLiteral("insert into pthd (%1) ").arg(kCallColumns) +
                         QString(select).replace(QStringLiteral("%%"), QStringLiteral("%"))
                             .arg(QStringLiteral("0"),
                                  QStringLiteral("timestamp '%1' + (i::bigint * 86399 / %2) * interval '1 second'")
                                      .arg(day)
                                      .arg(rows)) +
                         QStringLiteral("generate_series(0, %1) i").arg(rows - 1));
        wdorn::SqlFunc->ExecSql(QStringLiteral("analyze"));
    } else {
        wdorn::SqlFunc->ExecSql(QStringLiteral("with recursive s(i) as (select 0 union all select i + 1 from s where i < %1) "
                                        "insert into pthd (%2) ").arg(rows - 1).arg(kCallColumns) +
                         QString(select).replace(QStringLiteral("%%"), QStringLiteral("%"))
                             .arg(QStringLiteral("0"),
                                  QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', '%1', '+' || (i * 86399 / %2) || ' seconds')")
                                      .arg(day)
                                      .arg(rows)) +
                         QStringLiteral("s"));
        wdorn::SqlFunc->ExecSql(QStringLiteral("analyze"));
    }
}

// rows calls of today loaded on SQLite, printed with the time they took; the day.
inline QString loadCallsOfToday(int rows)
{
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    QElapsedTimer timer;
    timer.start();
    loadCalls(false, rows, day);
    std::printf("sqlite     loaded %d calls of %s in %.1f s\n", rows, qPrintable(day), timer.elapsed() / 1000.0);
    return day;
}

// The median of paired rounds' ratios (0 when there were none).
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// How long the main thread keeps its event loop from answering, watched from a thread of its own
// so that the watching never wakes the main thread: every millisecond the watcher looks whether
// the main thread waits for events (blocked in poll) or not. A stall runs from the last look that
// found it waiting to the next one; the main thread's CPU time is read from its own clock. Start
// and stop run on the main thread.
class StallMeter {
public:
    StallMeter() : m_mainTid(pid_t(syscall(SYS_gettid))), m_mainThread(pthread_self())
    {
        pthread_getcpuclockid(m_mainThread, &m_mainClock);
        const QByteArray path = "/proc/self/task/" + QByteArray::number(m_mainTid) + "/syscall";
        m_syscallFd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    ~StallMeter()
    {
        stopWatching();
        if (m_syscallFd >= 0)
            close(m_syscallFd);
    }
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;
    void start()
    {
        stopWatching();
        m_longest = 0;
        m_longestBusy = 0;
        m_startCpu = clockNs(m_mainClock);
        m_watching = true;
        m_watcher = std::thread([this] { watch(); });
    }
    // The main thread's own running time since start, in milliseconds.
    double cpuSinceStart() const { return (clockNs(m_mainClock) - m_startCpu) / 1e6; }
    // The longest stall since start, in milliseconds.
    double stop()
    {
        stopWatching();
        return m_longest / 1e6;
    }
    // The main thread's own running time in the longest stall, in milliseconds.
    double busy() const { return m_longestBusy / 1e6; }

private:
    static qint64 clockNs(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void stopWatching()
    {
        m_watching = false;
        if (m_watcher.joinable())
            m_watcher.join();
    }
    // Whether the main thread is blocked waiting for events (poll, ppoll, epoll).
    bool waitingForEvents() const
    {
        char buf[32];
        const ssize_t n = m_syscallFd >= 0 ? pread(m_syscallFd, buf, sizeof buf - 1, 0) : -1;
        if (n <= 0)
            return false;
        buf[n] = 0;
        const long nr = std::strtol(buf, nullptr, 10);
        return buf[0] >= '0' && buf[0] <= '9' && (nr == SYS_poll || nr == SYS_ppoll || nr == SYS_epoll_wait
                                                   || nr == SYS_epoll_pwait);
    }
    void watch()
    {
        // Looks above the busy processes beside the run, where the system allows it.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -10);
        QElapsedTimer clock;
        clock.start();
        qint64 idleAt = 0, idleCpu = clockNs(m_mainClock);
        bool stalled = false;
        while (m_watching.load()) {
            const bool waiting = waitingForEvents();
            const qint64 now = clock.nsecsElapsed(), cpu = clockNs(m_mainClock);
            if (waiting) {
                if (stalled && now - idleAt > m_longest) {
                    m_longest = now - idleAt;
                    m_longestBusy = cpu - idleCpu;
                }
                stalled = false;
                idleAt = now;
                idleCpu = cpu;
            } else {
                stalled = true;
            }
            const timespec period{0, 1000000};
            clock_nanosleep(CLOCK_MONOTONIC, 0, &period, nullptr);
        }
        // A stall still going on when the meter stops counts up to now.
        if (stalled && clock.nsecsElapsed() - idleAt > m_longest) {
            m_longest = clock.nsecsElapsed() - idleAt;
            m_longestBusy = clockNs(m_mainClock) - idleCpu;
        }
    }
    const pid_t m_mainTid;
    const pthread_t m_mainThread;
    clockid_t m_mainClock{};
    int m_syscallFd = -1;
    std::thread m_watcher;
    std::atomic<bool> m_watching{false};
    qint64 m_startCpu = 0;
    qint64 m_longest = 0, m_longestBusy = 0;
};

// The memory allocated and in use, in KiB (the arenas' and the mapped blocks'): what the objects
// alive need, whatever the allocator keeps besides.
inline long heapKiB()
{
    const struct mallinfo2 m = mallinfo2();
    return long((m.uordblks + m.hblkhd) / 1024);
}

// As many busy processes as cores beside the run, as on a loaded machine.
class BusyLoad {
public:
    BusyLoad()
    {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            // A program of its own, as the other programs of a loaded machine: a forked copy of
            // this one would share its memory until written, and make every first write here
            // copy a page.
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
                _exit(127);
            }
            if (pid > 0)
                m_children.push_back(pid);
        }
    }
    ~BusyLoad()
    {
        for (pid_t pid : m_children)
            kill(pid, SIGKILL);
        for (pid_t pid : m_children)
            waitpid(pid, nullptr, 0);
    }
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;
    int count() const { return int(m_children.size()); }

private:
    std::vector<pid_t> m_children;
};

// One step as the main thread meets it: its longest stall and its own CPU time, from the step
// until the event loop is idle again (the repaint after it included).
struct Step {
    const char *name;
    double stall = 0, cpu = 0;
};

// Runs the event loop (sleeping between events) until done holds or maxMs passed, checking done
// whenever the program's own events wake it, at wakeAtMs, and every 5 s besides (a wake costs the
// main thread little, but many of them over a run of minutes would count as its CPU).
inline void waitUntil(const std::function<bool()> &done, qint64 maxMs, int wakeAtMs = 0)
{
    QTimer wake;
    wake.start(5000);
    if (wakeAtMs > 0)
        QTimer::singleShot(wakeAtMs, &wake, [] {});
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < maxMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs step from the event loop and lets the loop go on for 300 ms and while busy() holds. A step
// may start the meter again to leave out what comes before.
inline Step measure(StallMeter &meter, const char *name, const std::function<void()> &step,
                    const std::function<bool()> &busy = {})
{
    meter.start();
    QTimer::singleShot(5, step);
    QElapsedTimer t;
    t.start();
    // The step's own loops run inside the single shot; afterwards the event loop settles.
    waitUntil([&] { return t.elapsed() >= 300 && !(busy && busy()); }, 600000, 301);
    Step s{name};
    s.cpu = meter.cpuSinceStart();
    s.stall = meter.stop();
    return s;
}

inline void printStep(const char *dialect, int rows, const Step &s)
{
    std::printf("%-10s %7d rows: %-44s longest main-thread stall %4.0f ms, main-thread CPU %4.0f ms (target < 100 "
                "ms); load average %s\n",
                dialect, rows, s.name, s.stall, s.cpu, loadAverage().constData());
}

// The call-record query (查询话单) in a new window of its real form (frozen columns, footer, sort
// marks) over the rows loaded for today: its first 查询, 查询 again and closing the window, each
// step appended to steps.
inline void queryFormSteps(StallMeter &meter, const char *dialect, int rows, std::vector<Step> &steps)
{
    using wdorn::TfrmChaXunHuaDan;
    const long before = heapKiB();
    auto *q = new TfrmChaXunHuaDan;
    q->resize(1366, 700);
    q->show();
    QCoreApplication::processEvents();
    auto reading = [q] { return q->Result()->Reading(); };
    steps.push_back(measure(meter, "opening 查询话单 (a new window)", [q] { q->RunQuery(); }, reading));
    std::printf("%-10s %d rows: 查询话单 shows %d rows (footer count %s), %d frozen columns; its grid took %.0f MiB\n",
                dialect, rows, q->Result()->RecordCount(), qPrintable(q->Grid()->FooterText(0)), q->Grid()->FrozenCols(),
                (heapKiB() - before) / 1024.0);
    steps.push_back(measure(meter, "查询话单's 查询 again", [q] { q->RunQuery(); }, reading));
    steps.push_back(measure(meter, "closing 查询话单", [q] { q->close(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace benchcommon
