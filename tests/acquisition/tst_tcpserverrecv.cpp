// TCP server receiver on loopback: several clients, each with its own line, start commands to every
// client on each connection, request commands through the command sender, stop commands to every
// client at the end, a port already taken, the exchange among idle strangers with a line cut by its
// reconnect, the exchange among idle senders of records, a raw capture backlog pausing the reads.
#include "platform/folders.h"
#include "acquisition/cmdsend.h"
#include "acquisition/hdextract.h"
#include "acquisition/hdprocess.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/recvsettings.h"
#include "acquisition/socketlinks.h"
#include "acquisition/tcpserverrecv.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"
#include "tst_tcphelpers.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

using namespace wdorn;
using namespace wdorn::test;

namespace {

// Record i (1-9) of the separated test format, or of the fixed-column one.
QByteArray recordOf(bool fixed, int i)
{
    const QByteArray n = QByteArray::number(i);
    if (fixed)
        return acqtest::fixedRecord("80" + n, "010100000" + n, "2016-05-01 08:1" + n + ":00");
    return "80" + n + ",010100000" + n + ",T01,2016-05-01 08:1" + n + ":00,65,";
}

qint64 peakMemoryKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

class TstTcpServerRecv : public QObject {
    Q_OBJECT

private:
    TestHome m_home;

private slots:
    void initTestCase() { setTimerPeriodMinForTest(1); }
    // Each test starts with no sender's unfinished line kept from an earlier one.
    void init() { QDir(folders::programPath(QStringLiteral("RecvCarry"))).removeRecursively(); }
    void cleanup()
    {
        SetActiveCommandSink(nullptr);
        checkNoLeftoverWorkers();
    }

    void clientsLinesAndCommands()
    {
        RecordingCommInfo info;
        THdExtractThread extractor(nullptr);
        auto *sender = new TCmdSendThread(0);
        SetActiveCommandSink(sender);
        sender->start();
        ServerOnFreePort rx(extractor);
        QVERIFY(rx->IsRegistered());
        TCmdOpt opt;
        opt.cmdBeginSendHd = QStringLiteral("0x01");
        opt.cmdRequestHD = QStringLiteral("0x02");
        opt.cmdStopSendHd = QStringLiteral("0x03 0x04");
        opt.chrInterval = 5;
        rx->SetCmdOpt(opt);
        QVERIFY(rx.listen());
        const quint16 port = rx.port;
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("服务状态    ：TCP话单接收线程已启动")), 15000);
        QVERIFY(info.hasPart(QStringLiteral("服务端口号  ：%1\r\n").arg(port)));

