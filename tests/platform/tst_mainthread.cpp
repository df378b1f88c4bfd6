/*
 * Checks how work from a worker thread reaches the main thread: runOnMain waits for the call and
 * hands its exceptions back, postToMain returns at once, and message boxes asked for by a worker
 * give it their answer. The workers write to locals of the test, which are checked after wait() or
 * once the posted call has run. Where a worker waits for the main thread, the test has to run an
 * event loop meanwhile.
 */
#include "common/testenv.h"
#include "platform/mainthread.h"
#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>

using namespace wdorn;

class TestMainThread : public QObject {
    Q_OBJECT

private slots:
    void directOnMainThread()
    {
        QVERIFY(isMainThread());
        bool ran = false;
        // No event loop runs here, so the flag can be set only if the call is made directly and
        // not queued.
        runOnMain([&] { ran = true; });
        QVERIFY(ran);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, runOnMain([] { throw std::logic_error("x"); }));
    }

    void fromWorker()
    {
        QThread *mainThread = QThread::currentThread();
        std::atomic<bool> workerNotMain{false};
        QThread *ranOn = nullptr;
        QString carried;
        std::atomic<int> caught{0};
        QThread *worker = QThread::create([&] {
            workerNotMain = !isMainThread();
            runOnMain([&] { ranOn = QThread::currentThread(); });
            try {
                runOnMain([] { throw std::runtime_error("refused on main"); });
            } catch (const std::runtime_error &e) {
                carried = QString::fromUtf8(e.what());
                ++caught;
            }
            try {
                // An exception not derived from std::exception must cross the threads too; with
                // the one above, caught reaches 2.
                runOnMain([] { throw 42; });
            } catch (int v) {
                caught += v == 42 ? 1 : 0;
            }
        });
        QEventLoop loop;
        // Connected before start() so that the end of the worker cannot be missed.
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        // Serves the worker's calls. Going straight to wait() would leave both threads waiting for
        // each other.
        loop.exec();
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(workerNotMain);
        QCOMPARE(ranOn, mainThread);
        QCOMPARE(carried, QStringLiteral("refused on main"));
        QCOMPARE(caught.load(), 2);
    }

    void postNeverBlocks()
    {
        std::atomic<int> order{0};
        int postedAt = -1;
        QThread *worker = QThread::create([&] {
            // The worker's own increment makes order 1, and the posted call then makes it 2, the
            // value expected below.
            postToMain([&] { postedAt = ++order; });
            ++order;  // runs before the posted call: the worker does not wait for it
        });
        // The main thread runs no events while the worker runs: a blocking post would never finish.
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;
        // Runs the event loop while it retries, which is what lets the posted call run at all.
        QTRY_COMPARE(postedAt, 2);
        // A failing posted call is logged, not thrown into the event loop.
        QTest::ignoreMessage(QtWarningMsg, "postToMain: call failed: bad");
        postToMain([] { throw std::runtime_error("bad"); });
        // Runs the failing call before the test ends, so that the expected warning is seen.
        QCoreApplication::processEvents();
    }

    void messageBoxesFromWorker()
    {
        test::RecordingMessageBoxes boxes;
        boxes.queueAnswer(MessageBoxes::Yes);
        bool yes = false;
        // Starts as true so that the default answer No leaves a visible change.
        bool second = true;
        QThread *worker = QThread::create([&] {
            yes = askYesNo(QStringLiteral("删除吗?"));
            second = askYesNo(QStringLiteral("再问"));  // queue empty: default No
            showError(QStringLiteral("出错"));
        });
        QEventLoop loop;
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        loop.exec();
        worker->wait();
        delete worker;
        QVERIFY(yes);
        QVERIFY(!second);
        QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("删除吗?"), QStringLiteral("再问"), QStringLiteral("出错")}));
        QCOMPARE(boxes.last().caption, QStringLiteral("提示"));
        QCOMPARE(boxes.last().icon, MessageBoxes::Critical);
    }

    void defaultBoxesLogAndAnswerDefault()
    {
        QVERIFY(MessageBoxes::instance() != nullptr);
        // The log line must hold the caption and then the question; the test fails if it does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("提示.*继续")));
        QVERIFY(askYesNo(QStringLiteral("继续?"), true));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("失败")));
        showWarning(QStringLiteral("失败"));
    }
};

QTEST_MAIN(TestMainThread)
#include "tst_mainthread.moc"
