#pragma once
// Shared by the link tests: a recording message window, a free loopback port, stopping a worker
// while the main thread keeps serving its calls.
#include "acquisitiontestenv.h"
#include "acquisition/commnotify.h"
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "acquisition/tcpserverrecv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

namespace wdorn::test {

using acqtest::RecordingCommInfo;

// A port below the kernel's ephemeral range (32768 and up): a receiver that listens on it again
// after a restart cannot find it taken by a client connection of another test running beside.
inline quint16 freeLoopbackPort()
{
    for (int i = 0; i < 500; ++i) {
        const quint16 port = quint16(10000 + QRandomGenerator::global()->bounded(22000));
        QTcpServer s;
        if (s.listen(QHostAddress::Any, port)) {
            s.close();
            return port;
        }
    }
    QTcpServer s;
    s.listen(QHostAddress::Any, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// Runs the main event loop for ms.
inline void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Stops a worker and waits for its thread while serving the main thread's queued calls; true when
// it ended within ms. The worker is not deleted.
inline bool stopAndWait(TJfThread *t, int ms = 15000)
{
    t->Stop();
    QElapsedTimer clock;
    clock.start();
    while (!t->isFinished() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return t->isFinished();
}

// Owns a worker made with new: at scope exit, also after a failed check that returned early, it is
// stopped, waited for with the main thread serving its calls and deleted, so no worker stays in the
// one-instance registry for the next test function. A refused second instance frees itself and is
// left alone.
template <class T>
class OwnedWorker {
public:
    explicit OwnedWorker(T *worker = nullptr) : m_worker(worker) {}
    ~OwnedWorker() { reset(); }
    OwnedWorker(const OwnedWorker &) = delete;
    OwnedWorker &operator=(const OwnedWorker &) = delete;

    T *get() const { return m_worker; }
    T *operator->() const { return m_worker; }
    operator T *() const { return m_worker; }

    // Stops and deletes the current worker (if any), then owns worker.
    void reset(T *worker = nullptr)
    {
        T *old = m_worker;
        m_worker = worker;
        if (!old || old->FreeOnTerminate())
            return;
        if (!old->isRunning() && !old->isFinished()) {   // never started
            delete old;
            return;
        }
        if (!stopAndWait(old, 60000)) {
            // Deleting a running worker would block the main thread that it may be waiting on.
            qCritical("worker %s did not end; left running", qPrintable(old->ClassName()));
            return;
        }
        delete old;
    }

private:
    T *m_worker;
};

// Test functions end with no worker registered; one left over is stopped here (from cleanup()) so the
// next test function starts clean, and reported as a failure of the function that left it.
inline void checkNoLeftoverWorkers()
{
    const QStringList left = RegisteredThreadClasses();
    if (!left.isEmpty())
        StopJfThreads();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
}

// The next connection a test server accepts, waiting up to ms.
inline QTcpSocket *nextClient(QTcpServer &server, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!server.hasPendingConnections() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return server.nextPendingConnection();
}

// What a socket receives until bytes arrived or ms passed.
inline QByteArray readFor(QTcpSocket *s, int bytes, int ms)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < bytes && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        got += s->readAll();
    }
    return got;
}

// What a socket receives until it ends in tail or ms passed.
inline QByteArray readUntilTail(QTcpSocket *s, const QByteArray &tail, int ms)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!got.endsWith(tail) && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        got += s->readAll();
    }
    return got;
}

inline void setServerPort(quint16 port)
{
    TTcpServerRecvOpt opt;
    opt.SrvPort = port;
    opt.SaveSettings();
}

// The receiver under test on a free loopback port of its own, feeding the extractor and, when one is
// given, the raw capture; stopped and deleted at scope exit.
class ServerOnFreePort : public OwnedWorker<TTcpServerRecv> {
public:
    explicit ServerOnFreePort(THdExtractThread &extractor, TRawDataSaveThread *saver = nullptr)
        : ServerOnFreePort(freeLoopbackPort(), extractor, saver)
    {
    }
    // Starts the receiver; true once it listens.
    bool listen()
    {
        get()->start();
        return waitFor([this] { return get()->IsSocketActive(); }, 15000);
    }
    const quint16 port;

private:
    ServerOnFreePort(quint16 p, THdExtractThread &extractor, TRawDataSaveThread *saver)
        : OwnedWorker((setServerPort(p), new TTcpServerRecv(&extractor, saver))), port(p)
    {
    }
};

// Polls done (serving the main thread's calls) until it holds; false after ms.
template <typename F>
bool pollUntil(F done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(100);
    }
    return true;
}

// Opens a connection to the receiver (from address when given), sends bytes, closes it, and, unless
// noWait, waits until the receiver has taken the connection's end.
inline bool sendOneConnection(ServerOnFreePort &rx, const QByteArray &bytes, const char *address = nullptr,
                              bool noWait = false)
{
    QTcpSocket s;
    if (address)
        s.bind(QHostAddress(QString::fromLatin1(address)));
    s.connectToHost(QHostAddress::LocalHost, rx.port);
    if (!s.waitForConnected(15000) || !pollUntil([&] { return rx->ClientCount() >= 1; }))
        return false;
    s.write(bytes);
    s.disconnectFromHost();
    if (s.state() != QAbstractSocket::UnconnectedState)
        s.waitForDisconnected(15000);
    return noWait || pollUntil([&] { return rx->ClientCount() == 0; });
}

} // namespace wdorn::test
