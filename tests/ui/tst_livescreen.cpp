// The live call-record screen: rows from worker threads, the row limit by screen height, column
// texts and money format, clock and running-time texts, the program-wide count.
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dmconnect.h"
#include "ui/frmcomminfo.h"
#include "ui/components/vlspeedbutton.h"
#include "ui/frmhuadanliushui.h"
#include "ui/vlmdichildmgr.h"

#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

using namespace wdorn;

namespace {

// Only the caller number and the account depend on n, so a row can be recognised by its first
// column: 1 gives 8001 and A1, 100 gives 80100 and A100. The remaining values are fixed, and
// rowLimitFromWorker() compares most of them with the list's texts.
RatedCall makeCall(int n)
{
    RatedCall r;
    r.CallerNum = QStringLiteral("80%1").arg(n, 2, 10, QLatin1Char('0'));
    r.Account = QStringLiteral("A%1").arg(n);
    r.TrunkNum = QStringLiteral("3");
    r.CalledNum = QStringLiteral("01062345678");
    r.AreaName = QStringLiteral("北京");
    r.StartDateTime = VlDateTime::fromDateTime(QDate(2026, 12, 14), QTime(9, 30, 5));
    r.DurationText = QStringLiteral("00:01:05");
    r.CoefficientText = QStringLiteral("100%");
    r.CallMoney = 3.5;
    return r;
}

// Sends rated records from a worker thread, as the record processor does (the first one through
// the shell's own entry, the rest through the pipeline's notice).
void postFromWorker(int count, int first = 0)
{
    // The lambda copies count and first, so the thread does not refer to this function's
    // parameters.
    QThread *t = QThread::create([count, first] {
        for (int i = 0; i < count; ++i) {
            if (i == 0)
                PostLiveRow(TfrmHuaDanLiuShui::RowOf(makeCall(first + i)));
            else
                NotifyNewHuaDan(makeCall(first + i));
        }
    });
    t->start();
    // The calling thread is blocked here and runs no events, so a post that waited for it would
    // time out. Callers have to let the event loop run, as with QTRY_COMPARE, before they look at
    // the rows. On a timeout QVERIFY leaves only this helper, and it does so before the delete,
    // because destroying a running QThread aborts the program.
    QVERIFY(t->wait(5000));
    delete t;
}

} // namespace

// The height source, the clock and the record count are static and outlast a single screen. The
// first two are reset after every test; the count is not, so tests compare it with a value taken
// beforehand.
class TestLiveScreen : public QObject {
    Q_OBJECT
    test::TestHome m_home;

private slots:
    void init()
    {
        // Qt only prints a warning when objects are used from the wrong thread. This turns such a
        // warning into a failure of the running test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*thread.*"), QRegularExpression::CaseInsensitiveOption));
    }
    void cleanup()
    {
        TfrmHuaDanLiuShui::SetScreenHeightSource({});
        TfrmHuaDanLiuShui::SetClock({});
        // This removes a screen left behind by a test that stopped at a failed check. Deleting
        // null does nothing, so LiveScreen() must be null once a test has deleted its own screen.
        delete LiveScreen();
    }

    void columns()
    {
        TfrmHuaDanLiuShui screen(false);
        QTreeWidget *list = screen.ListView1();
        const QStringList titles = {"主叫号码", "主叫帐号", "中继号", "被叫号码", "被叫地点",
                                    "起始日期时间", "通话时长", "收费系数", "话费（元）"};
        // Widths and titles share the loop index, so both lists must keep the same order and
        // length.
        const int widths[] = {90, 90, 53, 150, 120, 150, 80, 64, 80};
        QCOMPARE(list->columnCount(), titles.size());
        for (int i = 0; i < titles.size(); ++i) {
            QCOMPARE(list->headerItem()->text(i), titles[i]);
            QCOMPARE(list->columnWidth(i), widths[i]);
        }
        QCOMPARE(screen.windowTitle(), QStringLiteral("话单流水屏"));
        QCOMPARE(list->palette().color(QPalette::Base), QColor(0, 128, 128));
        QCOMPARE(screen.SpeedButton(1)->text(), QStringLiteral("查询话单"));
        QCOMPARE(screen.SpeedButton(3)->text(), QStringLiteral("控制面板"));
    }

