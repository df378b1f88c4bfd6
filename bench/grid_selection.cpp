// The call-record manager (话单管理) over 100,000 and 1,000,000 calls of one day on SQLite, as an
// operator uses it: 查询 with the default condition (every phone, today), then Ctrl+A, 全选, a
// Ctrl+click after Ctrl+A, Shift+Ctrl+End after a click on the first row, and the gathering of the selected rows'
// keys that 删除 does. A 1 ms timer on the main thread measures how long its event loop is kept
// waiting by each gesture (the gesture's own work and the repaint after it).
// Targets: every figure < 100 ms at both sizes; the list's memory no more than the call-record
// query's grid needs for the same rows (printed beside it).
// Usage: bench_grid_selection [rows] [rounds, 3]
#include "benchcommon.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/tmptablemgr.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "reports/huadanguanli.h"
#include "reports/ui/frmhuadanguanli.h"

#include <QApplication>
#include <QDate>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <malloc.h>
#include <functional>
#include <vector>

using namespace wdorn;

namespace {

// The memory allocated and in use, in KiB (the arenas' and the mapped blocks'): what the objects
// alive need, whatever the allocator keeps besides.
long heapKiB()
{
    const struct mallinfo2 m = mallinfo2();
    return long((m.uordblks + m.hblkhd) / 1024);
}

// The longest main-thread stall while gesture runs from the event loop, the repaint after it included.
double stallOf(benchcommon::StallMeter &meter, const std::function<void()> &gesture)
{
    meter.start();
    QTimer::singleShot(5, gesture);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return meter.stop();
}

struct Figures {
    std::vector<double> query, ctrlA, selectAll, ctrlClick, shiftEnd, keys;
    std::vector<double> listMiB, queryGridMiB;
};

void runSize(int rows, int rounds, Figures &f)
{
    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return;
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    QElapsedTimer timer;
    timer.start();
    benchcommon::loadCalls(false, rows, day);
    std::printf("sqlite     loaded %d calls of %s in %.1f s\n", rows, qPrintable(day), timer.elapsed() / 1000.0);
    test::RecordingMessageBoxes boxes;
    benchcommon::StallMeter meter;
    for (int round = 0; round < rounds; ++round) {
        const long before = heapKiB();
        TfrmHuaDanGuanLi w;
        w.resize(1366, 700);
        w.show();
        QCoreApplication::processEvents();
        QTableView *view = w.Grid()->View();
        TDataSet *list = w.List();
        // 查询: from the click until every row's key is read.
        meter.start();
        w.Query();
        while (list->Reading())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::processEvents();
        const double query = meter.stop();
        const double queryBusy = meter.busy();
        const long afterQuery = heapKiB();
        if (list->RecordCount() != rows) {
            std::printf("sqlite     round %d: the list has %d rows, not %d\n", round + 1, list->RecordCount(), rows);
            return;
        }
        view->setFocus();
        const QPoint firstRow = view->visualRect(w.Grid()->Model()->index(0, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, firstRow);
        const double ctrlA = stallOf(meter, [&] { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); });
        const int allSelected = w.Grid()->SelectedRowCount();
        const double ctrlClick = stallOf(meter, [&] {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, firstRow + QPoint(0, 40));
        });
        const int afterCtrlClick = w.Grid()->SelectedRowCount();
        double keys = 0;
        qsizetype gathered = 0;
        // 删除's keys: the list keys of the selected rows.
        {
            QElapsedTimer k;
            k.start();
            const QList<qint64> listKeys = w.SelectedListKeys();
            keys = k.nsecsElapsed() / 1e6;
            gathered = listKeys.size();
        }
        w.Grid()->ClearSelection();
        const double selectAll = stallOf(meter, [&] { w.SelectAll(); });
        const int afterSelectAll = w.Grid()->SelectedRowCount();
        w.Grid()->ClearSelection();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, firstRow);
        const double shiftEnd = stallOf(meter, [&] {
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        });
        const int afterShiftEnd = w.Grid()->SelectedRowCount();

        // The call-record query's grid over the same rows: its result table opened as it opens it.
        const long beforeQueryGrid = heapKiB();
        {
            TTmpTableMgr tables;
            const QString table = tables.CreateTmpTable(QStringLiteral("HDChaXun"));
            const QString columns = dmConnect->GetFieldList(table);
            SqlFunc->ExecSql(QStringLiteral("insert into %1 (%2) select %2 from pthd").arg(table, columns));
            TDataSet ds;
            ds.SetTableName(table);
            ds.SetIndexFieldNames(QStringLiteral("startDateTime"));
            TDataSource source(nullptr, &ds);
            TDBGridEh grid;
            grid.SetDataSource(&source);
            grid.resize(1366, 600);
            grid.show();
            ds.OpenInBackground();
            while (ds.Reading())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
            QCoreApplication::processEvents();
            f.queryGridMiB.push_back((heapKiB() - beforeQueryGrid) / 1024.0);
            ds.Close();
        }
        std::printf("sqlite     %d rows, round %d: longest main-thread stall: 查询 %.0f ms (the main thread ran %.0f ms of it); Ctrl+A %.0f ms (%d rows "
                    "selected); Ctrl+click after it %.0f ms (%d); 删除's keys of %lld rows %.1f ms; 全选 %.0f ms (%d); "
                    "Shift+Ctrl+End %.0f ms (%d) (targets < 100 ms each); the list took %.0f MiB, the call-record "
                    "query's grid %.0f MiB; load average %s\n",
                    rows, round + 1, query, queryBusy, ctrlA, allSelected, ctrlClick, afterCtrlClick, (long long)gathered, keys,
                    selectAll, afterSelectAll, shiftEnd, afterShiftEnd, (afterQuery - before) / 1024.0,
                    f.queryGridMiB.back(), benchcommon::loadAverage().constData());
        f.query.push_back(query);
        f.ctrlA.push_back(ctrlA);
        f.selectAll.push_back(selectAll);
        f.ctrlClick.push_back(ctrlClick);
        f.shiftEnd.push_back(shiftEnd);
        f.keys.push_back(keys);
        f.listMiB.push_back((afterQuery - before) / 1024.0);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 0;
    const int rounds = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3;
    const std::vector<int> sizes = rows > 0 ? std::vector<int>{rows} : std::vector<int>{100000, 1000000};
    for (int size : sizes) {
        Figures f;
        runSize(size, rounds, f);
        if (int(f.query.size()) != rounds)
            continue;
        using benchcommon::median;
        std::printf("sqlite     %d rows, median of %d rounds: 查询 %.0f ms, Ctrl+A %.0f ms, 全选 %.0f ms, Ctrl+click "
                    "after Ctrl+A %.0f ms, Shift+Ctrl+End %.0f ms, 删除's keys %.1f ms (targets < 100 ms each); "
                    "memory: the list %.0f MiB, the call-record query's grid %.0f MiB; load average %s\n",
                    size, rounds, median(f.query), median(f.ctrlA), median(f.selectAll), median(f.ctrlClick),
                    median(f.shiftEnd), median(f.keys), median(f.listMiB), median(f.queryGridMiB),
                    benchcommon::loadAverage().constData());
    }
    return 0;
}
