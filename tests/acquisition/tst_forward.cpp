// Line forwarder: the bytes of a forwarded line on a socat pair and on a loopback TCP server, the
// reconnection after the server restarts, lines queued before the stop, the forwarding-loop check.
#include "acquisition/forward.h"
#include "acquisition/recvsettings.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"
#include "formats/pbxtables.h"
#include "platform/settingsstore.h"
#include "tst_serialpair.h"
#include "tst_tcphelpers.h"

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::test;

// Runs the forwarding worker against real endpoints: the setters write settings, a
// THdForwardThread is then created and started, and its output is read from the peer end of a
// socat pair and from a loopback QTcpServer. Link changes are followed through the notices that
// RecordingCommInfo collects. Settings outlive a single test, so each test that creates a worker
// first sets both links. The two data-driven tests check plain functions and need no worker.
class TstForward : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    // Handed to each SocatPair; the pairs are locals, so one is gone before the next test uses the
    // directory.
    QTemporaryDir m_dir;

    // Flow style 2 means no flow control and 0 means Xon/Xoff. ComPort is left as stored, which is
    // why the notices speak of Com1 although a device path is used.
    static void setSerial(bool on, const QString &device, int flow = 2)
    {
        TForwardComm comm;
        comm.BForwardComm = on;
        comm.DeviceName = device;
        comm.SetFlowCtrlStyleId(flow);
        comm.SaveSettings();
    }
    static void setTcp(bool on, const QString &host, quint16 port)
    {
        TTcpClientFwdOpt opt;
        opt.BForwardByTcp = on;
        opt.RemoteSrvIp = host;
        opt.RemoteSrvPort = port;
        opt.SaveSettings();
    }
    // Takes a byte value, not a string: the byte goes between the text and the closing CR LF.
    static void setTerminator(int t)
    {
        SettingsStore::hklm().writeInteger(HdgsRegPath(), QStringLiteral("HuanHang"), t);
    }

