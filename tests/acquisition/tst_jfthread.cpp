// Worker registry: one instance per class, start and stop orders of the pipeline, draining queues
// on stop, self-freeing workers, the starters of workers made elsewhere.
#include "acquisition/cmdsend.h"
#include "acquisition/hdextract.h"
#include "acquisition/hdprocess.h"
#include "acquisition/jfthread.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/recvsettings.h"
#include "acquisition/yuetongji.h"
#include "acquisition/tcpserverrecv.h"
#include "acquisitiontestenv.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"
#include "platform/settingsstore.h"
#include "tst_tcphelpers.h"

#include <QPointer>
#include <QtTest>
#include <atomic>
#include <thread>
#include <unistd.h>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {

// Guards g_exits, which workers append to from their own threads as they end, while init() clears
// it between tests.
QMutex g_exitLock;
QStringList g_exits;

// A queue consumer paced like the pipeline's: one item per wake, drains before it ends.
template <const JfThreadClass &C>
class Dummy : public TJfThread {
public:
    Dummy() : TJfThread(C) {}
    ~Dummy() override
    {
        // The hook runs before the stop below, so a test sees the state of the registry at the
        // moment destruction begins, not after the thread has been joined.
        if (onDestroy)
            onDestroy();
        // The stop has to happen in this class, not in a base: Execute() uses queued and handled,
        // which are gone once this destructor has finished. An instance that was never started
        // skips the block, so a Dummy can live on the stack.
        if (isRunning()) {
            Stop();
            wait();
        }
    }
    std::atomic<int> queued{0};
    std::atomic<int> handled{0};
    std::function<void()> onDestroy;

protected:
    void Execute() override
    {
        // A stop request alone does not end the loop. With 30 items queued and Terminated()
        // already true, the loop still makes 30 passes before it leaves.
        while (!Terminated() || queued.load() > 0) {
            if (queued.load() > 0) {
                // This thread alone takes items out, so the count read above cannot drop to zero
                // before the subtraction and queued never goes negative.
                queued.fetch_sub(1);
                handled.fetch_add(1);
            }
            PumpWait(2);
        }
        // The name is added after the queue has run empty, so g_exits shows the order in which
        // workers finished their draining, not the order in which they were asked to stop.
        QMutexLocker g(&g_exitLock);
        g_exits << ClassName();
    }
};

// One wait of a given kind, timed.
constexpr JfThreadClass kWaiter{"TDummyWaiter", "DummyWaiter"};
class Waiter : public TJfThread {
public:
    enum Kind { Work, Fd, Paced };
    Waiter(Kind kind, int fd) : TJfThread(kWaiter), m_kind(kind), m_fd(fd) {}
    // Joins without asking for a stop, so a case has to deliver its event before the object leaves
    // scope. The paced kind ends by its own length.
    ~Waiter() override { wait(); }
    std::atomic<bool> waiting{false};
    // Neither this nor elapsedMs is atomic: the worker writes both and the test reads them after
    // wait() has returned, which orders the accesses.
    bool result = false;
    qint64 elapsedMs = -1;

protected:
    void Execute() override
    {
        QElapsedTimer t;
        t.start();
        // Set before the wait is entered, so the test's event may arrive slightly early. The wait
        // therefore also has to end on an event that came just before it began.
        waiting = true;
        result = m_kind == Work ? WaitForWork() : m_kind == Fd ? WaitForFd(m_fd) : PumpWait(300);
        elapsedMs = t.elapsed();
    }

private:
    Kind m_kind;
    int m_fd;
};

constexpr JfThreadClass kA{"TDummyA", "DummyA"};
// The empty second text gives an empty debug name, which periodAndNames checks.
constexpr JfThreadClass kB{"TDummyB", ""};
constexpr JfThreadClass kSelf{"TDummySelf", "DummySelf"};

// A worker that nobody deletes: it frees itself when its run ends, so the flag its destructor sets
// is the one sign of its end a test can look at without touching the object.
class SelfFreeing : public TJfThread {
public:
    // The flag belongs to the caller and has to outlive the worker, whose destructor writes it at
    // a moment the caller does not choose. A test therefore waits for the flag before it returns.
    explicit SelfFreeing(std::atomic<bool> *destroyed) : TJfThread(kSelf), m_destroyed(destroyed)
    {
        SetFreeOnTerminate(true);
    }
    ~SelfFreeing() override { m_destroyed->store(true); }

protected:
    void Execute() override
    {
        // Polls the stop request every millisecond and takes no work, so the worker ends soon
        // after the stop reaches it. It leaves no entry in g_exits.
        while (!Terminated())
            QThread::msleep(1);
    }

private:
    std::atomic<bool> *m_destroyed;
};

} // namespace

