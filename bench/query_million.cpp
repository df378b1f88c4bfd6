// The call-record query over 1,000,000 matching rows of one day, on SQLite and, when WDORN_TEST_PG is
// set, on PostgreSQL, as the query window runs it: the copy into the result table on a thread of its
// own, then the result opened in the query window's grid until its footer shows the totals, while
// a thread of the bench's own watches how long the main thread goes without waiting for events. The copy is
// paired with the same insert-select run by the database's own shell (sqlite3, psql) on the same
// rows, in alternating rounds. Beside the copy, calls are stored at the processor's pace on another
// connection, as reception goes on while the window queries. Without a row count the whole runs at
// 100,000 and at 1,000,000 rows, and the grid's longest main-thread stall is shown for both: the
// views hold a row of their own for every row of the set (their row header lays out one section per
// row when the set opens), so that part grows with the rows; the rest does not.
// Targets: copy <= 1.5x the shell's; first page < 1000 ms after the copy; footer totals < 2000 ms;
// the main thread never kept more than 100 ms, from the copy until every row is read, at either size.
// Then the query window's real form (frozen columns, footer, sort marks) over 100,000, 1,000,000
// and 5,000,000 calls on SQLite with as many busy processes as cores beside it: its first 查询 in
// a new window, 查询 again and closing it, each with the main thread's longest stall and CPU time.
// Usage: bench_query_million [rows] [rounds, 5] [sqlite|postgresql]
#include "benchcommon.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/backgroundrun.h"
#include "db/connectionprovider.h"
#include "db/dataset.h"
#include "db/ui/grideh.h"
#include "db/dmconnect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"
#include "reports/callrecordquery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <map>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <thread>
#include <vector>

using namespace wdorn;