        QTcpSocket a, b;
        a.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(a.waitForConnected(15000));
        QCOMPARE(readFor(&a, 1, 15000), QByteArray("\x01"));
        b.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(b.waitForConnected(15000));
        // The second connection sends the start command to both.
        QCOMPARE(readFor(&b, 1, 15000), QByteArray("\x01"));
        QCOMPARE(readFor(&a, 1, 15000), QByteArray("\x01"));
        QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("话单发送端 127.0.0.1 与本机接收线程成功连接。")), 15000);

        // Halves of two clients' lines interleave on the wire but not in the lines.
        a.write("801,114,T0");
        a.flush();
        pump(50);
        b.write("902,0571,");
        b.flush();
        pump(50);
        a.write("1\n");
        a.flush();
        pump(50);
        b.write("T02\n");
        b.flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(),
                                  (QStringList{QStringLiteral("801,114,T01"), QStringLiteral("902,0571,T02")}), 15000);
        // Request commands go to every client.
        QVERIFY(readFor(&a, 1, 15000).startsWith('\x02'));
        QVERIFY(readFor(&b, 1, 15000).startsWith('\x02'));

        // A client leaves; the others stay served.
        b.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("与本机接收线程断开连接。")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), 1, 15000);

        QVERIFY(stopAndWait(rx));
        QVERIFY(!IsThreadClassRunning(QStringLiteral("TCmdSendThread")));
        rx.reset();   // the stop command to every client, then the socket closes
        // Request commands still on their way come first (the sender drains before it ends).
        QByteArray tail = readUntilTail(&a, "\x03\x04", 15000);
        QVERIFY2(tail.endsWith("\x03\x04"), tail.toHex().constData());
        tail.chop(2);
        QCOMPARE(tail.count('\x02'), tail.size());
        QTRY_VERIFY_WITH_TIMEOUT(a.state() == QAbstractSocket::UnconnectedState, 15000);
        QVERIFY(info.hasPart(QStringLiteral("服务状态    ：TCP接收线程关闭")));
    }

    void clientGoneDuringCommand()
    {
        THdExtractThread extractor(nullptr);
        ServerOnFreePort rx(extractor);
        QVERIFY(rx->IsRegistered());
        TCmdOpt opt;
        opt.chrInterval = 20;
        rx->SetCmdOpt(opt);
        QVERIFY(rx.listen());
        QTcpSocket a, b;
        a.connectToHost(QHostAddress::LocalHost, rx.port);
        b.connectToHost(QHostAddress::LocalHost, rx.port);
        QVERIFY(a.waitForConnected(15000) && b.waitForConnected(15000));
        QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), 2, 15000);
        // A worker sends a long command while the first client disappears.
        std::thread worker([r = rx.get()] { r->SendCommand(QStringLiteral("1 2 3 4 5 6 7 8 9 10")); });
        pump(60);
        a.abort();
        QElapsedTimer t;
        t.start();
        QByteArray gotB;
        while (gotB.size() < 10 && t.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            gotB += b.readAll();
        }
        worker.join();
        QCOMPARE(gotB, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"));
        QVERIFY(stopAndWait(rx));
        rx.reset();
    }

    void portTaken()
    {
        RecordingCommInfo info;
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any, 0));
        setServerPort(other.serverPort());
        THdExtractThread extractor(nullptr);
        OwnedWorker<TTcpServerRecv> rx(new TTcpServerRecv(&extractor));
        QVERIFY(rx->IsRegistered());
        rx->SetRetryMs(200);
        rx->start();
        // One line, in Chinese first with the port, then the system's own text; the retries every
        // 200 ms say nothing more while the failure stays the same.
        const QString line = QStringLiteral("TCP 端口 %1 无法监听：该端口已被其它程序占用。").arg(other.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(info.count(line) == 1, 15000);
        QVERIFY(info.count(QStringLiteral("Windows socket error: Address already in use (98), on API 'bind'")) == 1);
        QTest::qWait(1000);
        QCOMPARE(info.count(line), 1);
        QVERIFY(!rx->IsSocketActive());
        // Free the port: the next attempt listens.
        const quint16 port = other.serverPort();
        other.close();
        QTRY_VERIFY_WITH_TIMEOUT(rx->IsSocketActive(), 15000);
        QCOMPARE(rx->ListenPort(), port);
        QVERIFY(stopAndWait(rx));
        rx.reset();
    }

    // Junk lines, random bytes and long lines from one client do not hold up the records of
    // another, and memory stays bounded; an idle connection is closed and one beyond the limit
    // refused, each with a line.
    void floodsKeepRecordsFlowing()
    {
        RecordingCommInfo info;
        acqtest::FakeRatingLog log;
        acqtest::installFakeRating(log);
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        const quint16 port = freeLoopbackPort();
        setServerPort(port);
        StartWorker(HdProcessThread);
        StartWorker(HdExtractThread);
        auto *rx = StartWorker(TcpServerRecv, HdExtractThread);
        rx->SetLinkLimits(3, 1500);
        QTRY_VERIFY_WITH_TIMEOUT(rx->IsSocketActive(), 15000);
        const qint64 hwmBefore = peakMemoryKb();

        QTcpSocket junk, real;
        junk.connectToHost(QHostAddress::LocalHost, port);
        real.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(junk.waitForConnected(15000) && real.waitForConnected(15000));
        // About 1 MB: mostly long lines, a few thousand short junk lines and random bytes.
        QByteArray chunk;
        for (int i = 0; i < 2000; ++i)
            chunk += "junk line " + QByteArray::number(i) + "\n";
        QByteArray noise(4096, '\0');
        for (char &c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        chunk += noise;
        while (chunk.size() < 1024 * 1024)
            chunk += QByteArray(100000, 'x') + "\n";
        constexpr int kMegabytes = 40;
        int sent = 0;
        bool realSent = false;
        QElapsedTimer clock;
        clock.start();
        while (sent < kMegabytes || !realSent) {
            if (sent < kMegabytes && junk.bytesToWrite() < 2 * chunk.size()) {
                junk.write(chunk);
                ++sent;
            }
            if (!realSent && sent >= 5) {
                real.write("801,0101000001,T01,2016-05-01 08:10:00,65,\n802,0101000002,T01,2016-05-01 08:11:00,65,\n");
                realSent = true;
                clock.restart();
            }
            pump(2);
        }
        QTRY_VERIFY_WITH_TIMEOUT(log.all().contains(QStringLiteral("save:802")), 60000);
        QVERIFY(log.all().contains(QStringLiteral("save:801")));
        QVERIFY(info.hasPart(QStringLiteral("已截断")));
        // The queues and socket buffers hold a bounded amount whatever was sent.
        QVERIFY2(peakMemoryKb() - hwmBefore < 150 * 1024, qPrintable(QString::number(peakMemoryKb() - hwmBefore)));

        // The junk sender never delivered a record: the fourth connection takes its slot.
        QTcpSocket quiet, fourth;
        quiet.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(quiet.waitForConnected(15000));
        fourth.connectToHost(QHostAddress::LocalHost, port);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("关闭了空闲最久的连接")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("没有发送数据，连接已关闭")), 15000);
        StopJfThreads();
        SetHdRatingFactoryForTest({});
    }
    // The exchange among idle strangers: 64 connections that never send a record hold every slot,
    // yet the exchange gets in, each time it connects, and the line its dropped connection left
    // unfinished is completed by its next one.
    void exchangeAmongIdleStrangers()
    {
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        THdExtractThread extractor;   // the current format; not started, so the lines stay queued
        ServerOnFreePort rx(extractor);
        QVERIFY(rx->IsRegistered());
        QVERIFY(rx.listen());
        const quint16 port = rx.port;

        // The strangers come from another address than the exchange.
        std::vector<std::unique_ptr<QTcpSocket>> strangers;
        const auto connectStranger = [&] {
            strangers.push_back(std::make_unique<QTcpSocket>());
            strangers.back()->bind(QHostAddress(QStringLiteral("127.0.0.2")));
            strangers.back()->connectToHost(QHostAddress::LocalHost, port);
            return strangers.back()->waitForConnected(15000);
        };
        for (int i = 0; i < TcpServerLink::kMaxClients; ++i)
            QVERIFY(connectStranger());
        QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), TcpServerLink::kMaxClients, 15000);

        const QString first = QStringLiteral("801,0101000001,T01,2016-05-01 08:10:00,65,");
        const QString second = QStringLiteral("802,0101000002,T01,2016-05-01 08:11:00,65,");
        auto exchange = std::make_unique<QTcpSocket>();
        exchange->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(exchange->waitForConnected(15000));
        exchange->write((first + QStringLiteral("\n") + second.left(20)).toLatin1());
        exchange->flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(), QStringList{first}, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("关闭了空闲最久的连接")), 15000);
        QCOMPARE(rx->ClientCount(), TcpServerLink::kMaxClients);

        // The link drops in the middle of the second line; a stranger takes the free slot at once.
        exchange->abort();
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("有一行未收完（20 个字符）")), 15000);
        QVERIFY(connectStranger());
        QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), TcpServerLink::kMaxClients, 15000);

        // The exchange comes back and sends the rest of the line, then its next record.
        const QString third = QStringLiteral("803,0101000003,T01,2016-05-01 08:12:00,65,");
        exchange = std::make_unique<QTcpSocket>();
        exchange->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(exchange->waitForConnected(15000));
        exchange->write((second.mid(20) + QStringLiteral("\n") + third + QStringLiteral("\n")).toLatin1());
        exchange->flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(), (QStringList{first, second, third}), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("上次未收完的 20 个字符接在本次收到的数据之前")), 15000);
        QCOMPARE(info.count(QStringLiteral("达到上限")), 0);

        // A line still unfinished when reception stops is no call, even where it reads as one by
        // itself (its line end never came): it is kept for the exchange's next connection.
        const QString fourth = QStringLiteral("804,0101000004,T01,2016-05-01 08:13:00,65");
        exchange->write(fourth.toLatin1());
        exchange->flush();
        pump(200);
        QVERIFY(stopAndWait(rx));
        rx.reset();
        QCOMPARE(extractor.QueuedLines(), (QStringList{first, second, third}));
        QCOMPARE(extractor.QueuedCallLines(), (QStringList{first, second, third}));
        HdCarry kept;
        kept.key = QStringLiteral("127.0.0.1");
        kept.load(HdCarryFolder());
        QCOMPARE(kept.tail, fourth.toLatin1());
    }

    // Connections of one address end without a line end (or with other lines), then it sends whole
    // records. A kept text is never a call by itself; it is joined to the first line of a later
    // connection that completes it into an exact record (lines that are no record, such as a
    // keepalive, may come between); a record that does not complete it lets it go out as a line
    // of its own first; two kept texts are never joined, and a line that completes either is no
    // call. The raw capture holds the bytes as they came, with a line end of its own only where a
    // kept text went out as a line and the next bytes bring none.
    void tornTailThenRecords_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QList<QByteArray>>("before");   // each sent on a connection of its own, then closed
        QTest::addColumn<QByteArray>("rest");             // the last connection's bytes before its records
        QTest::addColumn<QStringList>("lines");           // before the records of the last connection
        QTest::addColumn<QStringList>("calls");           // of those lines, the ones read as calls
        QTest::addColumn<QStringList>("atStop");          // out as lines of their own at the stop
        QTest::addColumn<QString>("status");
        const QByteArray r1 = "801,0101000001,T01,2016-05-01 08:10:00,65,";
        const QString record = QString::fromLatin1(r1);
        const QString another = QStringLiteral("重新连接后发来的是另一条话单：上次未收完的一行（%1 个字符）单独作为一行读取，不作为话单");
        QTest::newRow("login text") << false << QList<QByteArray>{"LOGIN OK"} << QByteArray()
                                    << QStringList{QStringLiteral("LOGIN OK")} << QStringList{} << QStringList{} << another.arg(8);
        QTest::newRow("noise") << false << QList<QByteArray>{QByteArray("\x01\xfe#~ \x00\x7f", 7)} << QByteArray()
                               << QStringList{QStringLiteral("#~ ")} << QStringList{} << QStringList{} << another.arg(3);
        // Every field the format reads is there: a call whatever follows.
        const QString whole = QStringLiteral("未收完的一行已包含话单格式读取的全部内容，作为一条话单");
        QTest::newRow("a whole record without its line end") << false << QList<QByteArray>{r1} << QByteArray()
                                                             << QStringList{record} << QStringList{record} << QStringList{} << whole;
        QTest::newRow("a record cut by the reconnect") << false << QList<QByteArray>{r1.left(12)} << r1.mid(12) + "\n"
                                                       << QStringList{record} << QStringList{record} << QStringList{}
                                                       << QStringLiteral("上次未收完的 12 个字符接在本次收到的数据之前");
        QTest::newRow("cut record, a connection with one other line, the rest")
            << false << QList<QByteArray>{r1.left(12), "PING\n"} << r1.mid(12) + "\n" << QStringList{QStringLiteral("PING"), record}
            << QStringList{record} << QStringList{} << QStringLiteral("上次未收完的 12 个字符接在本次收到的数据之前");
        QTest::newRow("cut record, a banner first, the rest")
            << false << QList<QByteArray>{r1.left(12)} << "LOGIN OK\n" + r1.mid(12) + "\n"
            << QStringList{QStringLiteral("LOGIN OK"), record} << QStringList{record} << QStringList{}
            << QStringLiteral("上次未收完的 12 个字符接在本次收到的数据之前");
        // A text before the cut record: the newer head replaces it, and the rest joins the head.
        QTest::newRow("login text, cut record, the rest")
            << false << QList<QByteArray>{"LOGIN OK", r1.left(12)} << r1.mid(12) + "\n"
            << QStringList{QStringLiteral("LOGIN OK"), record} << QStringList{record} << QStringList{}
            << QStringLiteral("上次未收完的 12 个字符接在本次收到的数据之前");

        // The address sent whole records before each cut; a cut inside the called number.
        for (const bool fixed : {false, true}) {
            const char *kind = fixed ? "fixed columns" : "separated";
            const auto R = [fixed](int i) { return recordOf(fixed, i); };
            const auto S = [&R](int i) { return QString::fromLatin1(R(i)); };
            const int cut = fixed ? 12 : 9;
            const QByteArray head = R(1).left(cut), tail = R(1).mid(cut);
            const QString joined = QStringLiteral("上次未收完的 %1 个字符接在本次收到的数据之前").arg(cut);
            QTest::addRow("%s: cut in the called number, nothing between", kind)
                << fixed << QList<QByteArray>{R(7) + "\r\n" + head} << tail + "\r\n" << QStringList{S(7), S(1)}
                << QStringList{S(7), S(1)} << QStringList{} << joined;
            QTest::addRow("%s: cut, a PING connection, the rest", kind)
                << fixed << QList<QByteArray>{R(7) + "\r\n" + head, "PING\r\n"} << tail + "\r\n"
                << QStringList{S(7), QStringLiteral("PING"), S(1)} << QStringList{S(7), S(1)} << QStringList{} << joined;
            // The record before the cut sent again by a newer connection is its resend, no call; the
            // head still waits for its rest.
            QTest::addRow("%s: cut, a connection sending the record before again, the rest", kind)
                << fixed << QList<QByteArray>{R(7) + "\r\n" + head, R(7) + "\r\n"} << tail + "\r\n"
                << QStringList{S(7), S(7), S(1)} << QStringList{S(7), S(1)} << QStringList{}
                << QStringLiteral("重新连接后重发了整条话单，已作为话单存储，不再存储");
            // Another record came where the rest should: the cut record is lost, never half stored.
            QTest::addRow("%s: cut, a connection sending another whole record, the rest", kind)
                << fixed << QList<QByteArray>{R(7) + "\r\n" + head, R(8) + "\r\n"} << tail + "\r\n"
                << QStringList{S(7), QString::fromLatin1(head), S(8), QString::fromLatin1(tail)} << QStringList{S(7), S(8)}
                << QStringList{} << another.arg(cut);
            QTest::addRow("%s: cut, the record resent whole", kind)
                << fixed << QList<QByteArray>{R(7) + "\r\n" + head} << R(1) + "\r\n"
                << QStringList{S(7), QString::fromLatin1(head), S(1)} << QStringList{S(7), S(1)} << QStringList{}
                << QStringLiteral("重新连接后重发了整条话单：上次未收完的一行（%1 个字符）单独作为一行读取，不作为话单").arg(cut);
            // Two links behind the address, each cut after as many characters, the second after a
            // whole record (which gives the first up): either rest fits either head, so neither is
            // joined and neither rest is a call.
            const QByteArray other = R(9).left(cut), otherTail = R(9).mid(cut);
            for (const bool inOrder : {true, false}) {
                const QByteArray first = inOrder ? tail : otherTail, second = inOrder ? otherTail : tail;
                const QStringList seen{S(7), QString::fromLatin1(head), S(8), QString::fromLatin1(other),
                                       QString::fromLatin1(first), QString::fromLatin1(second)};
                QTest::addRow("%s: two heads of equal length, the rests %s", kind, inOrder ? "in order" : "crossed")
                    << fixed << QList<QByteArray>{R(7) + "\r\n" + head, R(8) + "\r\n" + other, first + "\r\n", second + "\r\n"}
                    << QByteArray() << seen << QStringList{S(7), S(8)} << QStringList{}
                    << QStringLiteral("可能是保留的未收完的行的后半部分，不作为话单");
            }
            QTest::addRow("%s: cut just before the CR", kind)
                << fixed << QList<QByteArray>{R(7) + "\r\n" + R(1)} << QByteArray("\r\n") << QStringList{S(7), S(1)}
                << QStringList{S(7), S(1)} << QStringList{} << whole;
            QTest::addRow("%s: cut between CR and LF", kind)
                << fixed << QList<QByteArray>{R(7) + "\r\n" + R(1) + "\r"} << QByteArray("\n") << QStringList{S(7), S(1)}
                << QStringList{S(7), S(1)} << QStringList{} << whole;
        }
    }
    void tornTailThenRecords()
    {
        QFETCH(bool, fixed);
        QFETCH(QList<QByteArray>, before);
        QFETCH(QByteArray, rest);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, atStop);
        QFETCH(QString, status);
        RecordingCommInfo info;
        QVERIFY(fixed ? acqtest::makeFixedFormatCurrent(10) : acqtest::makeSeparatedFormatCurrent(10));
        QTemporaryDir dir;
        const QString capturePath = dir.filePath(QStringLiteral("PbxData.dat"));
        TRawDataSaveThread saver(capturePath, 20, 10);
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor, &saver);
        QVERIFY(rx.listen());
        const quint16 port = rx.port;

        QByteArray sent;
        for (const QByteArray &bytes : before) {
            QTcpSocket one;
            one.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(one.waitForConnected(15000));
            QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), 1, 15000);
            one.write(bytes);
            one.flush();
            one.disconnectFromHost();
            QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), 0, 15000);
            sent += bytes;
        }

        QByteArray burst = rest;
        QStringList records;
        for (int i = 2; i <= 6; ++i) {
            records << QString::fromLatin1(recordOf(fixed, i));
            burst += records.last().toLatin1() + "\r\n";
        }
        sent += burst;
        lines << records;
        QTcpSocket exchange;
        exchange.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(exchange.waitForConnected(15000));
        exchange.write(burst);
        exchange.flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(), lines, 15000);
        QVERIFY(stopAndWait(rx));
        rx.reset();
        QCOMPARE(extractor.QueuedLines(), lines + atStop);
        QCOMPARE(extractor.QueuedCallLines(), calls + records);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(status), 15000);
        // The capture holds the bytes as they came.
        QFile f(capturePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), sent);
    }

    // Two connections of one address send halves of their lines in turn, and a third leaves a long
    // tail without a line end: the raw capture holds every byte as it came, and each connection's
    // lines are read whole.
    void captureHoldsEveryByte()
    {
        RecordingCommInfo info;
        QTemporaryDir dir;
        const QString capture = dir.filePath(QStringLiteral("PbxData.dat"));
        TRawDataSaveThread saver(capture, 20, 10);
        THdExtractThread extractor(nullptr);
        ServerOnFreePort rx(extractor, &saver);
        QVERIFY(rx.listen());
        QTcpSocket a, b, c;
        for (QTcpSocket *s : {&a, &b, &c}) {
            s->connectToHost(QHostAddress::LocalHost, rx.port);
            QVERIFY(s->waitForConnected(15000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), 3, 15000);
        QByteArray sent;
        const auto send = [&sent](QTcpSocket &s, const QByteArray &bytes) {
            s.write(bytes);
            s.flush();
            sent += bytes;
            pump(100);
        };
        send(a, "801,0101000001,");
        send(b, "FLOOD FLOOD ");
        send(c, QByteArray(70000, 'x'));
        send(a, "T01,2016-05-01 08:10:00,65,\n802,01");
        send(b, "FLOOD\n");
        c.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), 2, 15000);
        send(a, "01000002,T01,2016-05-01 08:11:00,65,\n");
        // Each newer connection of the address ends the older one's unfinished line: a's first
        // part went out as a line that is no call when c began after b; a went on with its own.
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLineCount(), 4, 15000);
        QVERIFY(stopAndWait(rx));
        rx.reset();
        QCOMPARE(extractor.QueuedLines(), (QStringList{QStringLiteral("801,0101000001,"),
                                                       QStringLiteral("801,0101000001,T01,2016-05-01 08:10:00,65,"),
                                                       QStringLiteral("FLOOD FLOOD FLOOD"),
                                                       QStringLiteral("802,0101000002,T01,2016-05-01 08:11:00,65,")}));
        QFile f(capture);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), sent);
    }

    // Every slot held by idle connections from another address, whether they delivered a record or
    // not: the exchange connects, takes the slot of the one idle longest, and every line it sends
    // arrives; the message window names the connection closed once for the episode.
    void exchangeAmongIdleSenders_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("reconnecting");
        QTest::newRow("each delivered a record") << QByteArray("801,0101000001,T01,2016-05-01 08:10:00,65,\n") << false;
        QTest::newRow("each sent a line of junk") << QByteArray("LOGIN OK\n") << false;
        // Each sends a record, then a byte at short intervals, and connects again whenever it is
        // closed; the exchange writes after quiet spells longer than those intervals.
        QTest::newRow("a crowd that reconnects after each close")
            << QByteArray("901,0202000001,T09,2016-05-01 09:00:00,65,\n") << true;
    }
    void exchangeAmongIdleSenders()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, reconnecting);
        if (reconnecting) {
            exchangeAmongReconnectingCrowd(sent);
            return;
        }
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor);
        QVERIFY(rx.listen());
        const quint16 port = rx.port;
        const int full = TcpServerLink::kMaxClients;
        std::vector<std::unique_ptr<QTcpSocket>> senders;
        for (int i = 0; i < full; ++i) {
            senders.push_back(std::make_unique<QTcpSocket>());
            senders.back()->bind(QHostAddress(QStringLiteral("127.0.0.2")));
            senders.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(senders.back()->waitForConnected(15000));
            senders.back()->write(sent);
            senders.back()->flush();
        }
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLineCount(), full, 15000);
        QCOMPARE(rx->ClientCount(), full);

        QStringList lines;
        QByteArray burst;
        for (int i = 0; i < 5; ++i) {
            lines << QStringLiteral("80%1,010100000%1,T01,2016-05-01 08:1%1:00,65,").arg(i + 1);
            burst += lines.last().toLatin1() + '\n';
        }
        QTcpSocket exchange;
        exchange.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(exchange.waitForConnected(15000));
        exchange.write(burst);
        exchange.flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines().mid(full), lines, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("关闭了空闲最久的连接 127.0.0.2")), 15000);
        QCOMPARE(rx->ClientCount(), full);
        // A second newcomer in the same episode closes another connection without a new line.
        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(second.waitForConnected(15000));
        second.write(burst.left(int(burst.indexOf('\n')) + 1));
        second.flush();
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLineCount(), full + 6, 15000);
        QCOMPARE(info.count(QStringLiteral("关闭了空闲最久的连接")), 1);
        // One leaves by itself: the episode ends with its count.
        exchange.disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("共关闭了 2 个空闲最久的连接")), 15000);
        QCOMPARE(extractor.QueuedLines().mid(full, 5), lines);
        QVERIFY(stopAndWait(rx));
        rx.reset();
    }

    // Reading paused (the extractor is full) while a connection holds a line in its socket: when
    // a newcomer takes its slot, the line is read before the connection is aborted.
    void evictedConnectionReadFirst()
    {
        THdExtractThread extractor(nullptr);   // not started: the queue fills up
        ServerOnFreePort rx(extractor);
        rx->SetLinkLimits(3, TcpServerLink::kIdleMs);
        QVERIFY(rx.listen());
        QTcpSocket a;
        a.connectToHost(QHostAddress::LocalHost, rx.port);
        QVERIFY(a.waitForConnected(15000));
        QByteArray many;
        for (int i = 0; i < THdExtractThread::kMaxQueuedLines; ++i)
            many += "LINE-A\n";
        a.write(many);
        a.flush();
        QTRY_VERIFY_WITH_TIMEOUT(extractor.IsFull(), 15000);
        std::vector<std::unique_ptr<QTcpSocket>> b;
        for (const QByteArray &line : {QByteArray("LINE-B1\n"), QByteArray("LINE-B2\n")}) {
            b.push_back(std::make_unique<QTcpSocket>());
            b.back()->bind(QHostAddress(QStringLiteral("127.0.0.2")));
            b.back()->connectToHost(QHostAddress::LocalHost, rx.port);
            QVERIFY(b.back()->waitForConnected(15000));
            QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), int(b.size()) + 1, 15000);
            b.back()->write(line);
            b.back()->flush();
            pump(200);
        }
        QCOMPARE(extractor.QueuedLineCount(), THdExtractThread::kMaxQueuedLines);
        QTcpSocket newcomer;
        newcomer.bind(QHostAddress(QStringLiteral("127.0.0.2")));
        newcomer.connectToHost(QHostAddress::LocalHost, rx.port);
        QVERIFY(newcomer.waitForConnected(15000));
        QTRY_VERIFY_WITH_TIMEOUT(extractor.QueuedLines().contains(QStringLiteral("LINE-B1")), 15000);
        QVERIFY(!extractor.QueuedLines().contains(QStringLiteral("LINE-B2")));   // still connected, waiting for room
        QCOMPARE(a.state(), QAbstractSocket::ConnectedState);
        QVERIFY(stopAndWait(rx));
        rx.reset();
    }

    // Unfinished lines left by senders from ever new addresses: no more carries than the limit stay
    // in memory, and one let go is read back from its file when its sender comes again.
    void carriesOfManyAddressesStayBounded()
    {
        HdCarries carries;
        const int extra = 44;
        std::shared_ptr<HdCarry> firstCarry;
        for (int i = 0; i < HdCarries::kMaxSenders + extra; ++i) {
            const QString address = QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
            std::shared_ptr<HdCarry> carry = carries.Sender(address, address);
            carry->tail = "PING " + QByteArray::number(i);
            QVERIFY(carry->save(HdCarryFolder()));
            if (i == 0)
                firstCarry = carry;
        }
        const std::weak_ptr<HdCarry> first = firstCarry;
        firstCarry.reset();
        carries.Sender(QStringLiteral("10.9.9.9"), QStringLiteral("10.9.9.9"));
        QVERIFY(first.expired());   // let go
        const std::shared_ptr<HdCarry> again = carries.Sender(QStringLiteral("10.0.0.0"), QStringLiteral("10.0.0.0"));
        QCOMPARE(again->tail, QByteArray("PING 0"));
    }

    // The file that keeps a sender's unfinished line: damaged, left half written by a kill, or
    // not writable (its folder is a file). Reception goes on, every record is stored once, and a
    // line cut by a reconnect is joined; a file that cannot be written is named once.
    void carryFileFaults_data()
    {
        QTest::addColumn<QByteArray>("file");      // the sender's file before it connects
        QTest::addColumn<bool>("folderIsFile");
        QTest::newRow("damaged") << QByteArray("\x00\xff\xfe garbage\nhead %ZZ%\nshape x y z\nrun -7\nblank 99\n"
                                               "gaps \nword \n\ncandidate %0D%0A\ngone\n",
                                               80)
                                 << false;
        QTest::newRow("cut short") << QByteArray("tail 801%2C0101000001%2CT01%2C2016-05-01 08%3A1") << false;
        QTest::newRow("missing, folder is a file") << QByteArray() << true;
    }
    void carryFileFaults()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, folderIsFile);
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        const QString folder = folders::programPath(QStringLiteral("RecvCarry"));
        if (folderIsFile) {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(folder));
            QFile f(folder + QStringLiteral("/127.0.0.1.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
        }
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor);
        QVERIFY(rx.listen());
        const QByteArray second = recordOf(false, 2);
        QVERIFY(sendOneConnection(rx, recordOf(false, 1) + "\r\n" + second.left(20)));
        QVERIFY(sendOneConnection(rx, second.mid(20) + "\r\n" + recordOf(false, 3) + "\r\n"));
        QVERIFY(stopAndWait(rx));
        QCOMPARE(extractor.QueuedCallLines(),
                 (QStringList{QString::fromLatin1(recordOf(false, 1)), QString::fromLatin1(second),
                              QString::fromLatin1(recordOf(false, 3))}));
        QCOMPARE(info.count(QStringLiteral("无法写入")), folderIsFile ? 1 : 0);
        if (folderIsFile)
            QVERIFY(QFile::remove(folder));
    }

    // Every slot held by a different address: a newcomer is refused, yet what it writes right
    // after connecting is read before it is closed, and the message window names the refusal.
    void refusedConnectionReadFirst()
    {
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor);
        rx->SetLinkLimits(2, TcpServerLink::kIdleMs);
        QVERIFY(rx.listen());
        std::vector<std::unique_ptr<QTcpSocket>> holders;
        for (const char *address : {"127.0.0.2", "127.0.0.3"}) {
            holders.push_back(std::make_unique<QTcpSocket>());
            holders.back()->bind(QHostAddress(QString::fromLatin1(address)));
            holders.back()->connectToHost(QHostAddress::LocalHost, rx.port);
            QVERIFY(holders.back()->waitForConnected(15000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(rx->ClientCount(), 2, 15000);
        const QString record = QStringLiteral("801,0101000001,T01,2016-05-01 08:10:00,65,");
        QTcpSocket exchange;
        connect(&exchange, &QTcpSocket::connected, this, [&] {
            exchange.write((record + QStringLiteral("\r\n802,01")).toLatin1());
            exchange.flush();
        });
        exchange.connectToHost(QHostAddress::LocalHost, rx.port);
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(), QStringList{record}, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("拒绝了 127.0.0.1 的新连接，它连入后 1 秒内发送的数据已读取")), 15000);
        // Closed after its time; its unfinished line is kept for the address.
        QTRY_COMPARE_WITH_TIMEOUT(exchange.state(), QAbstractSocket::UnconnectedState, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("话单发送端 127.0.0.1 的连接断开时有一行未收完（6 个字符）")), 15000);
        QCOMPARE(rx->ClientCount(), 2);
        QCOMPARE(info.count(QStringLiteral("与本机接收线程成功连接。")), 2);
        QVERIFY(stopAndWait(rx));
        rx.reset();
    }

    void exchangeAmongReconnectingCrowd(const QByteArray &sent)
    {
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor);
        const int full = 8;
        rx->SetLinkLimits(full, TcpServerLink::kIdleMs);
        QVERIFY(rx.listen());
        const quint16 port = rx.port;
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        int reconnects = 0;
        const auto connectOne = [&](QTcpSocket *s) {
            s->abort();
            s->bind(QHostAddress(QStringLiteral("127.0.0.2")));
            s->connectToHost(QHostAddress::LocalHost, port);
        };
        for (int i = 0; i < full + 4; ++i) {
            crowd.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *s = crowd.back().get();
            connect(s, &QTcpSocket::connected, this, [s, sent] {
                s->write(sent);
                s->flush();
            });
            connect(s, &QTcpSocket::disconnected, this, [&, s] {
                ++reconnects;
                QTimer::singleShot(5, s, [&connectOne, s] { connectOne(s); });
            });
            connectOne(s);
        }
        QTimer bytes;
        connect(&bytes, &QTimer::timeout, this, [&] {
            for (const auto &s : crowd)
                if (s->state() == QAbstractSocket::ConnectedState) {
                    s->write("\r");
                    s->flush();
                }
        });
        bytes.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(reconnects > 20, 15000);

        QTcpSocket exchange;
        exchange.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(exchange.waitForConnected(15000));
        QStringList lines;
        for (int i = 1; i <= 8; ++i) {
            pump(300);   // quieter than the crowd: the exchange is the connection idle longest
            lines << QStringLiteral("80%1,010100000%1,T01,2016-05-01 08:1%1:00,65,").arg(i);
            exchange.write(lines.last().toLatin1() + '\n');
            exchange.flush();
        }
        const auto exchangeLines = [&] {
            QStringList out;
            for (const QString &l : extractor.QueuedLines())
                if (l.startsWith(QLatin1String("80")))
                    out << l;
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(exchangeLines(), lines, 15000);
        QCOMPARE(exchange.state(), QAbstractSocket::ConnectedState);
        bytes.stop();
        for (const auto &s : crowd)
            QObject::disconnect(s.get(), nullptr, this, nullptr);
        QVERIFY(reconnects > 40);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("关闭了空闲最久的连接 127.0.0.2")), 15000);
        QVERIFY(stopAndWait(rx));
        rx.reset();
        // The crowd's churn is summed up instead of a line per connection.
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("话单发送端 127.0.0.2 在")), 15000);
        QVERIFY(info.count(QStringLiteral("话单发送端 127.0.0.2 与本机接收线程")) <= TcpServerLink::kChurnLines);
        QCOMPARE(info.count(QStringLiteral("关闭了空闲最久的连接")), 1);
        crowd.clear();
    }

    // A raw capture file that cannot keep up: once the file is due for its cut, blocks wait for the
    // saver; the receiver stops reading at the saver's bound and the rest waits in the connection;
    // once the saver runs, every byte goes through the file, which ends with the stream's tail.
    void rawCaptureBacklogPausesReading()
    {
        RecordingCommInfo info;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("PbxData.dat"));
        auto *saver = new TRawDataSaveThread(path, 2, 1);   // not started yet: cuts nothing
        THdExtractThread extractor(nullptr);
        ServerOnFreePort rx(extractor, saver);
        QVERIFY(rx.listen());

        // 24 MB without a line end: only the raw capture holds it.
        QByteArray sent(24 * 1024 * 1024, '\0');
        // Bytes that do not repeat: the file's last megabyte equals the tail sent only once all is in.
        QRandomGenerator rng(24);
        for (qsizetype i = 0; i < sent.size(); ++i)
            sent[i] = char(0x20 + rng.bounded(90));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, rx.port);
        QVERIFY(peer.waitForConnected(15000));
        peer.write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(saver->IsFull(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("写入跟不上接收")), 15000);
        pump(300);
        // The last block in: a read added to the unfinished line held for its line end.
        QVERIFY2(saver->QueuedBytes() <= TRawDataSaveThread::kMaxQueuedBytes + 2 * kSocketReadChunk + 1,
                 qPrintable(QString::number(saver->QueuedBytes())));

        saver->start();
        // The sender closes once all is sent: the capture gets every byte as it came.
        peer.disconnectFromHost();
        QElapsedTimer clock;
        clock.start();
        const QByteArray tail = sent.right(1024 * 1024);
        const auto fileTail = [&] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return QByteArray();
            return f.readAll().right(tail.size());
        };
        while (fileTail() != tail && clock.elapsed() < 60000)
            pump(20);
        QVERIFY(stopAndWait(rx));
        rx.reset();
        saver->Stop();
        saver->wait();
        delete saver;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        QVERIFY(file.size() >= tail.size());
        QVERIFY(sent.endsWith(file));
        QCOMPARE(info.count(QStringLiteral("写入跟不上接收")), 1);
    }
};

QTEST_GUILESS_MAIN(TstTcpServerRecv)
#include "tst_tcpserverrecv.moc"
