// Exchange commands on the wire: the byte-template grammar, the serial byte and text forms on a
// socat pair (bytes, order and the pause after each byte), the socket byte form.
#include "acquisition/cmdsendwire.h"
#include "acquisition/serialcomm.h"
#include "app/shellservices.h"
#include "common/testenv.h"
#include "tst_serialpair.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace wdorn;
using wdorn::test::SocatPair;

namespace {

// Checks command templates first in memory, row by row, and then through the send functions, where
// either the far end of a serial pair or a callback collects the bytes. The serial tests open the
// port under test, then the peer, and compare what the peer reads. The recording shell is
// installed for the whole run, so a test can tell a send that failed silently from one that raised
// a pop-up.
class TestPort final : public IvlSerial {
public:
    QString GetKeyPath() const override { return QStringLiteral("\\Software\\VelmoraSoft\\Test\\SerialComm"); }
};

// Keeps each pop-up as title, text and milliseconds. The lock covers the append only; the tests
// read the list directly, once the sending call has returned.
class RecordingShell final : public ShellServices {
public:
    void ShowTrayMsgHint(const QString &title, const QString &text, int ms) override
    {
        QMutexLocker lock(&mutex);
        hints.append(QStringList{title, text, QString::number(ms)});
    }
    QMutex mutex;
    QList<QStringList> hints;
};

} // namespace

class TstCmdSendWire : public QObject {
    Q_OBJECT

private:
    wdorn::test::TestHome m_home;
    QTemporaryDir m_dir;
    RecordingShell m_shell;

private slots:
    void initTestCase() { installShellServices(&m_shell); }
    // The shell is a member passed by address, so it is uninstalled before this object goes away.
    void cleanupTestCase() { installShellServices(nullptr); }
    // Runs before each test function and data row, so the hint counts below start from zero.
    void init() { m_shell.hints.clear(); }

