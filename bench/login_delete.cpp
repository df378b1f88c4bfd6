// 删除 in the call-record manager (话单管理) from the login's Return: a range of rows selected,
// 删除, the question answered 确定, and in the login dialog the built-in administrator's password
// typed and Return pressed; the meter runs from that Return until the list is read again, so the
// password check (its hash at the iterations new hashes get) is inside the step. On SQLite with
// as many busy processes as cores beside the run. A thread of the bench's own watches the main
// thread every millisecond and takes the longest time it went without waiting for events.
// Target: < 100 ms.
// Usage: bench_login_delete [rows]   (default 20000)
#include "benchcommon.h"
#include "admin/loginuser.h"
#include "admin/passwordhash.h"
#include "admin/ui/frmlogin.h"
#include "admin/ui/operatorservices.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dataset.h"
#include "db/ui/datasetmodel.h"
#include "db/ui/grideh.h"
#include "platform/messagebox.h"
#include "reports/ui/frmhuadanguanli.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <cstdio>

using namespace wdorn;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    OperatorServices operators;  // 删除 asks for a login
    installAdminServices(&operators);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 20000;
    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return 1;
    benchcommon::loadCallsOfToday(rows);
    test::RecordingMessageBoxes boxes;
    benchcommon::StallMeter meter;
    benchcommon::BusyLoad load;
    std::printf("sqlite     %d busy processes beside the run; new password hashes take %d iterations\n", load.count(),
                kDefaultPasswordIterations);

    auto *w = new TfrmHuaDanGuanLi;
    w->resize(1366, 700);
    w->show();
    QCoreApplication::processEvents();
    TDataSet *list = w->List();
    w->Query();
    benchcommon::waitUntil([list] { return !list->Reading(); }, 600000);
    QTableView *view = w->Grid()->View();
    view->setFocus();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(w->Grid()->Model()->index(0, 0)).center());
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    const int selected = w->Grid()->SelectedRowCount();

    // The login dialog answered as an operator does: the name, the password typed, Return.
    boxes.queueAnswer(MessageBoxes::Ok);
    bool returned = false;
    auto *answer = new QTimer;
    answer->setInterval(10);
    QObject::connect(answer, &QTimer::timeout, [&] {
        auto *d = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        if (!d)
            return;
        answer->stop();
        d->operatorBox()->setEditText(kBuiltInAdministrator);
        QTest::keyClicks(d->passwordBox(), QStringLiteral("abc"));
        QTimer::singleShot(0, d, [&meter, &returned, d] {
            meter.start();
            returned = true;
            QTest::keyClick(d->passwordBox(), Qt::Key_Return);
        });
    });
    answer->start();
    QTimer::singleShot(5, w, [w] { w->DeleteSelected(); });
    benchcommon::waitUntil([&] { return returned && !QApplication::activeModalWidget() && !list->Reading()
                                        && list->RecordCount() < rows; },
                           600000);
    // The repaint after the list was read again.
    QElapsedTimer settle;
    settle.start();
    benchcommon::waitUntil([&] { return settle.elapsed() >= 300; }, 1000, 301);
    benchcommon::Step s{"删除 from the login's Return"};
    s.cpu = meter.cpuSinceStart();
    s.stall = meter.stop();
    delete answer;
    std::printf("sqlite     %d rows: %d selected, %d rows listed after 删除; logged in: %s\n", rows, selected,
                list->RecordCount(), LoginUser().IsLoggedIn() ? "yes" : "no");
    benchcommon::printStep("sqlite", rows, s);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