class TestJfThread : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneInstancePerClass();
    void periodAndNames();
    void stopDrainsInReverseOrder();
    void selfFreeingWorkerMetAgain();
    void workerLeavesRegistryBeforeDestruction();
    void requestCommandsAndQueueBound();
    void pipelineOrders();
    void receiverStarterAndRefusals();
    void idleWaitsEndOnTheirEvent_data();
    void idleWaitsEndOnTheirEvent();
    void receiversStopBeforeTheirSaver_data();
    void receiversStopBeforeTheirSaver();

private:
    test::TestHome m_home;
    RecordingShell m_shell;
    FakeRatingLog m_log;
};

void TestJfThread::init()
{
    QMutexLocker g(&g_exitLock);
    g_exits.clear();
    installFakeRating(m_log);
}

// QtTest runs this after a failed test as well, so workers left over by an early return are
// stopped here and the next test starts with an empty registry.
void TestJfThread::cleanup()
{
    StopJfThreads();
    QCOMPARE(RegisteredThreadCount(), 0);
    SetHdRatingFactoryForTest({});
    // periodAndNames changes this process-wide value; setting it back keeps the other tests
    // independent of the running order.
    setTimerPeriodMinForTest(1);
}

void TestJfThread::oneInstancePerClass()
{
    RecordingCommInfo info;
    auto *a = new Dummy<kA>;
    a->start();
    QVERIFY(IsThreadClassRunning(QStringLiteral("TDummyA")));
    // Starts at a value that is neither 0 nor -1, so the two checks below prove that the lookup
    // wrote the index both when it found the class and when it did not.
    int index = 7;
    QCOMPARE(FindThreadOfClass(QStringLiteral("TDummyA"), &index), a);
    QCOMPARE(index, 0);
    QCOMPARE(FindThreadOfClass(QString(), &index), nullptr);
    QCOMPARE(index, -1);

    std::atomic<bool> gone{false};
    auto *second = new Dummy<kA>;  // refused: stops and frees itself
    QVERIFY(!second->IsRegistered());
    QVERIFY(second->FreeOnTerminate());
    QVERIFY(second->Terminated());
    // Connected before start(), because the object may be gone at any time after that and must not
    // be touched again.
    connect(second, &QObject::destroyed, this, [&] { gone = true; });
    // The refused worker is already terminated, yet it has to be run once: its freeing comes with
    // the end of its thread.
    second->start();
    QVERIFY(waitFor([&] { return gone.load(); }));
    QVERIFY(waitFor([&] { return !info.lines.isEmpty(); }));
    // Compares the whole list, so a second message about the same refusal would fail here too.
    QCOMPARE(info.lines, QStringList{QStringLiteral("线程类 TDummyA 的实例已经存在。")});
    QCOMPARE(info.colours.value(0), 0xFFFFFFu);
    QCOMPARE(RegisteredThreadClasses(), QStringList{QStringLiteral("TDummyA")});
    // The refusal must leave the first instance untouched and still running.
    QVERIFY(a->isRunning());
}

void TestJfThread::periodAndNames()
{
    setTimerPeriodMinForTest(0);
    Dummy<kA> five;
    // The period follows the timer minimum set above: a minimum of 0 gives 5 here, and a minimum
    // of 1 gives 1 further down.
    QCOMPARE(five.m_Period, 5u);
    QCOMPARE(five.DebugThreadName(), QStringLiteral("ZEVORE-DummyA{7247DA87-D2FB-4143-ADB0-421976C1A5C2}"));
    // These workers are never started. They leave scope before cleanup() counts the registry,
    // which must then be empty.
    Dummy<kB> unnamed;
    QCOMPARE(unnamed.DebugThreadName(), QString());
    setTimerPeriodMinForTest(1);
    THdExtractThread x{std::unique_ptr<ThdgsBase>{}};
    QCOMPARE(x.m_Period, 1u);
    QCOMPARE(x.WaitMs(), 20);
}