    void rowLimitFromWorker_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("limit");
        QTest::newRow("600") << 600 << 24;
        // 767 and 768 are the two sides of the step from 24 to 37 rows.
        QTest::newRow("767") << 767 << 24;
        QTest::newRow("768") << 768 << 37;
        QTest::newRow("1080") << 1080 << 37;
    }
    void rowLimitFromWorker()
    {
        QFETCH(int, height);
        QFETCH(int, limit);
        // The height is set before the screen is created.
        TfrmHuaDanLiuShui::SetScreenHeightSource([height] { return height; });
        auto *screen = new TfrmHuaDanLiuShui(false);
        const qint64 before = TfrmHuaDanLiuShui::RecordCount();
        // Numbers 0 to limit are sent, one more than the list holds, so the row with 8000 has to
        // drop out.
        postFromWorker(limit + 1);
        // The wait is on the record count because the number of rows stops at the limit and could
        // match before the last record has arrived.
        QTRY_COMPARE(TfrmHuaDanLiuShui::RecordCount(), before + limit + 1);
        QTreeWidget *list = screen->ListView1();
        QCOMPARE(list->topLevelItemCount(), limit);
        // The oldest row went first.
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("8001"));
        QCOMPARE(list->topLevelItem(limit - 1)->text(0), QStringLiteral("80%1").arg(limit, 2, 10, QLatin1Char('0')));
        const QTreeWidgetItem *last = list->topLevelItem(limit - 1);
        QCOMPARE(last->text(1), QStringLiteral("A%1").arg(limit));
        QCOMPARE(last->text(2), QStringLiteral("3"));
        QCOMPARE(last->text(4), QStringLiteral("北京"));
        QCOMPARE(last->text(5), QStringLiteral("2026-12-14 09:30:05"));
        QCOMPARE(last->text(6), QStringLiteral("00:01:05"));
        QCOMPARE(last->text(7), QStringLiteral("100%"));
        QCOMPARE(last->text(8), QStringLiteral("￥3.50"));
        // The alignment value may also hold vertical flags, so only its horizontal part is
        // compared.
        QCOMPARE(last->textAlignment(8) & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
        // The label shows all records counted so far, not the rows still in the list.
        QCOMPARE(screen->Text(QStringLiteral("TextHuaDanShu"))->text(), QString::number(before + limit + 1));
        delete screen;
    }

    void chargeText_data()
    {
        QTest::addColumn<double>("charge");
        QTest::addColumn<QString>("text");
        QTest::newRow("3.5") << 3.5 << "￥3.50";
        QTest::newRow("zero") << 0.0 << "￥0.00";
        QTest::newRow("half cent up") << 0.005 << "￥0.01";
        // As a double, 1.005 lies slightly below its decimal value, and rounding it directly to
        // two places would give 1.00. The expected text follows the decimal value.
        QTest::newRow("1.005") << 1.005 << "￥1.01";
        QTest::newRow("below half") << 0.0049 << "￥0.00";
        QTest::newRow("large") << 123456789.994 << "￥123456789.99";
        // Halves round away from zero, and the minus sign stands before the currency sign.
        QTest::newRow("negative") << -2.345 << "-￥2.35";
        // 1.25e13 in millionths is 1.25e19, beyond the 9.22e18 that a signed 64-bit integer holds.
        // Such amounts must still be printed in full, and the next row checks the same for
        // negative ones.
        QTest::newRow("above micro-units") << 1.25e13 << "￥12500000000000.00";
        QTest::newRow("below micro-units") << -1.0e13 << "-￥10000000000000.00";
    }
    void chargeText()
    {
        QFETCH(double, charge);
        QFETCH(QString, text);
        QCOMPARE(TfrmHuaDanLiuShui::ChargeText(charge), text);
    }

    void dateTimeText_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::addColumn<QString>("text");
        const VlDateTime day = VlDateTime::fromDate(2026, 12, 14);
        QTest::newRow("midnight: date only") << day.msecs() << "2026-12-14";
        // 3661 seconds are one hour, one minute and one second.
        QTest::newRow("date and time") << day.addSecs(3661).msecs() << "2026-12-14 01:01:01";
        // A value without a date part shows the time alone.
        QTest::newRow("time only") << VlDateTime::fromTime(8, 5, 9).msecs() << "08:05:09";
    }
    void dateTimeText()
    {
        QFETCH(qint64, msecs);
        QFETCH(QString, text);
        QCOMPARE(TfrmHuaDanLiuShui::DateTimeText(VlDateTime::fromMSecs(msecs)), text);
    }

    void clock()
    {
        const QDateTime sunday(QDate(2026, 12, 13), QTime(7, 8, 9));
        // The clock is replaced before the screen is created because the start time checked below
        // comes from it too.
        TfrmHuaDanLiuShui::SetClock([sunday] { return sunday; });
        TfrmHuaDanLiuShui screen(false);
        // 100 hours and 999 milliseconds: the hours must run on past 24, and the part of a second
        // is dropped, giving 100:00:00.
        screen.setElapsedSource([] { return qint64(100) * 3600 * 1000 + 999; });
        screen.UpdateClock();
        QCOMPARE(screen.Text(QStringLiteral("TextdqRiQI"))->text(), QStringLiteral(" 2026-12-13"));
        QCOMPARE(screen.Text(QStringLiteral("TextdqShiJian"))->text(), QStringLiteral(" 07:08:09"));
        QCOMPARE(screen.Text(QStringLiteral("TextWeekDay"))->text(), QStringLiteral(" 星 期 天"));
        QCOMPARE(screen.Text(QStringLiteral("TextRunedTime"))->text(), QStringLiteral("100:00:00"));
        QCOMPARE(screen.Text(QStringLiteral("TextStartTime"))->text(), QStringLiteral(" 2026-12-13 07:08:09"));
        QCOMPARE(TfrmHuaDanLiuShui::WeekDayText(sunday.addDays(3)), QStringLiteral(" 星 期 三"));
        // One millisecond short of an hour is cut to 00:59:59, not rounded up.
        QCOMPARE(TfrmHuaDanLiuShui::RunningTimeText(3599999), QStringLiteral("00:59:59"));
    }

    // With a database the start time is the database's clock, not the local one.
    void startTimeFromTheDatabase_data() { test::addDialectRows(); }
    void startTimeFromTheDatabase()
    {
        QFETCH(QString, dialect);
        WDORN_OPEN_TEST_DB(db, dialect);
        // The local clock is set far in the past, so a start time taken from it would fall outside
        // the range checked below.
        TfrmHuaDanLiuShui::SetClock([] { return QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)); });
        // The database is asked before and after the screen is created; the start time shown must
        // lie between the two answers.
        const QDateTime before = dmConnect->GetServerDateTime().toQDateTime();
        TfrmHuaDanLiuShui screen(false);
        const QDateTime after = dmConnect->GetServerDateTime().toQDateTime();
        TfrmHuaDanLiuShui::SetClock({});
        // mid(1) drops the blank that the label puts before the date.
        const QDateTime shown = QDateTime::fromString(screen.Text(QStringLiteral("TextStartTime"))->text().mid(1),
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(shown.isValid());
        // The label has whole seconds, so before is cut to its second as well: with before at
        // 10:00:05.700, a shown 10:00:05 is right. after needs no such step, since cutting only
        // makes the shown time earlier.
        QVERIFY(shown >= before.addMSecs(-before.time().msec()) && shown <= after);
    }

    // The count goes on across closing and reopening; the message window is embedded each time.
    void reopenKeepsCountAndEmbedsMessages()
    {
        QMdiArea area;
        SetMdiHost(&area);
        QWidget mainForm;
        TfrmHuaDanLiuShui *screen = ShowHuaDanLiuShui(&mainForm, true);
        QCOMPARE(ShowHuaDanLiuShui(&mainForm, true), screen);  // one instance
        QVERIFY(MdiSubWindowOf(screen));
        postFromWorker(3);
        QTRY_COMPARE(screen->ListView1()->topLevelItemCount(), 3);
        const qint64 count = TfrmHuaDanLiuShui::RecordCount();
        // The message window sits in the screen's panel, and a QWidget deletes its children. To
        // outlive the screen it has to leave the panel first.
        QCOMPARE(frmCommInfo()->parentWidget(), screen->PanelCommInfo());
        delete screen;
        QVERIFY(frmCommInfo());  // the message window outlives the screen
        screen = ShowHuaDanLiuShui(&mainForm, true);
        // The new screen starts with an empty list; only the count is carried over.
        QCOMPARE(screen->ListView1()->topLevelItemCount(), 0);
        QCOMPARE(screen->Text(QStringLiteral("TextHuaDanShu"))->text(), QString::number(count));
        QCOMPARE(frmCommInfo()->parentWidget(), screen->PanelCommInfo());
        // Another work window is closed when the screen is shown again.
        auto *other = new QWidget;
        SetAsMDIChildForm(other);
        // The QPointer becomes null when the widget is destroyed, which may happen only after
        // events have run, hence the QTRY_VERIFY.
        QPointer<QWidget> otherRef(other);
        ShowHuaDanLiuShui(&mainForm, true);
        QTRY_VERIFY(!otherRef);
        QVERIFY_THROWS_EXCEPTION(std::exception, ShowHuaDanLiuShui(nullptr, true));
        // area is a local variable, so it is withdrawn as host before it goes out of scope.
        SetMdiHost(nullptr);
        delete screen;
    }

    // A full list moves its shown rows up as pixels: what the window shows must be what a fresh
    // paint of the list gives, with a selected row, the list taller or shorter than its rows.
    void shownRowsMatchAFreshPaint_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("all rows shown") << 800;
        QTest::newRow("scrolled part") << 300;
    }
    void shownRowsMatchAFreshPaint()
    {
        QFETCH(int, height);
        // A height of 600 gives a limit of 24, so the 24 rows sent first fill the list and every
        // later record pushes one out.
        TfrmHuaDanLiuShui::SetScreenHeightSource([] { return 600; });
        auto *screen = new TfrmHuaDanLiuShui(false);
        screen->resize(1000, height);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen));
        QTreeWidget *list = screen->ListView1();
        postFromWorker(24);
        QTRY_COMPARE(list->topLevelItemCount(), 24);
        // The four rounds drop 1 + 2 + 3 + 4 = 10 rows, so the selected row moves from index 20 to
        // 10 and stays in the list throughout.
        list->setCurrentItem(list->topLevelItem(20));
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        QWidget *view = list->viewport();
        // grabWindow() takes the whole window, so the viewport's place within it is needed to cut
        // out the list.
        const QRect area(view->mapTo(screen, QPoint(0, 0)), view->size());
        for (int round = 0; round < 4; ++round) {
            const qint64 before = TfrmHuaDanLiuShui::RecordCount();
            // Each round starts at its own number, 100, 110, 120 and 130, so new rows differ from
            // those they displace and stale pixels show up.
            postFromWorker(round + 1, 100 + 10 * round);
            QTRY_COMPARE(TfrmHuaDanLiuShui::RecordCount(), before + round + 1);
            QTest::qWait(50);  // the deferred repaint
            // This reads the pixels on display, while view->grab() below makes the list paint
            // itself again. Rows moved wrongly differ between the two.
            const QImage shown = screen->screen()->grabWindow(screen->winId()).toImage().copy(area);
            const QImage fresh = view->grab().toImage();
            QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), fresh.convertToFormat(QImage::Format_RGB32));
        }
        delete screen;
    }

    void rowsWithoutScreenAreDropped()
    {
        const qint64 before = TfrmHuaDanLiuShui::RecordCount();
        postFromWorker(2);
        // Without this, a record still waiting in the event queue would leave the count unchanged
        // and the check would prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(TfrmHuaDanLiuShui::RecordCount(), before);
    }
};

// The macro's main() creates the application object, which must exist before any widget does.
QTEST_MAIN(TestLiveScreen)
#include "tst_livescreen.moc"
