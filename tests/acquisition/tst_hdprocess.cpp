// Record processor (rating order, live-screen snapshot after the store, store retries, reload event, failures)
// and the monthly-statistics runner.
#include "acquisition/hdprocess.h"
#include "acquisition/yuetongji.h"
#include "acquisitiontestenv.h"
#include "common/testenv.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {
// A record with just a caller and, by default, a start time. Without the start time the processor
// passes over it.
TvlFetchedHd rec(const QString &caller, bool withStart = true)
{
    TvlFetchedHd r;
    r.CallerNum = caller;
    if (withStart)
        r.StartDateTime = VlDateTime::fromStoredText(QStringLiteral("2016-05-01 08:30:00"));
    return r;
}
} // namespace

class TestHdProcess : public QObject {
    Q_OBJECT

private slots:
    void init() { installFakeRating(m_log); }
    // Runs after each test, as init() runs before each. The build count must return to 0 because
    // rating events end in the build number: "rate:801:1" means the first tariff built in that
    // test.
    void cleanup()
    {
        SetHdRatingFactoryForTest({});
        m_log.events.clear();
        m_log.builds = 0;
        m_log.failBuild = false;
        m_log.failRateFor.clear();
    }
    void orderAndFailures();
    void failedStoreIsRetried();
    void failingAfterStoreHook();
    void reloadEvent();
    void failedReloadKeepsOldRating();
    void monthlyRunner();

private:
    test::TestHome m_home;
    RecordingShell m_shell;
    FakeRatingLog m_log;
};