void TestJfThread::stopDrainsInReverseOrder()
{
    auto *a = new Dummy<kA>;
    auto *b = new Dummy<kB>;
    // Both queues are equally long, so the order of the exits comes from the order of the stops
    // and not from one worker having less to do.
    a->queued = 30;
    b->queued = 30;
    a->start();
    b->start();
    StopJfThreads();
    QCOMPARE(RegisteredThreadCount(), 0);
    // The worker made last has drained and ended before the one made first. Had both been asked at
    // the same moment, either name could come first.
    QCOMPARE(g_exits, (QStringList{"TDummyB", "TDummyA"}));
}

void TestJfThread::selfFreeingWorkerMetAgain()
{
    std::atomic<bool> destroyed{false};
    auto *a = new Dummy<kA>;
    a->start();
    // Made after the Dummy, so a stop in reverse order meets the self-freeing worker first and
    // must still go on to the one before it.
    auto *s = new SelfFreeing(&destroyed);
    s->start();
    StopJfThreads();
    // The worker may free itself after the stop has returned. Waiting here also keeps the local
    // flag alive until the destructor has written it.
    QVERIFY(waitFor([&] { return destroyed.load(); }));
    QCOMPARE(RegisteredThreadCount(), 0);
    QCOMPARE(g_exits, QStringList{"TDummyA"});
}

// The stop takes a worker out of the registry first, and destroys it only once a thread that
// reached it through the registry is done with it.
void TestJfThread::workerLeavesRegistryBeforeDestruction()
{
    auto *a = new Dummy<kA>;
    std::atomic<bool> inUse{false};
    std::atomic<bool> released{false};
    // Both values start out as the failing ones, so the test cannot pass if the destruction hook
    // never runs.
    bool registeredAtDestruction = true;
    bool releasedAtDestruction = false;
    a->onDestroy = [&] {
        registeredAtDestruction = IsThreadClassRunning(QStringLiteral("TDummyA"));
        releasedAtDestruction = released.load();
    };
    a->start();
    std::thread user([&] {
        WithThreadOfClass(QStringLiteral("TDummyA"), [&](TJfThread *) {
            inUse = true;
            // Holds the worker long enough for a stop that did not wait to destroy it while
            // released is still false.
            QThread::msleep(300);
            released = true;
        });
    });
    // The stop may begin only when the other thread is inside its callback; earlier, the lookup
    // could find the registry already empty and the case would test nothing.
    QVERIFY(waitFor([&] { return inUse.load(); }));
    StopJfThreads();
    user.join();
    QVERIFY(!registeredAtDestruction);
    QVERIFY(releasedAtDestruction);
    // With the worker gone the lookup returns false and does not need the callback.
    QVERIFY(!WithThreadOfClass(QStringLiteral("TDummyA"), [](TJfThread *) {}));
}

// At most one request command waits; the queue is bounded and says so once when full.
void TestJfThread::requestCommandsAndQueueBound()
{
    RecordingCommInfo info;
    // Never started, so nothing takes commands out and the counts below are exact.
    TCmdSendThread sender(0);
    SetActiveCommandSink(&sender);
    for (int i = 0; i < 50; ++i)
        QVERIFY(QueueRequestCommand(QStringLiteral("0xB0")));
    QCOMPARE(sender.QueuedCount(), 1);
    // The waiting request command already holds one place. Of these kMaxQueued + 40 commands,
    // kMaxQueued - 1 fit and 41 are turned away, yet a single message is expected.
    for (int i = 0; i < TCmdSendThread::kMaxQueued + 40; ++i)
        QueueExchangeCommand(QStringLiteral("0x%1").arg(i % 200));
    QCOMPARE(sender.QueuedCount(), TCmdSendThread::kMaxQueued);
    QVERIFY(waitFor([&] { return info.count(QStringLiteral("未排队")) == 1; }));
    QueueRequestCommand(QStringLiteral("0xB0"));  // one still waits: nothing
    QCOMPARE(sender.QueuedCount(), TCmdSendThread::kMaxQueued);
    // The sink points to a local object, so it is withdrawn before the sender goes out of scope.
    ClearActiveCommandSink(&sender);
}

