// Serial port on a socat pseudo-terminal pair: line settings, reads and writes, failures, the
// settings key, a far end that goes away.
#include "acquisition/serialcomm.h"
#include "app/vlcommonfunc.h"
#include "common/testenv.h"
#include "platform/settingsstore.h"
#include "tst_serialpair.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/ioctl.h>
#include <termios.h>

using namespace wdorn;
using wdorn::test::SocatPair;

// Exercises IvlSerial on one end of a socat pseudo-terminal pair while the test plays the device
// on the other end. TestPort adds only a settings key; the stored settings are checked through
// TPBXComm and TForwardComm. A port test starts the pair, points DeviceName at its first end, sets
// the line ids, calls UpdateDcb and then Open, and opens the peer when bytes have to cross. The
// pairs use the same link names in one shared folder, so only one can run at a time.
class TestPort final : public IvlSerial {
public:
    QString GetKeyPath() const override { return QStringLiteral("\\Software\\VelmoraSoft\\Test\\SerialComm"); }
};

// Each test owns its SocatPair and declares it before the port, so even after a failed check the
// port is destroyed first and socat is ended afterwards.
class TstSerialComm : public QObject {
    Q_OBJECT

private:
    wdorn::test::TestHome m_home;
    QTemporaryDir m_dir;