namespace {

// Reception beside the copy: one call stored every 20 ms (the processor's period, one record a wake,
// missed wakes not made up) on a connection of its own, into the call table the query reads.
class Reception {
public:
    void start(const QString &day)
    {
        m_stop = false;
        m_stored = 0;
        m_longestGapNs = 0;
        m_error.clear();
        m_thread.reset(QThread::create([this, day] { run(day); }));
        m_thread->start();
    }
    // Stops storing; returns the rows stored per second while it ran.
    double stop()
    {
        m_stop = true;
        m_thread->wait();
        m_thread.reset();
        return m_seconds > 0 ? m_stored / m_seconds : 0.0;
    }
    int stored() const { return m_stored; }
    double longestGapMs() const { return m_longestGapNs / 1e6; }
    const QString &error() const { return m_error; }

private:
    void run(const QString &day)
    {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::milliseconds(20);
        const auto begin = clock::now();
        auto deadline = begin;
        auto last = begin;
        try {
            while (!m_stop) {
                // The stored calls lie outside the queried day, so the copy's count stays the same.
                SqlFunc->ExecSql(QStringLiteral("insert into pthd (%1) values ('9001', 'R', '075512345678', 'place', 'D', "
                                                "'01', 'A', 0, '', '', :t, '00:01:00', '1', 0.5)").arg(benchcommon::kCallColumns),
                                 TvlSqlParams().add(QStringLiteral("t"), QStringLiteral("%1 00:00:00").arg(
                                     QDate::fromString(day, Qt::ISODate).addDays(1).toString(Qt::ISODate))));
                const auto now = clock::now();
                m_longestGapNs = std::max<qint64>(m_longestGapNs, std::chrono::nanoseconds(now - last).count());
                last = now;
                ++m_stored;
                deadline += period;
                while (deadline < now)
                    deadline += period;
                std::this_thread::sleep_until(deadline);
            }
        } catch (const std::exception &e) {
            m_error = QString::fromUtf8(e.what());
        }
        m_seconds = std::chrono::duration<double>(clock::now() - begin).count();
        db::ConnectionProvider::closeThreadConnections();
    }

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop{false};
    int m_stored = 0;
    qint64 m_longestGapNs = 0;
    double m_seconds = 0;
    QString m_error;
};

// The shell's run of the insert-select into table; milliseconds, -1 on failure.
qint64 shellCopy(const test::TestDatabase &db, const QString &table, const QString &day)
{
    const QString columns = dmConnect->GetFieldList(table);
    const QString sql = QStringLiteral("insert into %1 (%2) select distinct %2 from pthd where PhoneNum like '%%' and "
                                       "startDateTime between '%3 00:00:00' and '%3 23:59:59' and BAccount = %4;")
                            .arg(table, columns, day, QStringLiteral("0"));
    QProcess p;
    QElapsedTimer t;
    t.start();
    if (db.isPostgres())
        p.start(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                         QStringLiteral("-d"), test::testPgConnInfo() + QStringLiteral(" dbname=") + db.databaseName(),
                                         QStringLiteral("-c"), sql});
    else  // the result table lies in the results file, as the program's connections attach it
        p.start(QStringLiteral("sqlite3"), {db.databaseName(), QStringLiteral("attach '%1' as %2; ")
                                                                   .arg(db::resultsFilePath(db.databaseName()),
                                                                        QLatin1String(db::kResultsSchema)) + sql});
    p.waitForFinished(-1);
    const qint64 ms = t.elapsed();
    if (p.exitCode() != 0) {
        std::printf("shell failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

// The grid's longest main-thread stall of each round (empty when the dialect did not run).
std::vector<double> runDialect(const QString &dialect, int rows, int rounds, std::vector<double> &openBusies)
{
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect))
        return {};
    const QByteArray nameText = dialect.toLocal8Bit();
    const char *name = nameText.constData();
    dmConnect->RunIndexScripts();
    const QString day = QStringLiteral("2026-12-15");
    QElapsedTimer timer;
    timer.start();
    benchcommon::loadCalls(db.isPostgres(), rows, day);
    std::printf("%-10s loaded %d rows of %s in %.1f s\n", name, rows, qPrintable(day), timer.elapsed() / 1000.0);

    TDHCXOption o;
    DateSpanPeriod(QDate::fromString(day, Qt::ISODate), QDate::fromString(day, Qt::ISODate), o.time1, o.time2);
    TQueryCondition c;
    c.field = QStringLiteral("PhoneNum");
    c.fieldCaption = QStringLiteral("主叫号码");
    c.hasSymbol = true;
    c.symbolId = 1;
    c.symbolSql = QStringLiteral("like");
    c.value = QStringLiteral("全部电话");
    c.allEntry = true;
    BuildCallRecordWhere(o, c, {}, false);
    for (int k = 0; k < kCallKindCount; ++k)
        o.KindFlag(k) = k == 4;  // the local calls, where the rows are

    benchcommon::StallMeter stall;
    std::vector<double> ratios, openStalls;
    int paired = 0;
    for (int round = 0; round < rounds; ++round) {
        auto runShell = [&] {
            TTmpTableMgr shellTables;
            return shellCopy(db, shellTables.CreateTmpTable(QStringLiteral("HDChaXun")), day);
        };
        // The shell and the program take turns at going first.
        qint64 shellMs = round % 2 == 0 ? runShell() : -1;

        TTmpTableMgr tables;
        std::atomic<bool> cancel{false};
        stall.start();
        timer.restart();
        int copied = 0;
        Reception reception;
        reception.start(day);
        db::RunInBackground([&] { RunCallRecordQuery(o, tables, {}, &cancel, &copied); }, {}, &cancel);
        const qint64 copyMs = timer.elapsed();
        const double copyStall = stall.stop();
        const double receptionRate = reception.stop();
        if (round % 2 == 1)
            shellMs = runShell();

        // The result in the grid the query window shows, with its footer's count and sum.
        TDataSet ds;
        ds.SetTableName(o.TmpTableName);
        ds.SetIndexFieldNames(QStringLiteral("startDateTime"));
        ds.SetRowCountHint(copied);
        TDataSource source(nullptr, &ds);
        TDBGridEh grid;
        grid.SetDataSource(&source);
        grid.SetOptions(TDBGridEh::dgRowSelect);
        grid.SetReadOnly(true);
        QList<TColumnEh> columns;
        for (const char *field : {"PhoneNum", "UserName", "callNum", "callPlace", "startDateTime", "Duration", "callMoney"}) {
            TColumnEh c;
            c.FieldName = QLatin1String(field);
            c.FooterValueType = c.FieldName == QLatin1String("PhoneNum")    ? TFooterValueType::fvtCount
                                : c.FieldName == QLatin1String("callMoney") ? TFooterValueType::fvtSum
                                                                            : TFooterValueType::fvtNon;
            columns << c;
        }
        grid.SetColumns(columns);
        grid.SetFrozenCols(4);
        grid.SetFooterRowCount(1);
        grid.resize(1366, 600);
        grid.show();
        QCoreApplication::processEvents();
        stall.start();
        timer.restart();
        ds.OpenInBackground(&cancel);
        QCoreApplication::processEvents();  // the first page drawn
        const qint64 pageMs = timer.elapsed();
        const int sumColumn = int(columns.size()) - 1;
        // The rest of the rows and the footer's totals come while the window goes on answering.
        QElapsedTimer waited;
        waited.start();
        benchcommon::waitUntil([&] { return !grid.FooterText(sumColumn).isEmpty(); }, 600000);
        const qint64 footerMs = timer.elapsed();
        const QString sum = grid.FooterText(sumColumn);
        // The window keeps answering until the last key is read.
        benchcommon::waitUntil([&] { return !ds.Reading(); }, 600000 - waited.elapsed());
        const qint64 readMs = timer.elapsed();
        const double openStall = stall.stop();
        const double openBusy = stall.busy();

        // The footer's statement by itself, as a window that opened the set in place would run it.
        TDataSet plain;
        plain.SetTableName(o.TmpTableName);
        plain.Open();
        timer.restart();
        plain.SumOf(plain.FieldByName(QStringLiteral("callMoney"))->Index());
        const qint64 aggregateMs = timer.elapsed();

        std::printf("%-10s round %d: copy of %d rows %lld ms, %s shell %lld ms = %.2fx (target <= 1.50x)\n", name,
                    round + 1, ds.RecordCount(), copyMs, db.isPostgres() ? "psql" : "sqlite3", shellMs,
                    shellMs > 0 ? double(copyMs) / double(shellMs) : 0.0);
        std::printf("%-10s round %d: grid: count and first page %lld ms after the copy (target < 1000); footer "
                    "totals %lld ms after the count (target < 2000; one aggregate statement alone %lld ms): "
                    "count %s, sum %s; every row's key read %lld ms after the copy\n",
                    name, round + 1, pageMs, footerMs - pageMs, aggregateMs, qPrintable(grid.FooterText(0)),
                    qPrintable(sum), readMs);
        std::printf("%-10s round %d: longest main-thread stall %.0f ms during the copy, %.0f ms while the grid opens "
                    "until every row is read (target < 100; the main thread ran %.0f ms of it); load average %s\n",
                    name, round + 1, copyStall, openStall, openBusy, benchcommon::loadAverage().constData());
        std::printf("%-10s round %d: reception beside the copy stored %d calls, %.1f calls/s (target >= 47), "
                    "longest gap %.0f ms%s%s; load average %s\n",
                    name, round + 1, reception.stored(), receptionRate, reception.longestGapMs(),
                    reception.error().isEmpty() ? "" : ", error: ", qPrintable(reception.error()),
                    benchcommon::loadAverage().constData());
        openStalls.push_back(openStall);
        openBusies.push_back(openBusy);
        ++paired;
        if (shellMs > 0)
            ratios.push_back(double(copyMs) / double(shellMs));
    }
    // A median only over rounds where both sides ran.
    if (int(ratios.size()) == paired && paired > 0)
        std::printf("%-10s copy: median of %zu rounds %.2fx the shell's (target <= 1.50x); load average %s\n", name,
                    ratios.size(), benchcommon::median(ratios), benchcommon::loadAverage().constData());
    else
        std::printf("%-10s copy: no median, the shell ran in %zu of %d rounds\n", name, ratios.size(), paired);
    return openStalls;
}

// The query window's real form (frozen columns shown) over rows calls of today on SQLite, with
// as many busy processes as cores beside it: its first 查询 in a new window, 查询 again, closing.
void runQueryForm(int rows, std::map<int, std::vector<benchcommon::Step>> &bySize)
{
    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return;
    dmConnect->RunIndexScripts();
    benchcommon::loadCallsOfToday(rows);
    test::RecordingMessageBoxes boxes;
    benchcommon::StallMeter meter;
    benchcommon::BusyLoad load;
    std::printf("sqlite     %d busy processes beside the query window\n", load.count());
    std::vector<benchcommon::Step> steps;
    benchcommon::queryFormSteps(meter, "sqlite", rows, steps);
    for (const benchcommon::Step &s : steps)
        benchcommon::printStep("sqlite", rows, s);
    bySize[rows] = steps;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 0;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    const QString only = argc > 3 ? QString::fromLatin1(argv[3]) : QString();
    const std::vector<int> sizes = rows > 0 ? std::vector<int>{rows} : std::vector<int>{100000, 1000000};
    for (const QString &d : test::testDialects()) {
        if (!only.isEmpty() && d != only)
            continue;
        std::vector<double> medians, busies;
        for (int size : sizes) {
            std::vector<double> busy;
            const std::vector<double> stalls = runDialect(d, size, rounds, busy);
            // Only sizes whose every round ran are compared.
            if (int(stalls.size()) != rounds)
                break;
            medians.push_back(benchcommon::median(stalls));
            busies.push_back(benchcommon::median(busy));
        }
        if (sizes.size() == 2 && medians.size() == 2)
            std::printf("%-10s grid opening, longest main-thread stall (median of %d rounds each): %.0f ms at %d rows, "
                        "%.0f ms at %d rows = %.2fx (targets < 100 ms each; the main thread ran %.0f and "
                        "%.0f ms of them); load average %s\n",
                        qPrintable(d), rounds, medians[0], sizes[0], medians[1], sizes[1],
                        medians[1] / std::max(1.0, medians[0]), busies[0], busies[1],
                        benchcommon::loadAverage().constData());
    }
    // The query window's real form at each size; at the three sizes the largest against the smallest.
    if (only.isEmpty() || only == QLatin1String("sqlite")) {
        const std::vector<int> formSizes = rows > 0 ? std::vector<int>{rows} : std::vector<int>{100000, 1000000, 5000000};
        std::map<int, std::vector<benchcommon::Step>> bySize;
        for (int size : formSizes)
            runQueryForm(size, bySize);
        if (bySize.size() == 3 && bySize.count(100000) && bySize.count(5000000))
            for (size_t i = 0; i < bySize[100000].size() && i < bySize[5000000].size(); ++i) {
                const benchcommon::Step &small = bySize[100000][i], &large = bySize[5000000][i];
                const double a = std::max(small.stall, small.cpu), b = std::max(large.stall, large.cpu);
                std::printf("sqlite     %-44s 5000000 rows %.0f ms = %.2fx of 100000 rows' %.0f ms (the larger of "
                            "stall and CPU; target <= 1.50x); load average %s\n",
                            small.name, b, b / std::max(1.0, a), a, benchcommon::loadAverage().constData());
            }
    }
    return 0;
}
