/*
 * Checks waits that keep handling events, the texts of system errors, a comparison that folds
 * ASCII case, and process and port calls that have a fixed answer here. A wait takes a condition,
 * a semaphore or a thread and answers signalled, timeout, failed or quit. Most cases stand alone,
 * but quitIsPassedOn has to remain the last test function, because QtTest runs them in the order
 * of declaration.
 */
#include "app/vlprocessfunc.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

using namespace wdorn;

class TestVlProcessFunc : public QObject {
    Q_OBJECT
private slots:
    void waitResults()
    {
        // Even with a limit of 0 the condition is asked once, so one that already holds is
        // signalled and not timed out.
        QCOMPARE(WaitWithMessages([] { return true; }, 0), kWaitSignalled);
        QCOMPARE(WaitWithMessages([] { return false; }, 0), kWaitTimeout);
        // An empty function or a null thread can never become signalled, so the wait reports
        // failure instead of using up its 10 ms.
        QCOMPARE(WaitWithMessages(std::function<bool()>(), 10), kWaitFailed);
        QCOMPARE(WaitWithMessages(static_cast<QThread *>(nullptr), 10), kWaitFailed);

        QSemaphore sem;
        QCOMPARE(WaitWithMessages(&sem, 0), kWaitTimeout);
        sem.release();
        QCOMPARE(WaitWithMessages(&sem, 0), kWaitSignalled);
        QCOMPARE(sem.available(), 0);  // taken

        QThread never;
        QCOMPARE(WaitWithMessages(&never, 0), kWaitSignalled);  // never started counts as ended
    }

    void waitKeepsEventsFlowing()
    {
        // The worker needs a call on the main thread to finish: a plain wait would deadlock.
        QObject onMain;
        // The blocking call returns after the main thread's event loop has run the empty function,
        // which can happen just while the wait below handles events.
        QThread *worker = QThread::create([&onMain] {
            QMetaObject::invokeMethod(&onMain, [] {}, Qt::BlockingQueuedConnection);
        });
        worker->start();
        // The 30000 ms are an upper limit for a hanging test, not a delay. The worker must have
        // ended before the delete, as destroying a running QThread aborts the program.
        QCOMPARE(WaitWithMessages(worker, 30000), kWaitSignalled);
        QVERIFY(worker->isFinished());
        delete worker;

        bool flag = false;
        // The flag is set by a timer event, so the condition can turn true just when the wait
        // itself delivers events.
        QTimer::singleShot(0, this, [&flag] { flag = true; });
        QCOMPARE(WaitWithMessages([&flag] { return flag; }, 30000), kWaitSignalled);
    }

    void sysErrorText()
    {
        // The system text follows the user's language; compare against it rather than English.
        auto systemText = [](int code) { return QString::fromLocal8Bit(std::strerror(code)).trimmed(); };
        QCOMPARE(GetSysErrorText(2).ToQString(), QStringLiteral("error 2: ") + systemText(2));
        QVERIFY(!GetSysErrorText(2).ToQString().endsWith(u'\n'));
        // An unknown code gives an empty text, without even the "error 987654: " prefix.
        QCOMPARE(GetSysErrorText(987654).ToQString(), QString());
        // Set directly before the call, since any library call in between could change errno.
        errno = 13;
        QCOMPARE(GetLastErrorText().ToQString(), QStringLiteral("error 13: ") + systemText(13));
    }

    void sameText_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("ascii") << "Abc" << "aBC" << true;
        QTest::newRow("different") << "Abc" << "Abd" << false;
        QTest::newRow("length") << "Abc" << "Ab" << false;
        // Case is folded for ASCII letters alone: é and É differ, while the Chinese row matches
        // because its one differing letter is a against A.
        QTest::newRow("latin-1 case") << QString::fromUtf16(u"\u00e9") << QString::fromUtf16(u"\u00c9") << false;
        QTest::newRow("cyrillic case") << QString::fromUtf16(u"\u0434") << QString::fromUtf16(u"\u0414") << false;
        QTest::newRow("chinese") << QString::fromUtf16(u"中a") << QString::fromUtf16(u"中A") << true;
        QTest::newRow("empty") << "" << "" << true;
    }
    void sameText()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(IsSameText(a, b), "same");
    }

    void processAndPlatformStandIns()
    {
        // Both sides are made canonical, so a symbolic link in the build path does not make them
        // differ.
        QCOMPARE(QFileInfo(GetProcessImagePath(QCoreApplication::applicationPid())).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QCOMPARE(GetProcessImagePath(0), QString());
        QCOMPARE(GetProcessImagePath(999999999), QString());

        QVERIFY(SetPrivilege(QStringLiteral("SeBackupPrivilege"), true));
        QVERIFY(SetDebugPrivilege(false));
        { TvlProcess guard; }

        TWinIo &io = WinIo();
        QVERIFY(!io.Load(QStringLiteral("WinIo.dll")));
        QVERIFY(!io.IsLoaded());
        QVERIFY(!io.InitializeWinIo());
        quint32 value = 0x1234;
        QVERIFY(!io.GetPortVal(0x378, &value, 1));
        QVERIFY(!io.SetPortVal(0x378, 0, 1));
        // Starts as a non-null pointer, so the last check proves that a failed mapping clears the
        // handle.
        void *handle = &value;
        QCOMPARE(io.MapPhysToLin(0, 16, &handle), nullptr);
        QCOMPARE(handle, nullptr);
    }

    // Last: a quit leaves the thread's quit flag set until the next QCoreApplication::exec(), so no
    // event loop of this test program runs after it.
    void quitIsPassedOn()
    {
        // An outer loop runs the wait; a quit arrives meanwhile: the wait returns 1 and the outer
        // loop still ends.
        QEventLoop outer;
        // None of the wait's results is expected to be 99, so a wait that did not return would be
        // noticed.
        quint32 result = 99;
        bool outerEnded = false;
        QTimer::singleShot(0, &outer, [&] {
            QTimer::singleShot(10, [] { QCoreApplication::exit(0); });
            // The condition stays false and the time is unlimited, which leaves the quit sent 10
            // ms later as the way out.
            result = WaitWithMessages([] { return false; }, kWaitInfinite);
        });
        QTimer guard;  // never needed when the quit is passed on
        guard.setSingleShot(true);
        // Code 77 marks an end forced by the guard. If the wait swallowed the quit, the outer loop
        // would run for 30 seconds, return 77 and leave outerEnded false.
        connect(&guard, &QTimer::timeout, &outer, [&outer] { outer.exit(77); });
        guard.start(30000);
        const int code = outer.exec();
        outerEnded = code != 77;
        QCOMPARE(result, kWaitQuit);
        QVERIFY(outerEnded);
    }
};

QTEST_GUILESS_MAIN(TestVlProcessFunc)
#include "tst_vlprocessfunc.moc"
