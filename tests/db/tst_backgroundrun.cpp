// Work off the main thread: the caller's tick runs on its own thread when the work reports
// progress, a bounded number of times however often the work reports, and never otherwise.
#include "db/backgroundrun.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <stdexcept>

using namespace wdorn;

class TestBackgroundRun : public QObject {
    Q_OBJECT
private slots:
    void ticksFollowProgress_data();
    void ticksFollowProgress();
    void noTickWithoutProgress();
    void errorRethrown();
};

void TestBackgroundRun::ticksFollowProgress_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("pauseEveryUs");  // the work sleeps 1 ms every this many reports (0: never)
    QTest::addRow("5,000,000 reports at full speed") << qint64(5000000) << 0;
    QTest::addRow("20,000 reports, the caller keeping up") << qint64(20000) << 50;
    QTest::addRow("3 reports") << qint64(3) << 1;
}

// However many reports, the tick runs on the calling thread at most once per hundredth of the
// total (and once more for a new text), and its last run sees the end.
void TestBackgroundRun::ticksFollowProgress()
{
    QFETCH(qint64, total);
    QFETCH(int, pauseEveryUs);
    std::atomic<qint64> position{0};
    int ticks = 0, otherThread = 0;
    std::atomic<qint64> lastSeen{-1};
    db::RunInBackground(
        [&] {
            db::NotifyBackgroundProgress(0, total, true);
            for (qint64 i = 1; i <= total; ++i) {
                position = i;
                db::NotifyBackgroundProgress(i, total);
                if (pauseEveryUs > 0 && i % pauseEveryUs == 0)
                    QThread::msleep(1);
            }
            // The end is shown before the work returns.
            while (lastSeen != total)
                QThread::msleep(1);
        },
        [&] {
            ++ticks;
            otherThread += QThread::currentThread() != QCoreApplication::instance()->thread();
            lastSeen = position.load();
        });
    QCOMPARE(otherThread, 0);
    QCOMPARE(lastSeen.load(), total);
    QVERIFY2(ticks >= 1 && ticks <= 102, qPrintable(QString::number(ticks)));
}

// A work that reports nothing leaves the calling thread asleep: no tick at all.
void TestBackgroundRun::noTickWithoutProgress()
{
    int ticks = 0;
    db::RunInBackground([] { QThread::msleep(300); }, [&] { ++ticks; });
    QCOMPARE(ticks, 0);
}

void TestBackgroundRun::errorRethrown()
{
    int ticks = 0;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, db::RunInBackground(
                                                     [] {
                                                         db::NotifyBackgroundProgress(1, 2);
                                                         throw std::runtime_error("gone");
                                                     },
                                                     [&] { ++ticks; }));
    // A report queued before the error is not delivered after the run ended.
    QCoreApplication::processEvents();
    QVERIFY(ticks <= 1);
}

QTEST_MAIN(TestBackgroundRun)
#include "tst_backgroundrun.moc"
