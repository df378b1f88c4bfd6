// Opening a 100,000-row call table in the grid, scrolling it from top to bottom in 200 jumps and
// paging down 300 visible pages: the rows are read in pages when they are shown, so memory stays
// bounded (the key column plus a few pages).
// The page fetch alone is timed apart: a far jump is one fetch plus a full repaint.
// With "load", a worker stores 50 call rows per second into the same table meanwhile (as reception
// does at its ceiling); the machine's load average is printed beside the figures.
// The open is timed twice: in place (every key read before the grid shows) and in the background
// (shown at the count and the first page, as the query window opens its result).
// Targets: open < 300 ms, page down < 10 ms a page.
// Usage: bench_dataset_grid [rows] [dialect] [load]
#include "benchcommon.h"
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/ui/grideh.h"
#include "db/vlsqlfunction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace wdorn;

static long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

static void insertCall(TvlSqlFunc &sql, int i)
{
    const VlDateTime start = VlDateTime::fromDateTime(QDate(2026, 1, 1), QTime(8, 0));
    TvlSqlParams p;
    p.add("n", QStringLiteral("8%1").arg(i % 900, 3, 10, QLatin1Char('0')))
        .add("u", QStringLiteral("用户%1").arg(i % 900))
        .add("c", QStringLiteral("0755%1").arg(20000000 + i))
        .add("t", start.addSecs(qint64(i) * 37))
        .add("d", QStringLiteral("00:%1:%2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i % 59, 2, 10, QLatin1Char('0')))
        .add("m", (i % 500) / 10.0);
    sql.ExecSql(" insert into pthd (PhoneNum, UserName, callNum, callPlace, startDateTime, Duration, "
                "coefficient, callMoney) values (:n, :u, :c, '深圳', :t, :d, '100%', :m) ",
                p);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? atoi(argv[1]) : 100000;
    const QString dialect = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("sqlite");
    const bool load = argc > 3 && QByteArray(argv[3]) == "load";
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect))
        return 1;
    dmConnect->RunIndexScripts();  // as the program's start-up makes them
    {
        SqlTransaction trans(*SqlFunc);
        for (int i = 0; i < rows; ++i)
            insertCall(*SqlFunc, i);
        trans.commit();
    }
    // The table as the server's autovacuum leaves it soon after the inserts.
    if (db.isPostgres())
        SqlFunc->ExecSql(QStringLiteral("vacuum analyze pthd"));
    const long before = residentKiB();
    const QByteArray loadBefore = benchcommon::loadAverage();

    // Reception's stores, one row per 20 ms, on the worker's own connection.
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::thread receiver;
    if (load) {
        receiver = std::thread([&] {
            for (int i = rows; !stop; ++i) {
                try {
                    insertCall(db::ConnectionProvider::threadSqlFunc(), i);
                    ++added;
                } catch (const std::exception &) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            db::ConnectionProvider::closeThreadConnections();
        });
    }

    TDataSet ds;
    ds.SetTableName(QStringLiteral("pthd"));
    ds.SetIndexFieldNames(QStringLiteral("startDateTime"));
    TDataSource src(nullptr, &ds);
    TDBGridEh grid;
    grid.resize(1000, 700);
    grid.SetDataSource(&src);
    grid.show();

    QElapsedTimer t;
    t.start();
    ds.Open();
    app.processEvents();
    const qint64 openMs = t.elapsed();
    const long afterOpen = residentKiB();

    QScrollBar *bar = grid.View()->verticalScrollBar();
    const int steps = 200;
    long peak = afterOpen;
    qint64 scrollNs = 0;
    qint64 worstNs = 0;
    for (int s = 0; s <= steps; ++s) {
        t.restart();
        bar->setValue(int(qint64(bar->maximum()) * s / steps));
        grid.View()->viewport()->repaint();
        const qint64 ns = t.nsecsElapsed();
        scrollNs += ns;
        worstNs = std::max(worstNs, ns);
        peak = std::max(peak, residentKiB());
    }
    const qint64 scrollMs = scrollNs / 1000000;

    // Page by page as the Page Down key does it, from the first row on.
    bar->setValue(0);
    grid.View()->viewport()->repaint();
    const int pageSteps = 300;
    qint64 pageNs = 0;
    qint64 pageWorstNs = 0;
    for (int s = 0; s < pageSteps; ++s) {
        t.restart();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        grid.View()->viewport()->repaint();
        const qint64 ns = t.nsecsElapsed();
        pageNs += ns;
        pageWorstNs = std::max(pageWorstNs, ns);
    }

    // The page fetch alone, for pages not held (the jumps' other part is the repaint).
    const int fetches = 200;
    qint64 fetchNs = 0;
    for (int s = 0; s < fetches; ++s) {
        const int row = int((qint64(s) * 7919 * 64 + 31) % ds.RecordCount());
        t.restart();
        (void)ds.RowValue(row, 1);
        fetchNs += t.nsecsElapsed();
    }

    t.restart();
    ds.Last();
    app.processEvents();
    const qint64 lastMs = t.elapsed();

    const int pagesHeld = ds.CachedPageCount();
    // The same grid opened as the query window opens its result: the count and the first page, the
    // rest of the keys read on a thread of their own.
    ds.Close();
    app.processEvents();
    t.restart();
    ds.OpenInBackground();
    app.processEvents();
    const qint64 backgroundOpenMs = t.elapsed();
    while (ds.Reading())
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);

    stop = true;
    if (receiver.joinable())
        receiver.join();
    std::printf("dialect %s, %d rows%s; load average before: %s, after: %s\n", qPrintable(dialect),
                ds.RecordCount(), load ? qPrintable(QStringLiteral(", %1 rows stored meanwhile").arg(added.load())) : "",
                loadBefore.constData(), benchcommon::loadAverage().constData());
    std::printf("open in grid:          %lld ms (target < 300)\n", static_cast<long long>(openMs));
    std::printf("open in background:    %lld ms (target < 300)\n", static_cast<long long>(backgroundOpenMs));
    std::printf("scroll (%d jumps):    %lld ms, %.2f ms per jump, slowest %.2f ms\n", steps,
                static_cast<long long>(scrollMs), double(scrollNs) / 1e6 / (steps + 1), worstNs / 1e6);
    std::printf("page down (%d pages): %.2f ms per page (target < 10), slowest %.2f ms\n", pageSteps,
                double(pageNs) / 1e6 / pageSteps, pageWorstNs / 1e6);
    std::printf("page fetch alone:      %.2f ms per page (%d pages not held)\n", double(fetchNs) / 1e6 / fetches,
                fetches);
    std::printf("go to last row:        %lld ms\n", static_cast<long long>(lastMs));
    std::printf("pages held:            %d\n", pagesHeld);
    std::printf("resident memory (KiB): before open %ld, after open %ld, peak while scrolling %ld\n", before, afterOpen,
                peak);
    return 0;
}