    void needSocat()
    {
        if (!SocatPair::available())
            QSKIP("socat is not installed");
    }

private slots:
    void defaultsAndKeys()
    {
        TPBXComm pbx;
        QCOMPARE(pbx.ComPort, 1);
        QCOMPARE(pbx.Dcb.BaudRate, 9600u);
        QCOMPARE(pbx.Dcb.ByteSize, 8);
        QCOMPARE(pbx.FlowCtrlStyleId, 1);
        QVERIFY(pbx.Dcb.fOutxCtsFlow);
        // Port numbers count from 1 and ttyS devices from 0, so 1 gives ttyS0 and 12 gives ttyS11.
        // A DeviceName that is set takes precedence over the number.
        QCOMPARE(pbx.DevicePath(), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(pbx.GetKeyPath(),
                 QStringLiteral("\\Software\\VelmoraSoft\\HuaDanGeShi\\SerialComm\\") + GetExeBaseName());
        TForwardComm fwd;
        QVERIFY(!fwd.BForwardComm);
        QCOMPARE(fwd.GetKeyPath(),
                 QStringLiteral("\\Software\\VelmoraSoft\\ForwardComm\\SerialComm\\") + GetExeBaseName());

        pbx.ComPort = 12;
        QCOMPARE(pbx.DevicePath(), QStringLiteral("/dev/ttyS11"));
        pbx.DeviceName = QStringLiteral("/dev/ttyUSB0");
        QCOMPARE(pbx.DevicePath(), QStringLiteral("/dev/ttyUSB0"));
    }

    void loadClampsAndSaves()
    {
        SettingsStore &reg = SettingsStore::hklm();
        TForwardComm fwd;
        const QString key = fwd.GetKeyPath();
        reg.writeInteger(key, QStringLiteral("BForwardComm"), 1);
        reg.writeInteger(key, QStringLiteral("ComPort"), 3);
        // 7 and -1 are out of range and load as 0 and 2, while the flow control id 0 written below
        // is valid and has to survive.
        reg.writeInteger(key, QStringLiteral("StopBitValueId"), 7);
        reg.writeInteger(key, QStringLiteral("ParityStyleId"), -1);
        reg.writeInteger(key, QStringLiteral("FlowCtrlStyleId"), 0);
        reg.writeString(key, QStringLiteral("DeviceName"), QStringLiteral("/dev/ttyUSB1"));
        fwd.LoadSettings();
        QVERIFY(fwd.BForwardComm);
        QCOMPARE(fwd.ComPort, 3);
        QCOMPARE(fwd.StopBitValueId, 0);
        QCOMPARE(fwd.ParityStyleId, 2);
        QCOMPARE(fwd.FlowCtrlStyleId, 0);
        // LoadSettings brings the Dcb flags in line with the loaded ids by itself; after the
        // setter further down, the test calls UpdateDcb.
        QVERIFY(fwd.Dcb.fOutX && fwd.Dcb.fInX);
        QVERIFY(!fwd.Dcb.fOutxCtsFlow);
        QCOMPARE(fwd.Dcb.fDtrControl, 1);
        QCOMPARE(fwd.Dcb.fRtsControl, 1);
        QCOMPARE(fwd.DevicePath(), QStringLiteral("/dev/ttyUSB1"));

        fwd.SetFlowCtrlStyleId(2);
        fwd.UpdateDcb();
        QVERIFY(!fwd.Dcb.fOutX && !fwd.Dcb.fInX && !fwd.Dcb.fOutxCtsFlow && !fwd.Dcb.fOutxDsrFlow);
        fwd.BForwardComm = false;
        fwd.SaveSettings();
        QCOMPARE(reg.readInteger(key, QStringLiteral("BForwardComm")), 0);
        QCOMPARE(reg.readInteger(key, QStringLiteral("FlowCtrlStyleId")), 2);

        reg.writeString(key, QStringLiteral("BaudRate"), QStringLiteral("fast"));
        QVERIFY_THROWS_EXCEPTION(SettingsError, fwd.LoadSettings());
    }

    void missingPort()
    {
        TestPort port;
        port.ComPort = 7;
        // DeviceName decides what is opened, yet the error text names the port by its number,
        // hence Com7.
        port.DeviceName = m_dir.filePath(QStringLiteral("nothing"));
        try {
            port.Open();
            QFAIL("opened a missing port");
        } catch (const EvlSerialError &e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to open Com7.\r\nerror 2: No such file or directory"));
        }
        QVERIFY(!port.IsOpen());
        // Closing a port that never opened counts as success, whereas writing to it reports false
        // and does not throw.
        QVERIFY(port.Close());
        QVERIFY(!port.WriteText("abc"));
    }

    void notATerminal()
    {
        // The file exists and can be opened by path, so the refusal has to come from its not being
        // a terminal.
        const QString file = m_dir.filePath(QStringLiteral("plain"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        TestPort port;
        port.DeviceName = file;
        QVERIFY_THROWS_EXCEPTION(EvlSerialError, port.Open());
        QVERIFY(!port.IsOpen());
    }

    void lineSettings_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("byteSize");
        QTest::addColumn<int>("stopId");
        QTest::addColumn<int>("parityId");
        QTest::addColumn<int>("flowId");
        QTest::addColumn<uint>("cflagSet");    // among CSIZE|CSTOPB|PARENB|PARODD|CMSPAR|CRTSCTS
        QTest::addColumn<uint>("iflagSet");    // among IXON|IXOFF
        // Pseudo-terminals force 8 bits without parity, so the rows keep those.
        QTest::newRow("defaults 9600 8N1 hardware") << 9600 << 8 << 0 << 2 << 1 << uint(CS8 | CRTSCTS) << 0u;
        // Stop bit id 2 means two stop bits, and flow id 0 shows up in the input flags instead of
        // CRTSCTS.
        QTest::newRow("8N2 xon/xoff") << 19200 << 8 << 2 << 2 << 0 << uint(CS8 | CSTOPB) << uint(IXON | IXOFF);
        QTest::newRow("115200 none") << 115200 << 8 << 0 << 2 << 2 << uint(CS8) << 0u;
        // termios has a single CSTOPB bit for anything above one stop bit, so 1.5 cannot be
        // expressed at 8 data bits.
        QTest::newRow("1.5 stop bits become 2") << 1200 << 8 << 1 << 2 << 2 << uint(CS8 | CSTOPB) << 0u;
        // 14400 has no speed constant in the Linux termios interface, so it needs the path that
        // takes a plain number.
        QTest::newRow("14400 through termios2") << 14400 << 8 << 0 << 2 << 2 << uint(CS8) << 0u;
    }

    void lineSettings()
    {
        needSocat();
        QFETCH(int, baud);
        QFETCH(int, byteSize);
        QFETCH(int, stopId);
        QFETCH(int, parityId);
        QFETCH(int, flowId);
        QFETCH(uint, cflagSet);
        QFETCH(uint, iflagSet);
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        TestPort port;
        port.DeviceName = pair.portA();
        port.Dcb.BaudRate = quint32(baud);
        port.Dcb.ByteSize = byteSize;
        port.SetStopBitValueId(stopId);
        port.SetParityStyleId(parityId);
        port.SetFlowCtrlStyleId(flowId);
        port.UpdateDcb();
        QVERIFY(port.Open());
        termios tio{};
        QCOMPARE(::tcgetattr(port.Handle(), &tio), 0);
        // The speed bits are left out of the mask; the rate is checked through GetActualBaudRate
        // below, which also covers 14400.
        const tcflag_t cmask = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
        QCOMPARE(uint(tio.c_cflag & cmask), cflagSet);
        QCOMPARE(uint(tio.c_iflag & (IXON | IXOFF)), iflagSet);
        QVERIFY(tio.c_cflag & CLOCAL);
        QVERIFY(tio.c_cflag & CREAD);
        // With both at 0 a read returns at once with whatever is buffered, possibly nothing;
        // readWriteAndStatus relies on this.
        QCOMPARE(int(tio.c_cc[VMIN]), 0);
        QCOMPARE(int(tio.c_cc[VTIME]), 0);
        QCOMPARE(int(tio.c_cc[VSTART]), 0x11);
        QCOMPARE(int(tio.c_cc[VSTOP]), 0x13);
        QVERIFY(!(tio.c_lflag & (ICANON | ECHO)));
        QCOMPARE(GetActualBaudRate(port.Handle()), quint32(baud));
        // A notice is due only when 1.5 stop bits were asked for with a size other than 5 bits. In
        // these rows that is the 1200 baud one (id 1, 8 bits); the others must stay silent.
        QCOMPARE(port.OpenNotice().isEmpty(), !(stopId == 1 && byteSize != 5));
        QVERIFY(port.Close());
        QVERIFY(!port.IsOpen());
        // A second Close must succeed as well.
        QVERIFY(port.Close());
    }

    void badByteSize()
    {
        needSocat();
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        TestPort port;
        port.DeviceName = pair.portA();
        // UpdateDcb is not called here, so Open itself has to reject the size. The message lacks
        // the "Failed to open" prefix seen for a missing device.
        port.Dcb.ByteSize = 4;
        try {
            port.Open();
            QFAIL("4 data bits accepted");
        } catch (const EvlSerialError &e) {
            QCOMPARE(e.message(), QStringLiteral("error 22: Invalid argument"));
        }
        QVERIFY(!port.IsOpen());
    }

    void exclusiveOpen()
    {
        needSocat();
        if (::geteuid() == 0)
            QSKIP("the superuser may open a terminal that another holds exclusively");
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        // This port stays open to the end of the test, which is what makes the second open fail.
        TestPort a;
        a.DeviceName = pair.portA();
        QVERIFY(a.Open());
        TestPort b;
        b.DeviceName = pair.portA();
        QVERIFY_THROWS_EXCEPTION(EvlSerialError, b.Open());
        QVERIFY(!b.IsOpen());
    }

    void readWriteAndStatus()
    {
        needSocat();
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        TestPort port;
        port.DeviceName = pair.portA();
        // No flow control, so that the 0x11 and 0x13 bytes sent below arrive as data; with
        // Xon/Xoff the terminal would act on them.
        port.SetFlowCtrlStyleId(2);
        port.UpdateDcb();
        QVERIFY(port.Open());
        QVERIFY(pair.openPeer());

        char buf[64];
        // The results start at values other than the expected ones, so a call that leaves them
        // unset is noticed.
        quint32 got = 99;
        QVERIFY(port.Read(buf, sizeof buf, got));   // nothing buffered: at once, 0 bytes
        QCOMPARE(got, 0u);
        quint32 errors = 1, waiting = 1;
        QVERIFY(port.ClearError(errors, waiting));
        QCOMPARE(waiting, 0u);

        // The length is given because the data ends in a zero byte, which would otherwise be cut
        // off: 11 characters, the line feed and 3 control bytes make 15.
        QVERIFY(pair.writePeer(QByteArray("801,114,T01\n\x11\x13\x00", 15)));
        QTRY_VERIFY(port.ClearError(errors, waiting) && waiting == 15);
        QCOMPARE(errors, 0u);
        QVERIFY(port.Read(buf, waiting, got));
        QCOMPARE(QByteArray(buf, int(got)), QByteArray("801,114,T01\n\x11\x13\x00", 15));

        QVERIFY(!port.WriteText(QByteArray()));
        // The 7 bytes must come out unchanged, which shows that line feeds are not translated on
        // output.
        QVERIFY(port.WriteText("line\n\r\n"));
        QCOMPARE(pair.readPeer(7, 2000), QByteArray("line\n\r\n"));
        QVERIFY(port.TransmitChar('\x11'));
        QCOMPARE(pair.readPeer(1, 2000), QByteArray("\x11"));
        QVERIFY(port.Flush());
        QVERIFY(port.Purge(IvlSerial::PURGE_TXCLEAR | IvlSerial::PURGE_RXCLEAR));
    }

    void farEndGoesAway()
    {
        needSocat();
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        TestPort port;
        port.DeviceName = pair.portA();
        port.SetFlowCtrlStyleId(2);
        port.UpdateDcb();
        QVERIFY(port.Open());
        QVERIFY(pair.openPeer());
        QVERIFY(pair.writePeer("tail"));
        pair.stop();   // socat ends: this pseudo-terminal hangs up
        quint32 errors = 0, waiting = 0;
        char buf[16];
        quint32 got = 0;
        // Whatever may still be buffered is read, then the hang-up is reported.
        QTRY_VERIFY(!port.ClearError(errors, waiting) || (waiting > 0 && port.Read(buf, qMin(waiting, 16u), got) && false));
        // The wait above ends only when ClearError returns false: its other branch drains leftover
        // bytes but always yields false, so polling goes on. The flag checked here therefore comes
        // from the failing call.
        QCOMPARE(errors, quint32(IvlSerial::CE_IOE));
        QVERIFY(port.Close());
        // A new pair under the same names opens again.
        QVERIFY(pair.start());
        // The same object is reused, so nothing of the hang-up may stick to it after Close.
        QVERIFY(port.Open());
        QVERIFY(port.ClearError(errors, waiting));
    }

    void flowControlledPortNeverDrains()
    {
        needSocat();
        SocatPair pair(m_dir.path());
        QVERIFY(pair.start());
        TestPort port;
        port.DeviceName = pair.portA();
        port.SetFlowCtrlStyleId(0);   // Xon/Xoff: the far end stops our output
        port.UpdateDcb();
        QVERIFY(port.Open());
        QVERIFY(pair.openPeer());
        QVERIFY(pair.writePeer("\x13"));   // XOFF
        // Gives socat time to relay the XOFF; without the pause the write could slip through
        // before output stops.
        QThread::msleep(50);
        QElapsedTimer t;
        t.start();
        // Held back by the far end: the write gives up after 5 ms per byte with a short count.
        QVERIFY(!port.WriteText(QByteArray(200, 'x')));
        // The result does not matter here; the call adds 4 more bytes to the time budget checked
        // below.
        port.WriteText("more");
        QVERIFY(port.Close());            // pending output dropped, close returns
        // The two writes may take (200 + 4) * 5 = 1020 ms; the bound doubles that to 2040 ms and
        // adds twice the drain limit for Close, so a Close that waits for the stopped output
        // forever is caught.
        QVERIFY(t.elapsed() < 2 * IvlSerial::kDrainLimitMs + 2 * 204 * 5);
    }
};

QTEST_GUILESS_MAIN(TstSerialComm)
#include "tst_serialcomm.moc"
