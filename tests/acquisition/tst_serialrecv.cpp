// Serial receiver and command sender on a socat pair: records read into lines, the start, request
// and stop commands seen on the far end byte by byte, Xon/Xoff, a missing port, the far end going
// away and coming back.
#include "acquisition/cmdsend.h"
#include "acquisition/hdextract.h"
#include "acquisition/serialrecv.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"
#include "platform/settingsstore.h"
#include "tst_serialpair.h"
#include "tst_tcphelpers.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::test;

class TstSerialRecv : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    QTemporaryDir m_dir;

    void setPort(const QString &device, int flow)
    {
        TPBXComm comm;
        comm.DeviceName = device;
        comm.SetFlowCtrlStyleId(flow);
        comm.SaveSettings();
    }

    static TCmdOpt commands(int style = TCmdOpt::ByteTemplate)
    {
        TCmdOpt opt;
        opt.cmdSendStyle = style;
        opt.cmdBeginSendHd = QStringLiteral("0xA1 0xA2");
        opt.cmdRequestHD = QStringLiteral("0xB0");
        opt.cmdStopSendHd = QStringLiteral("0xC1 0xC2");
        return opt;
    }

    // Reads the far end until the bytes in want arrived in order (other bytes may come between).
    static QByteArray readUntil(SocatPair &pair, const QByteArray &tail, int ms)
    {
        QByteArray all;
        QElapsedTimer t;
        t.start();
        while (!all.endsWith(tail) && t.elapsed() < ms)
            all += pair.readPeer(1, 20);
        return all;
    }