private slots:
    // QtTest calls this once, before the first test, so the setting is in place before any worker
    // exists.
    void initTestCase() { setTimerPeriodMinForTest(1); }
    void cleanup()
    {
        // QtTest runs cleanup after each test and each data row, failed ones included, so the
        // check is charged to the test that just ended.
        checkNoLeftoverWorkers();
    }

    // A forwarded line is the text in GB18030, one terminator byte, then CR LF. With terminator
    // 13, "123" becomes 31 32 33 0D 0D 0A, so the doubled CR is expected.
    void lineBytes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("terminator");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("terminator 10") << "801,114" << 10 << QByteArray("801,114\n\r\n");
        QTest::newRow("terminator 13") << "123" << 13 << QByteArray("123\r\r\n");
        // The terminator must bypass the text encoding: as the character U+0085 it would take four
        // bytes in GB18030.
        QTest::newRow("terminator 0x85 stays one byte") << "1" << 0x85 << QByteArray("1\x85\r\n");
        QTest::newRow("GB18030 text") << QString::fromUtf8("用户") << 10 << QByteArray("\xD3\xC3\xBB\xA7\n\r\n");
    }
    void lineBytes()
    {
        QFETCH(QString, line);
        QFETCH(int, terminator);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ForwardLineBytes(line, terminator), bytes);
    }

    // An address counts as our own only if the host means this machine and the port equals the
    // listener's, which lineup here is 5000.
    void ownListener_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("own");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << 5000 << true;
        QTest::newRow("127.0.1.1") << "127.0.1.1" << 5000 << true;
        QTest::newRow("localhost") << "localhost" << 5000 << true;
        QTest::newRow("0.0.0.0") << "0.0.0.0" << 5000 << true;
        QTest::newRow("::1") << "::1" << 5000 << true;
        QTest::newRow("mapped") << "::ffff:127.0.0.1" << 5000 << true;
        QTest::newRow("other port") << "127.0.0.1" << 5001 << false;
        QTest::newRow("remote") << "192.0.2.10" << 5000 << false;
        QTest::newRow("blank") << "" << 5000 << false;
        // Adds a row per real IPv4 address of this machine, so the number of rows differs between
        // hosts. Loopback addresses are skipped because fixed rows cover them.
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                QTest::newRow(qPrintable(a.toString())) << a.toString() << 5000 << true;
    }
    void ownListener()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, own);
        QCOMPARE(IsOwnListenerAddress(host, port, 5000), own);
    }

    void serialAndTcp()
    {
        if (!SocatPair::available())
            QSKIP("socat is not installed");
        RecordingCommInfo info;
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        QTcpServer server;
        // Port 0 lets the system pick a free one. It is kept in a variable because the restarted
        // server must listen on the same port again.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        setSerial(true, pair.portA());
        setTcp(true, QStringLiteral("127.0.0.1"), port);
        setTerminator(13);

        OwnedWorker<THdForwardThread> fwd(new THdForwardThread);
        QVERIFY(fwd->IsRegistered());
        // Set before the start and kept short, so that several attempts fit into the 15 s waits
        // below.
        fwd->SetReconnectMs(300);
        fwd->start();
        QTcpSocket *peer = nextClient(server, 15000);
        QVERIFY(peer);
        QTRY_VERIFY_WITH_TIMEOUT(fwd->IsSerialOpen(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(fwd->IsTcpConnected(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.has(QStringLiteral(" TCP数据转发线程成功连接到服务端 127.0.0.1:%1 ").arg(port)), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.has(QStringLiteral("转发线程串口: Com1   打开成功.")), 15000);
        // The free function gets no worker passed in; it has to find the running one itself.
        QVERIFY(ForwardLine(QStringLiteral("123")));   // accepted from the worker's start on
        QCOMPARE(pair.readPeer(6, 15000), QByteArray("123\r\r\n"));
        QCOMPARE(readFor(peer, 6, 15000), QByteArray("123\r\r\n"));

        // The server restarts: lines meanwhile are dropped on that link, the serial link goes on,
        // and the connection comes back by the timer.
        peer->close();
        // Closing a QTcpServer only stops new connections, hence the separate close of the
        // accepted socket just before.
        server.close();
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("TCP数据转发线程与服务端 127.0.0.1:%1 的连接中断.").arg(port)), 15000);
        fwd->AddLine(QStringLiteral("lost on tcp"));
        // 11 characters plus terminator, CR and LF make 14 bytes. Their arrival shows that the
        // dead TCP link does not hold up the serial one.
        QCOMPARE(pair.readPeer(14, 15000), QByteArray("lost on tcp\r\r\n"));
        pump(50);   // the queued TCP write of that line runs while the socket is down
        // Reconnecting fails while the server is down: the whole line is the link's own text.
        QTRY_VERIFY_WITH_TIMEOUT(info.has(QStringLiteral("Tcp数据转发线程未能建立和服务端 127.0.0.1:%1 的连接。").arg(port)), 15000);
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        peer = nextClient(server, 15000);
        QVERIFY(peer);
        // The server can accept before the worker has handled its side of the connection; lines
        // queued in that gap would be dropped on TCP.
        QTRY_VERIFY_WITH_TIMEOUT(fwd->IsTcpConnected(), 15000);

        // Lines queued before the stop all go out before the links close.
        for (int i = 0; i < 5; ++i)
            fwd->AddLine(QStringLiteral("L%1").arg(i));
        QVERIFY(stopAndWait(fwd));
        // Five lines of 2 + 3 bytes make 25. Starting with L0 also shows that "lost on tcp" was
        // not kept for the new connection.
        QCOMPARE(readFor(peer, 25, 15000), QByteArray("L0\r\r\nL1\r\r\nL2\r\r\nL3\r\r\nL4\r\r\n"));
        QCOMPARE(pair.readPeer(25, 15000), QByteArray("L0\r\r\nL1\r\r\nL2\r\r\nL3\r\r\nL4\r\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(info.has(QStringLiteral("关闭转发串口 Com1")), 15000);
        // The worker object still exists here, so it is the stop, not the destruction, that ends
        // acceptance.
        QVERIFY(!ForwardLine(QStringLiteral("after")));
        fwd.reset();
        QTRY_VERIFY_WITH_TIMEOUT(info.has(QStringLiteral("数据转发线程关闭。 ")), 15000);
    }

    // Takes the serial device away under a running worker and brings it back; the settings are not
    // rewritten, so the worker must reopen the same path.
    void serialFarEndReopened()
    {
        if (!SocatPair::available())
            QSKIP("socat is not installed");
        RecordingCommInfo info;
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        setSerial(true, pair.portA());
        setTcp(false, QString(), 5000);
        setTerminator(10);
        OwnedWorker<THdForwardThread> fwd(new THdForwardThread);
        QVERIFY(fwd->IsRegistered());
        fwd->SetReconnectMs(200);
        fwd->start();
        QTRY_VERIFY_WITH_TIMEOUT(fwd->IsSerialOpen(), 15000);
        pair.stop();
        pump(100);
        // Gives the worker something to write to the vanished device; the port must then be
        // reported closed.
        fwd->AddLine(QStringLiteral("into the void"));
        QTRY_VERIFY_WITH_TIMEOUT(!fwd->IsSerialOpen(), 15000);
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        QTRY_VERIFY_WITH_TIMEOUT(fwd->IsSerialOpen(), 15000);
        fwd->AddLine(QStringLiteral("back"));
        // 4 + 3 bytes. The line sent into the void must not turn up ahead of this one.
        QCOMPARE(pair.readPeer(7, 15000), QByteArray("back\n\r\n"));
        QVERIFY(stopAndWait(fwd));
    }

    // The far end holds our output (XOFF) and never reads: the stop does not wait on every queued
    // line; the port is closed and the rest dropped with a notice.
    void stopWithHeldPort()
    {
        if (!SocatPair::available())
            QSKIP("socat is not installed");
        RecordingCommInfo info;
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        setSerial(true, pair.portA(), 0);   // Xon/Xoff
        setTcp(false, QString(), 5000);
        setTerminator(10);
        OwnedWorker<THdForwardThread> fwd(new THdForwardThread);
        QVERIFY(fwd->IsRegistered());
        fwd->start();
        QTRY_VERIFY_WITH_TIMEOUT(fwd->IsSerialOpen(), 15000);
        QVERIFY(pair.writePeer("\x13"));   // XOFF
        // Lets the XOFF reach the port before the first line is queued; otherwise some lines could
        // still go out.
        pump(100);
        // Each held line would cost its write time-out (5 ms a byte), 50 lines half a minute.
        for (int i = 0; i < 50; ++i)
            fwd->AddLine(QString(100, QLatin1Char('a' + i % 26)));
        // A line is 103 bytes, so about 515 ms of time-out, and 50 of them about 26 s. The 20 s
        // limit therefore fails a stop that waits for each line.
        QVERIFY(stopAndWait(fwd, 20000));
        QCOMPARE(info.count(QStringLiteral("打开成功.")), 1);   // not reopened while stopping
        QVERIFY(info.hasPart(QStringLiteral("输出受阻，未发送的数据行已丢弃。")));
        QCOMPARE(fwd->QueuedCount(), 0);
    }

    // The worker is never started, so an empty queue means AddLine itself dropped the line, not
    // that it was sent.
    void bothOffQueuesNothing()
    {
        setSerial(false, QString());
        setTcp(false, QString(), 5000);
        THdForwardThread fwd;
        fwd.AddLine(QStringLiteral("x"));
        QCOMPARE(fwd.QueuedCount(), 0);
    }

    // The refusal needs all three together: reception mode 2 (TCP server), the same port 5123 on
    // both sides, and a target host that is this machine.
    void loopRefused()
    {
        RecordingCommInfo info;
        TvlDataRecvStyle style;
        style.m_RecvStyleId = 2;
        style.m_StyleDesc = RecvStyleDescription(2);
        style.SaveToRegistry();
        TTcpServerRecvOpt srv;
        srv.SrvPort = 5123;
        srv.SaveSettings();
        setSerial(false, QString());
        setTcp(true, QStringLiteral("localhost"), 5123);
        // Restores mode 0 even when a failing check returns early. Declared before the worker, it
        // runs after the worker is destroyed.
        auto restoreStyle = qScopeGuard([&style] {
            style.m_RecvStyleId = 0;
            style.SaveToRegistry();
        });
        OwnedWorker<THdForwardThread> fwd(new THdForwardThread);
        QVERIFY(fwd->IsRegistered());
        fwd->start();
        QTRY_VERIFY_WITH_TIMEOUT(info.has(ForwardLoopRefusalText()), 15000);
        QVERIFY(fwd->TcpRefused());
        QVERIFY(!fwd->IsTcpConnected());
        QVERIFY(stopAndWait(fwd));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstForward)
#include "tst_forward.moc"