    void byteTemplate_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("bytes");
        // The length is given because the bytes contain zeros; without it the array would end
        // after 0x05.
        const QByteArray six("\xEA\x14\x05\x00\x01\x00", 6);
        QTest::newRow("hex") << "0xEA 0x14 0x05 0x00 0x01 0x00" << true << six;
        QTest::newRow("decimal, runs of blanks") << "234  20 5   0 1 0" << true << six;
        QTest::newRow("outer blanks and CR LF") << "  \t0xEA 0x14 0x05 0x00 0x01 0x00\r\n" << true << six;
        QTest::newRow("x, $ and 0X") << "x41 $42 0X43" << true << QByteArray("ABC");
        // 256 is 0x100, which leaves 0x00; -1 leaves 0xFF.
        QTest::newRow("low 8 bits and signs") << "256 -1 +10" << true << QByteArray("\x00\xFF\x0A", 3);
        QTest::newRow("$FFFFFFFF is -1") << "$FFFFFFFF" << true << QByteArray("\xFF");
        // 0x7FFFFFFF ends in 0xFF and 0x80000000 in 0x00.
        QTest::newRow("32-bit limits") << "2147483647 -2147483648" << true << QByteArray("\xFF\x00", 2);
        // One above the signed maximum fails in decimal, although hex may use all 32 bits, as the
        // $FFFFFFFF row shows.
        QTest::newRow("above 32 bits") << "2147483648" << false << QByteArray();
        QTest::newRow("nine hex digits") << "0x100000000" << false << QByteArray();
        QTest::newRow("leftover placeholder") << "0xEA PortNum" << false << QByteArray();
        QTest::newRow("bad hex") << "0xZZ" << false << QByteArray();
        QTest::newRow("prefix only") << "0x" << false << QByteArray();
        // A tab is trimmed at the ends, as in the CR LF row, but between numbers it spoils the
        // command.
        QTest::newRow("tab is no separator") << "1\t2" << false << QByteArray();
        QTest::newRow("blank") << "   " << false << QByteArray();
    }

    void byteTemplate()
    {
        QFETCH(QString, command);
        QFETCH(bool, ok);
        QFETCH(QByteArray, bytes);
        // Filled beforehand so that the failing rows prove the output is emptied, not left as it
        // was.
        QByteArray out("junk");
        QCOMPARE(ParseByteTemplate(command, out), ok);
        QCOMPARE(out, bytes);
    }

    void trimAnsi()
    {
        QCOMPARE(TrimAnsi(QByteArray("\r\n AT+X\r\n")), QByteArray("AT+X"));
        QCOMPARE(TrimAnsi(QByteArray(" \x01 ")), QByteArray());
    }

    void serialByteCommandPaced()
    {
        if (!SocatPair::available())
            QSKIP("socat is not installed");
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        TestPort port;
        port.DeviceName = pair.portA();
        port.SetFlowCtrlStyleId(2);
        port.UpdateDcb();
        QVERIFY(!SendByteCommand(port, QStringLiteral("0x01"), 0));   // closed: false, nothing else
        QVERIFY(port.Open());
        QVERIFY(pair.openPeer());
        QList<qint64> times;
        const int pause = 40;
        qint64 sendStart = SteadyNowNs();
        QVERIFY(SendByteCommand(port, QStringLiteral("0xEA 0x14 0x05 0x00 0x01 0x00"), pause));
        const qint64 sendTookMs = (SteadyNowNs() - sendStart) / 1000000;
        // Six pauses of 40 ms make 240 ms; a send that skipped the last pause could finish in
        // about 200.
        QVERIFY2(sendTookMs >= 6 * pause, qPrintable(QString::number(sendTookMs)));   // the last byte waits too
        QCOMPARE(pair.readPeer(6, 15000), QByteArray("\xEA\x14\x05\x00\x01\x00", 6));

        // Byte by byte on the far end: the last byte leaves three pauses after the first, so it
        // cannot arrive earlier than that after the moment before the send (a late delivery only
        // adds to it; gaps between arrivals would shrink when the first byte is delivered late).
        const qint64 before = SocatPair::nowUs();
        // Sent from a second thread so that the peer is read while the pauses run, which gives
        // each byte its own arrival time.
        std::thread sender([&] { SendByteCommand(port, QStringLiteral("1 2 3 4"), pause); });
        const QByteArray got = pair.readPeer(4, 15000, &times);
        // Joined before any comparison: a failing QCOMPARE returns at once, and destroying a
        // joinable std::thread ends the process.
        sender.join();
        QCOMPARE(got, QByteArray("\x01\x02\x03\x04"));
        QCOMPARE(times.size(), 4);
        // Three pauses are 120000 us; 1000 us are allowed for timing, so the limit is 119000.
        QVERIFY2(times.last() - before >= 3 * pause * 1000 - 1000,
                 qPrintable(QStringLiteral("last byte after %1 us").arg(times.last() - before)));
        QVERIFY(m_shell.hints.isEmpty());

        // A bad template sends nothing and shows the command as written.
        QVERIFY(!SendByteCommand(port, QStringLiteral(" 0xEA PortNum"), pause));
        QCOMPARE(m_shell.hints.size(), 1);
        // The inner parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(m_shell.hints[0], (QStringList{QStringLiteral("消息窗口提示"),
                                                QStringLiteral("交换机指令格式设置有误.\r\n指令为: 0xEA PortNum"),
                                                QStringLiteral("20000")}));
        QVERIFY(!SendByteCommand(port, QStringLiteral("   "), pause));   // blank: no pop-up
        QCOMPARE(m_shell.hints.size(), 1);
        // Covers both failed commands: even the valid 0xEA before the bad word must not have gone
        // out.
        QCOMPARE(pair.readPeer(1, 200), QByteArray());
    }

    void serialTextCommand()
    {
        if (!SocatPair::available())
            QSKIP("socat is not installed");
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        TestPort port;
        port.DeviceName = pair.portA();
        port.SetFlowCtrlStyleId(2);
        port.UpdateDcb();
        QVERIFY(port.Open());
        QVERIFY(pair.openPeer());
        QVERIFY(SendTextCommand(port, QByteArray(" REQ 1\r\n")));
        // Asks for more than the five expected bytes, so a line end sent after them would show up.
        QCOMPARE(pair.readPeer(100, 500), QByteArray("REQ 1"));
        QVERIFY(!SendTextCommand(port, QByteArray("\r\n")));
    }

    void socketByteCommand()
    {
        QByteArray sent;
        QVERIFY(SendSocketByteCommand([&](char c) { sent.append(c); return true; }, QStringLiteral("x41 66"), 0));
        QCOMPARE(sent, QByteArray("AB"));
        // A connection that goes away: the rest of the command is skipped.
        sent.clear();
        int calls = 0;
        // The second byte is refused and the third never offered, yet the result is true: it does
        // not report that every byte was delivered.
        QVERIFY(SendSocketByteCommand([&](char c) { ++calls; if (calls > 1) return false; sent.append(c); return true; },
                                      QStringLiteral("1 2 3"), 0));
        QCOMPARE(sent, QByteArray("\x01"));
        QCOMPARE(calls, 2);
        QVERIFY(!SendSocketByteCommand([&](char) { return true; }, QStringLiteral("0xZZ"), 0));
        QCOMPARE(m_shell.hints.size(), 1);
        // The command has no blanks of its own, so those around it belong to the socket form's
        // message.
        QCOMPARE(m_shell.hints[0][1], QStringLiteral("交换机指令格式设置有误.\r\n指令为: 0xZZ "));
        QVERIFY(!SendSocketByteCommand([&](char) { return true; }, QStringLiteral(" "), 0));
        QCOMPARE(m_shell.hints.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstCmdSendWire)
#include "tst_cmdsendwire.moc"