private slots:
    void initTestCase()
    {
        if (!SocatPair::available())
            QSKIP("socat is not installed");
        setTimerPeriodMinForTest(1);
    }
    void cleanup()
    {
        SetActiveCommandSink(nullptr);
        checkNoLeftoverWorkers();
    }

    void commandWaits_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("wait");
        QTest::newRow("interval larger") << 1 << 500 << 500;
        QTest::newRow("interval 0: 10 periods") << 1 << 0 << 10;
        QTest::newRow("period 5") << 5 << 20 << 50;
        QTest::newRow("negative stored value") << 1 << -1 << 10;
        QTest::newRow("huge stored value") << 1 << 2000000000 << 60000;
    }
    void commandWaits()
    {
        QFETCH(int, period);
        QFETCH(int, interval);
        QFETCH(int, wait);
        QCOMPARE(TCmdSendThread::WaitFor(quint32(period), interval), wait);
    }

    void recordsAndCommands()
    {
        RecordingCommInfo info;
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        setPort(pair.portA(), 0);   // Xon/Xoff

        THdExtractThread extractor(nullptr);
        auto *sender = new TCmdSendThread(0);   // stopped and deleted by the receiver
        SetActiveCommandSink(sender);
        sender->start();
        OwnedWorker<TSerialThread> rx(new TSerialThread(&extractor));
        QVERIFY(rx->IsRegistered());
        rx->SetCmdOpt(commands());
        rx->start();

        // XON, then the start command.
        QCOMPARE(readUntil(pair, "\xA1\xA2", 15000), QByteArray("\x11\xA1\xA2"));
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("串口状态    ：正常")), 15000);
        QVERIFY(info.hasPart(QStringLiteral("串口参数    ：Com1,9600,8,1,无,Xon/Xoff")));

        QVERIFY(pair.writePeer("801,114,T01,2016-05-01 08:30:00,125\n802,"));
        QVERIFY(pair.writePeer("0571,T02,2016-05-01 09:00:00,5\n"));
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(),
                                  (QStringList{QStringLiteral("801,114,T01,2016-05-01 08:30:00,125"),
                                               QStringLiteral("802,0571,T02,2016-05-01 09:00:00,5")}),
                                  15000);
        // At least one request command per block read.
        QVERIFY(readUntil(pair, "\xB0", 15000).endsWith("\xB0"));

        QVERIFY(stopAndWait(rx));
        // XOFF once the stop command is queued, and the stop command itself before the port closes;
        // the sender's purge before the stop command does not swallow the XOFF.
        QByteArray tail = readUntil(pair, "\xC1\xC2", 15000);
        QVERIFY2(tail.contains('\x13') && tail.endsWith("\xC1\xC2"), tail.toHex().constData());
        QVERIFY(!IsThreadClassRunning(QStringLiteral("TCmdSendThread")));   // stopped by the receiver
        rx.reset();
        QTRY_VERIFY_WITH_TIMEOUT(info.has(QStringLiteral("串口接收线程关闭.")), 15000);
    }

    // A peer that writes one byte every 2 ms gets one request per completed record at most, never
    // one per byte read.
    void byteByBytePeerGetsOneRequestPerRecord()
    {
        RecordingCommInfo info;
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        setPort(pair.portA(), 0);
        THdExtractThread extractor(nullptr);
        auto *sender = new TCmdSendThread(0);
        SetActiveCommandSink(sender);
        sender->start();
        OwnedWorker<TSerialThread> rx(new TSerialThread(&extractor));
        TCmdOpt opt = commands();
        opt.cmdBeginSendHd.clear();
        opt.cmdStopSendHd.clear();
        rx->SetCmdOpt(opt);
        rx->start();
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("串口状态    ：正常")), 15000);
        const QByteArray data = "801,114,T01,2016-05-01 08:30:00,125\n802,115,T01,2016-05-01 08:31:00,5\n";
        QByteArray back;
        for (char c : data) {
            QVERIFY(pair.writePeer(QByteArray(1, c)));
            back += pair.readPeer(64, 2);
        }
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLineCount(), 2, 15000);
        back += readUntil(pair, "never", 500);
        QVERIFY2(back.count('\xB0') >= 1 && back.count('\xB0') <= 2, back.toHex().constData());
        QVERIFY(stopAndWait(rx));
    }

    void pacedStartCommandHardwareFlow()
    {
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        setPort(pair.portA(), 1);
        THdExtractThread extractor(nullptr);
        auto *sender = new TCmdSendThread(0);   // stopped and deleted by the receiver
        SetActiveCommandSink(sender);
        sender->start();
        OwnedWorker<TSerialThread> rx(new TSerialThread(&extractor));
        QVERIFY(rx->IsRegistered());
        TCmdOpt opt = commands();
        opt.cmdBeginSendHd = QStringLiteral("1 2 3");
        opt.cmdRequestHD.clear();
        opt.chrInterval = 30;
        rx->SetCmdOpt(opt);
        const qint64 before = SocatPair::nowUs();
        rx->start();
        QList<qint64> times;
        const QByteArray got = pair.readPeer(3, 15000, &times);
        QCOMPARE(got, QByteArray("\x01\x02\x03"));   // no XON with hardware flow control
        QCOMPARE(times.size(), 3);
        // The third byte leaves two pauses after the first one, which left after the start.
        QVERIFY2(times.last() - before >= 59000, qPrintable(QString::number(times.last() - before)));
        QVERIFY(stopAndWait(rx));
    }

    void textCommandsWithInterval()
    {
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        setPort(pair.portA(), 2);
        THdExtractThread extractor(nullptr);
        auto *sender = new TCmdSendThread(150);   // stopped and deleted by the receiver
        SetActiveCommandSink(sender);
        sender->start();
        OwnedWorker<TSerialThread> rx(new TSerialThread(&extractor));
        QVERIFY(rx->IsRegistered());
        TCmdOpt opt;
        opt.cmdSendStyle = TCmdOpt::TextTemplate;
        rx->SetCmdOpt(opt);
        rx->start();
        QTRY_VERIFY_WITH_TIMEOUT(rx->IsPortOpen(), 15000);
        const qint64 before = SocatPair::nowUs();
        sender->AddCommand(QStringLiteral("A\r\n"));
        sender->AddCommand(QStringLiteral("B"));
        sender->AddCommand(QStringLiteral("C"));
        QList<qint64> times;
        QCOMPARE(pair.readPeer(3, 15000, &times), QByteArray("ABC"));   // CR LF trimmed on the port
        QCOMPARE(times.size(), 3);
        // C goes out two command intervals after A, which was queued after before.
        QVERIFY2(times.last() - before >= 299000, qPrintable(QString::number(times.last() - before)));
        QVERIFY(stopAndWait(rx));
    }

    void missingPort()
    {
        RecordingCommInfo info;
        setPort(m_dir.filePath(QStringLiteral("gone")), 2);
        THdExtractThread extractor(nullptr);
        OwnedWorker<TSerialThread> rx(new TSerialThread(&extractor));
        QVERIFY(rx->IsRegistered());   // a refused instance would free itself under the test
        rx->start();
        QTRY_VERIFY_WITH_TIMEOUT(rx->isFinished(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("串口状态    ：串口打开失败.")), 15000);
        QVERIFY(info.has(QStringLiteral("打开串口失败。OpenComm.\r\nFailed to open Com1.\r\nerror 2: No such file or directory")));
        QCOMPARE(rx->ReturnValue(), 1);
    }

    void reopensAfterFarEndCloses()
    {
        RecordingCommInfo info;
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        setPort(pair.portA(), 2);
        THdExtractThread extractor(nullptr);
        OwnedWorker<TSerialThread> rx(new TSerialThread(&extractor));
        QVERIFY(rx->IsRegistered());
        rx->SetReopenWaitMs(300);
        rx->start();
        QTRY_VERIFY_WITH_TIMEOUT(rx->IsPortOpen(), 15000);
        QVERIFY(pair.writePeer("first\n"));
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(), QStringList{QStringLiteral("first")}, 15000);

        pair.stop();
        QTRY_VERIFY_WITH_TIMEOUT(info.hasPart(QStringLiteral("串口读取出错，串口已关闭")), 15000);
        // Not spinning: one error line, then an attempt per wait (300 ms) while the device is gone.
        pump(700);
        QCOMPARE(info.count(QStringLiteral("串口读取出错")), 1);
        QVERIFY2(info.count(QStringLiteral("串口打开失败.")) <= 4, qPrintable(info.lines.join(u'|')));
        QVERIFY(pair.start());
        QVERIFY(pair.openPeer());
        QTRY_VERIFY_WITH_TIMEOUT(rx->IsPortOpen(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(info.count(QStringLiteral("串口状态    ：正常")) >= 2, 15000);
        QVERIFY(pair.writePeer("second\n"));
        QTRY_COMPARE_WITH_TIMEOUT(extractor.QueuedLines(),
                                  (QStringList{QStringLiteral("first"), QStringLiteral("second")}), 15000);
        QVERIFY(stopAndWait(rx));
    }
};

QTEST_GUILESS_MAIN(TstSerialRecv)
#include "tst_serialrecv.moc"
