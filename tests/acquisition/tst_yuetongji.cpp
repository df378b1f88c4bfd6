// The monthly-statistics runner: jobs queued before it stops are run and reported as taken; a job
// that reaches it after it ended is dropped and its queuer learns so, never that it was taken.
#include "acquisition/yuetongji.h"
#include "acquisitiontestenv.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::acqtest;

class TestYueTongJi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setTimerPeriodMinForTest(1); }
    void droppedJobsAreNotReportedTaken();
};

void TestYueTongJi::droppedJobsAreNotReportedTaken()
{
    RecordingCommInfo info;
    int settled = 0;
    SetSettlePhoneMonth([&settled](const TPhoneUser &, int, int) { ++settled; });
    auto *runner = new TYueTongJiThread;
    runner->start();
    QList<std::shared_ptr<TvlEvent>> queued;
    for (int i = 0; i < 3; ++i) {
        queued << std::make_shared<TvlEvent>();
        runner->AddJob(new TYTJData(TPhoneUser(), 2026, 11, queued.last()));
    }
    runner->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(runner->isFinished(), 20000);
    // Queued before the stop: each run.
    for (const auto &e : queued)
        QVERIFY(e->IsSet() && !e->Dropped());
    QTRY_COMPARE(settled, 3);

    // Queued after the runner ended (a dialog that found it while it stopped): dropped, and said so.
    auto late = std::make_shared<TvlEvent>();
    runner->InsertJob(new TYTJData(TPhoneUser(), 2026, 11, late));
    QVERIFY(late->IsSet());
    QVERIFY(late->Dropped());
    QCOMPARE(settled, 3);
    late->Reset();
    QVERIFY(!late->IsSet() && !late->Dropped());
    delete runner;
    SetSettlePhoneMonth({});
}

QTEST_GUILESS_MAIN(TestYueTongJi)
#include "tst_yuetongji.moc"
