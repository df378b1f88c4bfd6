// The call-record query (查询话单, its real form: frozen columns, footer, sort marks) and the
// call-record manager (话单管理) over 100,000, 1,000,000 and 5,000,000 calls of one day on SQLite,
// each opened in a new window, with as many busy processes as cores running beside them. Steps:
// 查询话单's 查询, 查询 again and closing it; 话单管理's first 查询, 查询 again, Ctrl+A, a Ctrl+click
// after it, 全选 and a Ctrl+click after it, Shift+Ctrl+End and a Ctrl+click after it, scrolling,
// 删除 of a Shift+PageDown range with its list read again, closing the window; then in a new
// window 查询, Ctrl+A, a Ctrl+click and 删除 (the question answered, the login as the built-in
// administrator; 删除 measured from the login's end, its list read again included). A thread of the
// bench's own watches the main thread every millisecond and takes the longest time it went without
// waiting for events in each step (the repaint after it included); the main thread's own CPU time
// of the step is printed beside it.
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
#include "admin/loginuser.h"
#include "admin/ui/frmlogin.h"
#include "admin/ui/operatorservices.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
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

using benchcommon::measure;
using benchcommon::Step;

// Answers the next login dialog as the built-in administrator; the meter starts again once the
// password is checked (its hash costs the same at every size).
void answerLogin(benchcommon::StallMeter &meter)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &meter] {
        auto *d = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        if (!d)
            return;
        timer->stop();
        timer->deleteLater();
        d->operatorBox()->setEditText(kBuiltInAdministrator);
        d->passwordBox()->setText(QStringLiteral("abc"));
        d->okButton()->click();
        meter.start();
    });
    timer->start();
}

void runSize(int rows, std::map<std::string, std::map<int, double>> &worst)
{
    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return;
    benchcommon::loadCallsOfToday(rows);
    test::RecordingMessageBoxes boxes;
    benchcommon::StallMeter meter;
    benchcommon::BusyLoad load;
    std::printf("sqlite     %d busy processes beside the run\n", load.count());
    std::vector<Step> steps;

    benchcommon::queryFormSteps(meter, "sqlite", rows, steps);

    const long before = benchcommon::heapKiB();
    auto *w = new TfrmHuaDanGuanLi;
    w->resize(1366, 700);
    w->show();
    QCoreApplication::processEvents();
    TDataSet *list = w->List();
    auto reading = [&list] { return list->Reading(); };
    steps.push_back(measure(meter, "opening 话单管理 (first 查询 in a new window)", [w] { w->Query(); }, reading));
    const long afterQuery = benchcommon::heapKiB();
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
    std::printf("sqlite     %d rows: Ctrl+A selected %d, after the Ctrl+click %d\n", rows, allSelected, afterCtrlClick);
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

    // 删除 of a range (the first row, then Shift+PageDown), the question answered 确定 and the
    // login as the administrator; the list is read again.
    auto deleteSelected = [&](const char *name, const std::function<void()> &select) {
        w->Grid()->ClearSelection();
        view->scrollToTop();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, firstRow);
        select();
        const int selected = w->Grid()->SelectedRowCount();
        boxes.queueAnswer(MessageBoxes::Ok);
        answerLogin(meter);
        steps.push_back(measure(meter, name, [w] { w->DeleteSelected(); }, reading));
        std::printf("sqlite     %d rows: %s: %d selected, %d rows listed after it\n", rows, name, selected,
                    list->RecordCount());
    };
    deleteSelected("删除 of a Shift+PageDown range, after the login", [&] {
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    });
    steps.push_back(measure(meter, "closing 话单管理", [w] { w->close(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Ctrl+A, a Ctrl+click on one row, 删除: every call but one goes.
    w = new TfrmHuaDanGuanLi;
    w->resize(1366, 700);
    w->show();
    QCoreApplication::processEvents();
    list = w->List();
    steps.push_back(measure(meter, "opening 话单管理 again", [w] { w->Query(); }, reading));
    view = w->Grid()->View();
    view->setFocus();
    deleteSelected("删除 after Ctrl+A, Ctrl+click, after the login", [&] {
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, firstRow + QPoint(0, 40));
    });
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const Step &s : steps) {
        benchcommon::printStep("sqlite", rows, s);
        worst[s.name][rows] = std::max(s.stall, s.cpu);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    OperatorServices operators;  // 删除 asks for a login
    installAdminServices(&operators);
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
