#pragma once
// What every bench shares: the machine's load beside its figures, and a test database opened or
// the reason it was not.
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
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

// The median of paired rounds' ratios (0 when there were none).
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The longest wait of a 1 ms timer on this thread while it runs, and how much of that wait the
// thread itself was running (the rest it was kept off the processor by a loaded machine).
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_longestBusy = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start(1);
    }
    // Milliseconds beyond the timer's own period.
    double stop()
    {
        m_timer.stop();
        tick();
        return std::max(0.0, m_longest / 1e6 - 1.0);
    }
    // The thread's own running time in the longest wait, in milliseconds.
    double busy() const { return m_longestBusy / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed(), cpu = threadCpuNs();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestBusy = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_lastCpu = 0;
    qint64 m_longest = 0, m_longestBusy = 0;
};

} // namespace benchcommon