void TestJfThread::pipelineOrders()
{
    // Saving on, no forwarding, reception mode 7 (no receiver).
    TvlHdSaveOpt save;
    save.m_BSaveHd = true;
    save.m_SaveFilePath = m_home.root() + QStringLiteral("/daily");
    save.SaveSettings();
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 7;
    style.SaveToRegistry();

    StartJfThreads();
    // The list is in starting order: the savers come before the processor and the processor before
    // the extractor, so a worker's consumer already runs when it begins to deliver.
    QCOMPARE(RegisteredThreadClasses(),
             (QStringList{"TRawDataSaveThread", "TvlHdSaveThread", "TYueTongJiThread", "THdProcessThread",
                          "THdExtractThread"}));
    QVERIFY(HdExtractThread && HdProcessThread && YueTongJiThread);
    StartHdProcessThread();  // already running: nothing changes
    QCOMPARE(RegisteredThreadCount(), 5);

    // A start while running restarts the pipeline.
    QPointer<QThread> before(HdProcessThread);
    StartJfThreads();
    QCOMPARE(RegisteredThreadCount(), 5);
    QVERIFY(before.isNull() || before->isFinished());  // the old processor ended
    QVERIFY(HdProcessThread && HdProcessThread->isRunning());

    // Records queued at the stop are all rated and stored before the processor ends.
    for (int i = 0; i < 20; ++i) {
        TvlFetchedHd r;
        r.CallerNum = QString::number(800 + i);
        r.StartDateTime = VlDateTime::fromStoredText(QStringLiteral("2016-05-01 08:30:00"));
        HdProcessThread->AddFetchedHd(r);
    }
    // Called straight after queuing, so most of the proof lies in the stop itself: it has to wait
    // until the processor has worked off what is still queued.
    StopJfThreads();
    QCOMPARE(RegisteredThreadCount(), 0);
    QVERIFY(!HdProcessThread && !HdExtractThread);
    int saves = 0;
    // The log holds other entries besides the stores, so those with the prefix are counted: 20
    // records must give 20.
    for (const QString &e : m_log.all())
        saves += e.startsWith(QLatin1String("save:")) ? 1 : 0;
    QCOMPARE(saves, 20);
}

void TestJfThread::receiverStarterAndRefusals()
{
    RecordingCommInfo info;
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 2;
    style.SaveToRegistry();
    std::atomic<THdExtractThread *> given{nullptr};
    // The starter is handed the extractor in its context, so the extractor has to exist before a
    // receiver is started. The lambda refers to a local variable.
    RegisterJfWorkerStarter(JfWorkerSlot::TcpServer, [&](const JfStartContext &c) { given = c.extractor; });
    StartJfThreads();
    QVERIFY(given.load() != nullptr);
    QCOMPARE(given.load(), HdExtractThread);
    // An empty starter clears the slot, so no later start can call the lambda after given has left
    // scope.
    RegisterJfWorkerStarter(JfWorkerSlot::TcpServer, {});
    StopJfThreads();

    // Mode 1 without a usable parallel port: everything but a receiver runs, one message.
    style.m_RecvStyleId = 1;
    style.SaveToRegistry();
    StartJfThreads();
    QCOMPARE(RegisteredThreadCount(), 5);  // raw, daily (saving on from before), monthly, processor, extractor
    const QString refusal = QStringLiteral("启动计费相关线程时: \n通过并口接收数据只能在 XP下使用。");
    QVERIFY(waitFor([&] { return info.lines.contains(refusal); }));
    QCOMPARE(info.colours.value(info.lines.indexOf(refusal)), 0x00FFFFu);
    StopJfThreads();

    // The extractor refuses to start without a processor.
    bool raised = false;
    try {
        StartHdExtractThread();
    } catch (const std::exception &e) {
        raised = ExceptionMessage(e).contains(QLatin1String("HdProcessThread does not exist."));
    }
    QVERIFY(raised);
}

// An idle worker sleeps until its event: new work, bytes on its port or the stop end the wait at
// once; a paced wait between items keeps its length whatever work arrives.
void TestJfThread::idleWaitsEndOnTheirEvent_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("event");
    // What the wait returns: true when there is something to look at, false when it ended without.
    // A stop gives true for the work wait but false for the port wait, where true stands for
    // bytes.
    QTest::addColumn<bool>("result");
    QTest::newRow("work arrives") << int(Waiter::Work) << QStringLiteral("wake") << true;
    QTest::newRow("stop while idle") << int(Waiter::Work) << QStringLiteral("stop") << true;
    QTest::newRow("bytes on the port") << int(Waiter::Fd) << QStringLiteral("bytes") << true;
    QTest::newRow("stop while on the port") << int(Waiter::Fd) << QStringLiteral("stop") << false;
    QTest::newRow("work during a paced wait") << int(Waiter::Paced) << QStringLiteral("wake") << false;
}

