// The call-record query (查询话单, its real form: frozen columns, footer, sort marks) and the
// call-record manager (话单管理) over 100,000, 1,000,000 and 5,000,000 calls of one day on SQLite,
// each opened in a new window, with as many busy processes as cores running beside them. Steps:
// 查询话单's 查询 and closing it; 话单管理's first 查询, 查询 again, Ctrl+A, a Ctrl+click after it,
// 全选 and a Ctrl+click after it, Shift+Ctrl+End and a Ctrl+click after it, scrolling, closing the
// window. A 1 ms timer on the main thread measures the longest wait of its event loop in each step
// (the repaint after it included); the main thread's own CPU time of the step is printed beside it.
// Targets: every figure < 100 ms; at 5,000,000 rows within 1.5x of 100,000 rows'.
// Usage: bench_grid_selection [rows]
#include "benchcommon.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/tmptablemgr.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "reports/huadanguanli.h"
#include "reports/ui/frmchaxunhuadan.h"
#include "reports/ui/frmhuadanguanli.h"

#include <QApplication>
#include <QDate>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <malloc.h>
#include <functional>
#include <map>
#include <QScrollBar>
#include <csignal>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// As many busy processes as cores beside the run, as on a loaded machine.
class BusyLoad {
public:
    BusyLoad()
    {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                for (volatile unsigned long n = 0;; ++n) {
                }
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

Step measure(benchcommon::StallMeter &meter, const char *name, const std::function<void()> &step,
             const std::function<bool()> &busy = {})
{
    meter.start();
    const double cpu0 = threadCpuMs();
    QTimer::singleShot(5, step);
    QElapsedTimer t;
    t.start();
    // The step's own loops run inside the single shot; afterwards the event loop settles.
    while (t.elapsed() < 300 || (busy && busy() && t.elapsed() < 600000))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    Step s{name};
    s.stall = meter.stop();
    s.cpu = threadCpuMs() - cpu0;
    return s;
}

void print(int rows, const Step &s)
{
    std::printf("sqlite     %7d rows: %-44s longest main-thread stall %4.0f ms, main-thread CPU %4.0f ms (target < 100 "
                "ms); load average %s\n",
                rows, s.name, s.stall, s.cpu, benchcommon::loadAverage().constData());
}

void runSize(int rows, std::map<std::string, std::map<int, double>> &worst)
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
    BusyLoad load;
    std::printf("sqlite     %d busy processes beside the run\n", load.count());
    std::vector<Step> steps;

    // 查询话单 in a new window: its frozen columns, footer and sort marks shown.
    const long beforeQuery = heapKiB();
    {
        auto *q = new TfrmChaXunHuaDan;
        q->resize(1366, 700);
        q->show();
        QCoreApplication::processEvents();
        steps.push_back(measure(meter, "opening 查询话单 (a new window)", [q] { q->RunQuery(); },
                                [q] { return q->Result()->Reading(); }));
        const QString count = q->Grid()->FooterText(0);
        std::printf("sqlite     %d rows: 查询话单 shows %d rows (footer count %s), %d frozen columns; its grid took %.0f "
                    "MiB\n",
                    rows, q->Result()->RecordCount(), qPrintable(count), q->Grid()->FrozenCols(),
                    (heapKiB() - beforeQuery) / 1024.0);
        steps.push_back(measure(meter, "closing 查询话单", [q] { q->close(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const long before = heapKiB();
    auto *w = new TfrmHuaDanGuanLi;
    w->resize(1366, 700);
    w->show();
    QCoreApplication::processEvents();
    TDataSet *list = w->List();
    auto reading = [list] { return list->Reading(); };
    steps.push_back(measure(meter, "opening 话单管理 (first 查询 in a new window)", [w] { w->Query(); }, reading));
    const long afterQuery = heapKiB();
    if (list->RecordCount() != rows) {
        std::printf("sqlite     the list has %d rows, not %d\n", list->RecordCount(), rows);
        return;
    }
    steps.push_back(measure(meter, "查询 again", [w] { w->Query(); }, reading));
    QTableView *view = w->Grid()->View();
    view->setFocus();
    const QPoint firstRow = view->visualRect(w->Grid()->Model()->index(0, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, firstRow);
    steps.push_back(measure(meter, "Ctrl+A", [&] { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); }));
    const int allSelected = w->Grid()->SelectedRowCount();
    steps.push_back(measure(meter, "Ctrl+click after Ctrl+A", [&] {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, firstRow + QPoint(0, 40));
    }));
    const int afterCtrlClick = w->Grid()->SelectedRowCount();
    double keysMs = 0;
    {
        QElapsedTimer k;
        k.start();
        const QList<qint64> keys = w->SelectedListKeys();
        keysMs = k.nsecsElapsed() / 1e6;
        std::printf("sqlite     %d rows: 删除's keys of %lld selected rows gathered in %.1f ms (Ctrl+A selected %d, "
                    "after the Ctrl+click %d)\n",
                    rows, (long long)keys.size(), keysMs, allSelected, afterCtrlClick);
    }
    w->Grid()->ClearSelection();
    steps.push_back(measure(meter, "全选", [w] { w->SelectAll(); }));
    steps.push_back(measure(meter, "Ctrl+click after 全选", [&] {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, firstRow + QPoint(0, 40));
    }));
    w->Grid()->ClearSelection();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, firstRow);
    steps.push_back(measure(meter, "Shift+Ctrl+End", [&] {
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    }));
    const int afterShiftEnd = w->Grid()->SelectedRowCount();
    steps.push_back(measure(meter, "Ctrl+click after Shift+Ctrl+End", [&] {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, firstRow + QPoint(0, 40));
    }));
    steps.push_back(measure(meter, "scrolling (the bar to the middle, PageDown x20)", [&] {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(view, Qt::Key_PageDown);
    }));
    std::printf("sqlite     %d rows: Shift+Ctrl+End selected %d; the list took %.0f MiB\n", rows, afterShiftEnd,
                (afterQuery - before) / 1024.0);
    steps.push_back(measure(meter, "closing 话单管理", [w] { w->close(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const Step &s : steps) {
        print(rows, s);
        worst[s.name][rows] = std::max(s.stall, s.cpu);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 0;
    const std::vector<int> sizes = rows > 0 ? std::vector<int>{rows} : std::vector<int>{100000, 1000000, 5000000};
    std::map<std::string, std::map<int, double>> worst;
    for (int size : sizes)
        runSize(size, worst);
    if (sizes.size() == 3)
        for (const auto &[name, bySize] : worst)
            if (bySize.size() == 3)
                std::printf("sqlite     %-44s 5000000 rows %.0f ms = %.2fx of 100000 rows' %.0f ms (the larger of stall "
                            "and CPU; target <= 1.50x)\n",
                            name.c_str(), bySize.at(5000000), bySize.at(5000000) / std::max(1.0, bySize.at(100000)),
                            bySize.at(100000));
    return 0;
}