void TestHdProcess::orderAndFailures()
{
    RecordingCommInfo info;
    RecordingLiveScreen live;
    QStringList atLiveScreen;
    // Notes which events had been logged at the moment the live screen got the call. The check
    // below compares just the beginning, since the worker may already have gone on to later
    // records.
    live.onCall = [&](const RatedCall &c) { atLiveScreen << c.CallerNum + QStringLiteral(":") + m_log.all().join(u' '); };
    m_log.failRateFor = QStringLiteral("802");
    auto *p = new THdProcessThread;
    p->AddFetchedHd(rec(QStringLiteral("801")));
    p->AddFetchedHd(rec(QStringLiteral("000"), false));  // no start: dropped silently
    p->AddFetchedHd(rec(QStringLiteral("802")));
    p->AddFetchedHd(rec(QStringLiteral("803")));
    p->start();
    // Stopping straight after the start loses nothing: the records queued before it are all
    // processed before the thread ends.
    p->Stop();
    QVERIFY(WaitWithMessagesDone(p));
    // 802 fails in rating and so is never saved, 803 is unaffected, and 000 leaves no event at
    // all.
    QCOMPARE(m_log.all(), (QStringList{"rate:801:1", "save:801", "rate:803:1", "save:803"}));
    // The live screen and the message window may receive their share after the thread has ended,
    // so the test waits for them here.
    QVERIFY(waitFor([&] { return live.calls.size() == 2 && info.lines.size() == 1; }));
    // The live screen gets its copy only once the row is stored.
    QVERIFY2(atLiveScreen.value(0).startsWith(QStringLiteral("801:rate:801:1 save:801")), qPrintable(atLiveScreen.value(0)));
    // The record that could not be rated is kept in the reject file with its reason.
    QCOMPARE(info.lines.value(0), QStringLiteral("后台处理数据时出错: \r\n计算话费时：bad\r\n话单已写入 %1。").arg(HdRejectFilePath()));
    QCOMPARE(info.colours.value(0), 0x00FFFFu);
    QFile reject(HdRejectFilePath());
    QVERIFY(reject.open(QIODevice::ReadOnly));
    const QList<QByteArray> rejected = reject.readAll().split('\n');
    QCOMPARE(rejected.size(), 2);  // one line and its end
    // A reject line is time, reason and the record as fixed text, separated by TABs. Exactly three
    // fields also proves that the reason and the record bring no TAB of their own.
    const QStringList fields = QString::fromUtf8(rejected[0]).split(u'\t');
    QCOMPARE(fields.size(), 3);
    QVERIFY(QDateTime::fromString(fields[0], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    QCOMPARE(fields[1], QStringLiteral("计算话费时：bad"));
    QCOMPARE(fields[2], rec(QStringLiteral("802")).ToFixedText());
    QVERIFY(fields[2].startsWith(QLatin1String("802")));
    delete p;
}

// A store that fails (a locked or stopped database) is retried until it succeeds, with one pop-up;
// the live screen shows each record once, after its store.
void TestHdProcess::failedStoreIsRetried()
{
    RecordingCommInfo info;
    RecordingLiveScreen live;
    // The first three attempts to store fail, so 801 needs several tries while 802 waits behind
    // it.
    m_log.failStores = 3;
    auto *p = new THdProcessThread;
    // Shortens the pause between attempts so that the retries fit within the test's waiting time.
    p->SetStoreRetryMs(20);
    p->AddFetchedHd(rec(QStringLiteral("801")));
    p->AddFetchedHd(rec(QStringLiteral("802")));
    p->start();
    QVERIFY(waitFor([&] { return live.calls.size() == 2; }));
    // One save for each record, in the order they were queued: retrying neither duplicates 801 nor
    // lets 802 overtake it.
    QCOMPARE(m_log.all().filter(QStringLiteral("save:")), (QStringList{"save:801", "save:802"}));
    QCOMPARE(m_shell.texts().filter(QStringLiteral("话单存储失败")).size(), 1);
    QVERIFY(m_shell.texts().filter(QStringLiteral("话单存储失败")).first().contains(QLatin1String("database is locked")));
    QVERIFY(waitFor([&] { return info.hasPart(QStringLiteral("话单存储已恢复正常")); }));
    // Counts stored records, not attempts, so the three failures do not add to it.
    QCOMPARE(p->StoredCount(), 2);
    p->Stop();
    QVERIFY(WaitWithMessagesDone(p));
    delete p;
}

// The step after the store fails for one record: that record stays stored and on the live screen,
// the failure is named in the message window, and the records after it are processed as usual.
void TestHdProcess::failingAfterStoreHook()
{
    RecordingCommInfo info;
    RecordingLiveScreen live;
    QStringList hooked;
    QMutex hookedLock;
    // The hook runs on the worker thread, hence the lock. It captures local variables by
    // reference, so it has to be removed before this function returns.
    SetStoredCallHook([&](const RatedCall &c) {
        QMutexLocker g(&hookedLock);
        hooked << c.CallerNum;
        if (c.CallerNum == QLatin1String("802"))
            throw std::runtime_error("no such table: RuZhuDengJi");
    });
    auto *p = new THdProcessThread;
    for (const char *caller : {"801", "802", "803"})
        p->AddFetchedHd(rec(QString::fromLatin1(caller)));
    p->start();
    p->Stop();
    QVERIFY(WaitWithMessagesDone(p));
    delete p;
    SetStoredCallHook({});
    QCOMPARE(m_log.all().filter(QStringLiteral("save:")), (QStringList{"save:801", "save:802", "save:803"}));
    // Safe to read without the lock because the thread has finished. 803 shows that the exception
    // for 802 did not end the processing.
    QCOMPARE(hooked, (QStringList{"801", "802", "803"}));
    QVERIFY(waitFor([&] { return live.calls.size() == 3 && info.lines.size() == 1; }));
    QVERIFY2(info.lines[0].contains(QLatin1String("802")) && info.lines[0].contains(QLatin1String("no such table")),
             qPrintable(info.lines[0]));
    QCOMPARE(info.colours.value(0), 0x00FFFFu);
}

void TestHdProcess::reloadEvent()
{
    auto *p = new THdProcessThread;
    // SignalRatingReload() finds the processor through this global pointer. Deleting the processor
    // resets it, which is checked at the end.
    HdProcessThread = p;
    p->start();
    SignalRatingReload();
    SignalRatingReload();  // two requests before the wait: one rebuild
    QVERIFY(waitFor([&] { return p->ReloadCount() == 1; }));
    // Gives a second rebuild time to happen, so that the count of 1 means the requests were merged
    // and not that one is still to come.
    QTest::qWait(60);
    QCOMPARE(p->ReloadCount(), 1);
    p->AddFetchedHd(rec(QStringLiteral("801")));
    QVERIFY(waitFor([&] { return m_log.all().contains(QStringLiteral("save:801")); }));
    // The trailing 2 is the build number: the rating built at the start was 1, the reload made the
    // second.
    QVERIFY(m_log.all().contains(QStringLiteral("rate:801:2")));  // the new tariff
    QVERIFY(waitFor([&] { return m_shell.texts().contains(QStringLiteral("计费数据更新完毕.")); }));
    p->Stop();
    QVERIFY(WaitWithMessagesDone(p));
    delete p;
    QVERIFY(!HdProcessThread);
    SignalRatingReload();  // none running: nothing
}

// A reload that fails is reported with its reason and does not stop the processor: the rating in
// use stays, and records are still rated and stored.
void TestHdProcess::failedReloadKeepsOldRating()
{
    RecordingCommInfo info;
    auto *p = new THdProcessThread;
    p->start();
    m_log.failBuild = true;
    p->SignalReload();
    // Waiting for the message ensures that the failed reload is over before 805 is queued, so this
    // record really is processed after it.
    QVERIFY(waitFor([&] { return !info.lines.isEmpty(); }));
    QVERIFY(info.lines.first().contains(QLatin1String("tariff unreadable")));
    p->AddFetchedHd(rec(QStringLiteral("805")));
    QVERIFY(waitFor([&] { return m_log.all().contains(QStringLiteral("save:805")); }));
    p->Stop();
    QVERIFY(WaitWithMessagesDone(p));
    delete p;
}

void TestHdProcess::monthlyRunner()
{
    QStringList settled;
    // Stands in for the settlement and runs on the worker thread. The list needs no lock because
    // the test reads it after the thread has finished.
    SetSettlePhoneMonth([&](const TPhoneUser &u, int y, int m) {
        if (u.PhoneNum == QLatin1String("bad"))
            throw BillingError(QStringLiteral("no rule"));
        settled << QStringLiteral("%1 %2-%3").arg(u.PhoneNum).arg(y).arg(m);
    });
    auto *t = new TYueTongJiThread;
    QCOMPARE(t->WaitMs(), 50);
    auto user = [](const char *n) {
        TPhoneUser u;
        u.PhoneNum = QString::fromLatin1(n);
        return u;
    };
    // Shared between the job and the test, so it can still be checked after the job is gone. It
    // must be set even when the job fails, or a waiting caller would hang.
    auto ev = std::make_shared<TvlEvent>();
    t->AddJob(new TYTJData(user("801"), 2016, 5));
    t->AddJob(new TYTJData(user("bad"), 2016, 5, ev));
    t->AddJob(new TYTJData(user("802"), 2016, 5));
    // InsertJob() puts the job at the head of the queue, so it is settled before the three added
    // earlier.
    t->InsertJob(new TYTJData(user("first"), 2016, 4));
    // A null job is ignored and leaves no trace in the settled list.
    t->AddJob(nullptr);
    t->start();
    t->Stop();  // every queued job still runs
    QVERIFY(WaitWithMessagesDone(t));
    // The failing job is left out, yet 802 behind it is settled, so one error does not end the
    // run.
    QCOMPARE(settled, (QStringList{"first 2016-4", "801 2016-5", "802 2016-5"}));
    QVERIFY(ev->IsSet());
    QVERIFY(waitFor([&] { return m_shell.texts().contains(QStringLiteral("后台月统计线程出错：\r\nno rule")); }));
    delete t;
    // The hook refers to the local list, so it must not stay installed after this function.
    SetSettlePhoneMonth({});
}

// Creates a QCoreApplication, which is enough for the event loop that delivers messages from the
// threads; no widgets are used.
QTEST_GUILESS_MAIN(TestHdProcess)
#include "tst_hdprocess.moc"