void TestJfThread::idleWaitsEndOnTheirEvent()
{
    QFETCH(int, kind);
    QFETCH(QString, event);
    QFETCH(bool, result);
    // The pipe stands in for the port: the worker waits on the read end and the test writes to the
    // other. It is made for each row, also where the kind does not use it.
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    {
        // The inner block destroys the worker before the descriptors are closed below, so it never
        // waits on a closed one.
        Waiter w(Waiter::Kind(kind), pipeFds[0]);
        w.start();
        QVERIFY(waitFor([&] { return w.waiting.load(); }));
        if (event == QLatin1String("wake"))
            w.Wake();
        else if (event == QLatin1String("stop"))
            w.Stop();
        else
            QCOMPARE(::write(pipeFds[1], "x", 1), ssize_t(1));
        QVERIFY(w.wait(30000));
        QCOMPARE(w.result, result);
        // The paced wait lasts 300 ms, and 290 leaves 10 ms for timer rounding. The other kinds
        // need only end on their event before the 30 s limit.
        if (kind == Waiter::Paced)
            QVERIFY2(w.elapsedMs >= 290, qPrintable(QString::number(w.elapsedMs)));
        else
            QVERIFY2(w.elapsedMs < 30000, qPrintable(QString::number(w.elapsedMs)));
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// The pipeline hands its raw-capture saver to the receiver it starts, and the receiver stops first:
// the pipeline's stop keeps that order by itself; a saver stopped alone says so and stops its
// receiver first.
void TestJfThread::receiversStopBeforeTheirSaver_data()
{
    QTest::addColumn<bool>("saverAlone");
    QTest::newRow("the pipeline's stop") << false;
    QTest::newRow("the saver stopped alone") << true;
}

void TestJfThread::receiversStopBeforeTheirSaver()
{
    QFETCH(bool, saverAlone);
    TTcpServerRecvOpt server;
    // A port that is free at this moment lets the real server receiver start without meeting
    // another program's listener.
    server.SrvPort = test::freeLoopbackPort();
    server.SaveSettings();
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 2;
    style.SaveToRegistry();
    RegisterLinkWorkers();
    // Clearing the slots in a destructor covers the early returns of failed checks too, so the
    // real link workers are not started by later tests.
    struct Unregister {
        ~Unregister()
        {
            for (JfWorkerSlot slot : {JfWorkerSlot::CmdSend, JfWorkerSlot::HdForward, JfWorkerSlot::Serial,
                                      JfWorkerSlot::TcpServer, JfWorkerSlot::TcpClient})
                RegisterJfWorkerStarter(slot, {});
        }
    } unregister;

    StartJfThreads();
    const QString receiver = QString::fromLatin1(TTcpServerRecv::Class.name);
    const QString saverClass = QString::fromLatin1(TRawDataSaveThread::Class.name);
    QVERIFY(IsThreadClassRunning(receiver));
    auto *saver = static_cast<TRawDataSaveThread *>(FindThreadOfClass(saverClass));
    QVERIFY(saver);
    // The one holder is the receiver. This count is how the saver knows that somebody still writes
    // to it.
    QCOMPARE(saver->HolderCount(), 1);

    const QRegularExpression outOfOrder(QStringLiteral("raw capture saver asked to stop"));
    if (saverAlone) {
        // QtTest also fails the test if the announced warning never comes, so this line requires
        // the message as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, outOfOrder);
        StopThreadsOfClass(saverClass);
        QVERIFY(!IsThreadClassRunning(receiver));
        QVERIFY(!IsThreadClassRunning(saverClass));
    }
    // Set after the lone saver's stop, whose warning is wanted. From here on the same text is a
    // failure, which proves that the pipeline stops the receiver first.
    QTest::failOnWarning(outOfOrder);
    StopJfThreads();
    QCOMPARE(RegisteredThreadCount(), 0);
}

QTEST_GUILESS_MAIN(TestJfThread)
#include "tst_jfthread.moc"
