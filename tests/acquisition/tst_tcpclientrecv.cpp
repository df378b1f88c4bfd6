// TCP client receiver on loopback: the start command on connect, lines, the reconnection after the
// server went away and came back, the stop command before the close, an empty host, a line cut by
// a reconnect.
#include "platform/folders.h"
#include "acquisition/hdextract.h"
#include "acquisition/recvsettings.h"
#include "acquisition/socketlinks.h"
#include "acquisition/tcpclientrecv.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"
#include "tst_tcphelpers.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::test;

class TstTcpClientRecv : public QObject {
    Q_OBJECT

private:
    TestHome m_home;

    static void setHost(const QString &host, quint16 port)
    {
        TTcpClientRecvOpt opt;
        opt.Host = host;
        opt.Port = port;
        opt.SaveSettings();
    }



private slots:
    void initTestCase() { setTimerPeriodMinForTest(1); }
    // Each test starts with no sender's unfinished line kept from an earlier one.
    void init() { QDir(folders::programPath(QStringLiteral("RecvCarry"))).removeRecursively(); }
    void cleanup()
    {
        SetActiveCommandSink(nullptr);
        checkNoLeftoverWorkers();
    }

    void connectReceiveReconnect()
    {
        RecordingCommInfo info;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        setHost(QStringLiteral("127.0.0.1"), port);
        THdExtractThread extractor(nullptr);
        OwnedWorker<TTcpClientRecv> rx(new TTcpClientRecv(&extractor));
        QVERIFY(rx->IsRegistered());
        TCmdOpt opt;
        opt.cmdSendStyle = TCmdOpt::TextTemplate;
        opt.cmdBeginSendHd = QStringLiteral("START\r\n");
        opt.cmdStopSendHd = QStringLiteral("STOP\r\n");
        rx->SetCmdOpt(opt);
        rx->SetRetryMs(300);
        rx->start();

        QTcpSocket *peer = nextClient(server, 15000);
        QVERIFY(peer);
        QCOMPARE(readFor(peer, 7, 15000), QByteArray("START\r\n"));   // CR LF kept on a socket
        QTRY_VERIFY_WITH_TIMEOUT(info.has(QStringLiteral("本机TCP客户端成功连接到主机 127.0.0.1:%1").arg(port)), 15000);
        QVERIFY(info.hasPart(QStringLiteral("本机接收状态：TCP客户端接收线程已启动")));
        peer->write("801,114\n80");
        peer->write("2,115\n");
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(), (QStringList{QStringLiteral("801,114"), QStringLiteral("802,115")}),
                                  15000);

        // The server goes away and comes back on the same port.
        peer->close();
        server.close();
        QTRY_VERIFY_WITH_TIMEOUT(info.has(QStringLiteral("本机TCP客户端与数据发送端 127.0.0.1:%1 的连接中断.").arg(port)), 15000);
        pump(400);
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        peer = nextClient(server, 15000);
        QVERIFY(peer);
        QCOMPARE(readFor(peer, 7, 15000), QByteArray("START\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(rx->IsConnected(), 15000);

        // The stop command reaches the server before the close.
        QVERIFY(stopAndWait(rx));
        QCOMPARE(readFor(peer, 6, 15000), QByteArray("STOP\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(peer->state() == QAbstractSocket::UnconnectedState || peer->atEnd(), 15000);
        rx.reset();
    }

    void refusedAndEmptyHost()
    {
        RecordingCommInfo info;
        const quint16 port = freeLoopbackPort();
        setHost(QStringLiteral("127.0.0.1"), port);
        THdExtractThread extractor(nullptr);
        OwnedWorker<TTcpClientRecv> rx(new TTcpClientRecv(&extractor));
        QVERIFY(rx->IsRegistered());
        rx->SetRetryMs(200);
        rx->start();
        const QString refused = QStringLiteral("Tcp客户端未能建立和数据发送端 127.0.0.1:%1 的连接.").arg(port);
        QTRY_VERIFY_WITH_TIMEOUT(info.lines.count(refused) >= 2, 15000);   // the whole line
        QVERIFY(stopAndWait(rx));
        rx.reset();

        setHost(QString(), port);
        rx.reset(new TTcpClientRecv(&extractor));
        QVERIFY(rx->IsRegistered());
        rx->SetRetryMs(200);
        rx->start();
        // Shown once, not at every retry.
        QTRY_VERIFY_WITH_TIMEOUT(info.count(QStringLiteral("No address specified")) == 1, 15000);
        pump(1000);
        QCOMPARE(info.count(QStringLiteral("No address specified")), 1);
        QVERIFY(stopAndWait(rx));
        rx.reset();
    }
    // The server drops the connection in the middle of a line and sends the rest on the next one:
    // the line is joined again when that makes a call record and a record follows; text that the
    // next record does not complete, or a record sent again whole, goes out as a line of its own
    // that is no call (before that record).
    void lineCutByReconnect_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("status");
        const QString first = QStringLiteral("801,0101000001,T01,2016-05-01 08:10:00,65,");
        const QString second = QStringLiteral("802,0101000002,T01,2016-05-01 08:11:00,65,");
        const QString third = QStringLiteral("803,0101000003,T01,2016-05-01 08:12:00,65,");
        QTest::newRow("joined") << second.left(10) << second.mid(10) + QStringLiteral("\n") + third
                                << QStringList{first, second, third} << QStringList{first, second, third}
                                << QStringLiteral("上次未收完的 10 个字符接在本次收到的数据之前");
        QTest::newRow("resent whole") << second.left(10) << second << QStringList{first, second.left(10), second}
                                      << QStringList{first, second}
                                      << QStringLiteral("重新连接后重发了整条话单：上次未收完的一行（10 个字符）单独作为一行读取，不作为话单");
        QTest::newRow("no record together") << QStringLiteral("LOGIN OK") << second
                                            << QStringList{first, QStringLiteral("LOGIN OK"), second}
                                            << QStringList{first, second}
                                            << QStringLiteral("重新连接后发来的是另一条话单：上次未收完的一行（8 个字符）单独作为一行读取，不作为话单");
    }
    void lineCutByReconnect()
    {
        QFETCH(QString, tail);
        QFETCH(QString, rest);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, calls);
        QFETCH(QString, status);
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        setHost(QStringLiteral("127.0.0.1"), port);
        THdExtractThread extractor;   // the current format; not started, so the lines stay queued
        OwnedWorker<TTcpClientRecv> rx(new TTcpClientRecv(&extractor));
        rx->SetRetryMs(300);
        rx->start();
        QTcpSocket *peer = nextClient(server, 15000);
        QVERIFY(peer);
        peer->write((lines.first() + QStringLiteral("\n") + tail).toLatin1());
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(), QStringList{lines.first()}, 15000);
        peer->abort();
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("数据发送端 127.0.0.1:%1 的连接断开时有一行未收完（%2 个字符）")
                                                  .arg(port)
                                                  .arg(tail.size())),
                                 15000);
        peer = nextClient(server, 15000);
        QVERIFY(peer);
        QTRY_VERIFY_WITH_TIMEOUT(rx->IsConnected(), 15000);
        peer->write((rest + QStringLiteral("\n")).toLatin1());
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(), lines, 15000);
        QVERIFY(stopAndWait(rx));
        rx.reset();
        QCOMPARE(extractor.QueuedLines(), lines);
        QCOMPARE(extractor.QueuedCallLines(), calls);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(status), 15000);
    }
};

QTEST_GUILESS_MAIN(TstTcpClientRecv)
#include "tst_tcpclientrecv.moc"
