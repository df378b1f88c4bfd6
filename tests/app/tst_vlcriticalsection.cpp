/*
 * Checks that the critical section lets its owner enter again, keeps other threads out until each
 * entry is left, and protects shared data. It is used directly, through TvlCsGuard and as the
 * mutex of a std::lock_guard.
 */
#include "app/vlcriticalsection.h"

#include <QTest>
#include <QThread>

#include <mutex>

using namespace wdorn;

class TestVlCriticalSection : public QObject {
    Q_OBJECT
private slots:
    void reentrantAndTryEnterFromAnotherThread()
    {
        TvlCriticalSection cs;
        cs.Enter();
        QVERIFY(cs.TryEnter());  // the owner enters again
        // Starts as true so that the later false can come only from the thread's failed attempt.
        bool other = true;
        QThread *t = QThread::create([&] { other = cs.TryEnter(); });
        t->start();
        t->wait();
        delete t;
        QVERIFY(!other);
        // Two entries need two leaves before another thread can get in.
        cs.Leave();
        cs.Leave();
        t = QThread::create([&] {
            other = cs.TryEnter();
            if (other)
                cs.Leave();
        });
        t->start();
        t->wait();
        delete t;
        QVERIFY(other);
    }

    void guardsCounterAcrossThreads()
    {
        TvlCriticalSection cs;
        qint64 counter = 0;
        QList<QThread *> threads;
        for (int i = 0; i < 4; ++i) {
            threads.append(QThread::create([&] {
                for (int n = 0; n < 20000; ++n) {
                    // The counter is a plain integer, so without exclusion increments could be
                    // lost and the total fall below 4 * 20000.
                    TvlCsGuard outer(cs);
                    std::lock_guard inner(cs);  // nested entry by the same thread
                    ++counter;
                }
            }));
        }
        for (QThread *t : threads)
            t->start();
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        QCOMPARE(counter, qint64(80000));
    }
};

QTEST_GUILESS_MAIN(TestVlCriticalSection)
#include "tst_vlcriticalsection.moc"
