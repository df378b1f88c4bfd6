// Parallel-port receiver through the simulated port: device names, status texts, byte-by-byte
// hand-over to the line extractor, failures, and the refusal without a usable port.
#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/jfthread.h"
#include "acquisition/lptiorecv.h"
#include "acquisition/lptport.h"
#include "acquisition/recvsettings.h"
#include "common/testenv.h"
#include "formats/vlhdgsclasses.h"
#include "platform/vlexception.h"
#include "tst_pbxhdfilerecorders.h"

#include <QtTest>

using namespace wdorn;

class TestLptIoRecv : public QObject {
    Q_OBJECT

private:
    test::TestHome m_home;
    RecordingCommInfo m_comm;

    // Goes through the saved settings because the receiver takes its base address and interrupt
    // from there when it is made; call this before creating one.
    static void setPort(int base, int irq)
    {
        TLptOpt opt;
        opt.PortBase = base;
        opt.Irql = irq;
        opt.SaveSettings();
    }
    // Builds the status text expected once the port is open. The base is passed as text, since it
    // appears as four hex digits, or as nothing when the port reports no information.
    static QString openedBlock(const QString &base, quint32 vector)
    {
        return QStringLiteral("话单接收方式：通过LPT并口直连接收话单\r\nLPT口基地址 ：") + base +
               QStringLiteral("\r\nLPT中断向量 ：") + QString::number(vector) +
               QStringLiteral("\r\n本机接收状态：LPT并口接收线程已经启动。");
    }

private slots:
    void initTestCase()
    {
        SetCommInfoWindow(&m_comm);
        TvlDataRecvStyle style;
        style.m_RecvStyleId = 1;
        style.m_StyleDesc = RecvStyleDescription(1);
        style.SaveToRegistry();
    }
    // Detaches the window before the member it points to is destroyed.
    void cleanupTestCase() { SetCommInfoWindow(nullptr); }
    void init()
    {
        // Lines may still be waiting in the event queue from the case before. They are delivered
        // first and then cleared, or they would turn up in this case's list.
        QCoreApplication::processEvents();  // lines of the previous case
        m_comm.lines.clear();
        setPort(888, 7);
    }

    void deviceName_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("irq");
        QTest::addColumn<QString>("name");
        // The base is written as four lower-case hex digits and the interrupt in decimal: 888 is
        // 0x378 and becomes 0378, while interrupt 12 stays 12.
        QTest::newRow("defaults") << 888 << 7 << QStringLiteral("\\\\.\\QZRTLPTIO\\lpt1\\io0378,4\\irq7\\override");
        QTest::newRow("3bc") << 0x3BC << 5 << QStringLiteral("\\\\.\\QZRTLPTIO\\lpt1\\io03bc,4\\irq5\\override");
        QTest::newRow("278") << 0x278 << 12 << QStringLiteral("\\\\.\\QZRTLPTIO\\lpt1\\io0278,4\\irq12\\override");
    }
    void deviceName()
    {
        QFETCH(int, base);
        QFETCH(int, irq);
        QFETCH(QString, name);
        QCOMPARE(LptDeviceName(base, irq), name);
        int b = 0, i = 0;
        // Reads the name back, so building and parsing are held to the same format.
        QVERIFY(ParseLptDeviceName(name, b, i));
        QCOMPARE(b, base);
        QCOMPARE(i, irq);
        setPort(base, irq);
        // Needs neither extractor nor port, because the receiver is never started and just its
        // name is read.
        TLptIoRecv r(nullptr, nullptr);
        QCOMPARE(r.DeviceName(), name);
    }

    // Bytes arriving at the simulated port reach the extractor one by one and form its lines.
    void feedsTheExtractor()
    {
        THdExtractThread extractor(nullptr);  // not started: its queue is inspected
        // Shared between the test and the port, which the receiver owns. The test can feed bytes
        // through it and still look at it after the receiver has been deleted.
        auto state = std::make_shared<TSimLptState>();
        auto *r = new TLptIoRecv(&extractor, std::make_unique<TSimLptPort>(state));
        r->start();
        // The third text reports the open port; bytes are fed from then on.
        QTRY_COMPARE(m_comm.texts().size(), 3);
        // Covers the separators: CR LF ends one line without adding an empty one, the control byte
        // 0x01 is dropped, and the second line is completed by the line feed that opens the next
        // block.
        state->Feed(QByteArray("8001 02012345 00:01:05\r\n") + char(0x01) + "8002 114");
        state->Feed("\n8003");
        QTRY_COMPARE(extractor.QueuedLines(),
                     (QStringList{QStringLiteral("8001 02012345 00:01:05"), QStringLiteral("8002 114")}));
        // Without a line end the last bytes stay pending and are not queued as a line.
        QTRY_COMPARE(extractor.OwnPendingLine(), QStringLiteral("8003"));
        QCOMPARE(state->openedName, LptDeviceName(888, 7));
        // The receiver is blocked in a read with nothing left to arrive, so the stop itself has to
        // end that read.
        r->Stop();  // while a read is pending
        QVERIFY(r->wait(5000));
        QCOMPARE(r->ReturnValue(), 1);
        QVERIFY(!state->open);
        delete r;
        QTRY_COMPARE(m_comm.texts(),
                     (QStringList{QStringLiteral("LPT并口接收线程启动。 "),
                                  QStringLiteral("中断响应设置成功。  rv=1 at 7\n"), openedBlock(QStringLiteral("0378"), 7),
                                  QStringLiteral("未设置话单格式，收到的数据只保存在原始数据文件中。"),
                                  QStringLiteral("关闭LPT并口。 "), QStringLiteral("LPT并口接收线程关闭。 ")}));
        // The fourth line, index 3, is the warning that no record format is set, the one text here
        // in a colour of its own.
        for (int i = 0; i < m_comm.lines.size(); ++i)
            QCOMPARE(m_comm.lines.at(i).second, quint32(i == 3 ? 0x00FFFF : 0xFFFFFF));
    }

    void portFailures_data()
    {
        QTest::addColumn<int>("configuredBase");
        QTest::addColumn<bool>("refuseInterrupt");
        QTest::addColumn<bool>("emptyInfo");
        QTest::addColumn<QStringList>("expected");
        // Tells the two endings apart: a port that cannot be opened or armed ends the thread,
        // while missing port information does not, and that row needs a stop.
        QTest::addColumn<bool>("endsByItself");
        // The simulated port does not open at this base. Nothing was opened, so no closing text is
        // expected, unlike in the next row.
        QTest::newRow("wrong base address") << 0x3BC << false << false
                                            << QStringList{QStringLiteral(" LPT并口打开失败！ ")} << true;
        QTest::newRow("interrupt refused") << 888 << true << false
                                           << QStringList{QStringLiteral("中断响应设置失败！31\n"),
                                                          QStringLiteral("关闭LPT并口。 ")}
                                           << true;
        // The receiver goes on with an empty base and vector 0 in its status text.
        QTest::newRow("empty port information") << 888 << false << true
                                                << QStringList{QStringLiteral("中断响应设置成功。  rv=1 at 7\n"),
                                                               openedBlock(QString(), 0),
                                                               QStringLiteral("关闭LPT并口。 ")}
                                                << false;
    }
    void portFailures()
    {
        QFETCH(int, configuredBase);
        QFETCH(bool, refuseInterrupt);
        QFETCH(bool, emptyInfo);
        QFETCH(QStringList, expected);
        QFETCH(bool, endsByItself);
        setPort(configuredBase, 7);
        auto state = std::make_shared<TSimLptState>();
        state->refuseInterrupt = refuseInterrupt;
        state->emptyPortInfo = emptyInfo;
        auto *r = new TLptIoRecv(nullptr, std::make_unique<TSimLptPort>(state));
        r->start();
        if (endsByItself) {
            QVERIFY(r->wait(5000));
        } else {
            // Start, interrupt and status text: with these the receiver has reached its reading
            // loop, and the stop does not cut the expected list short.
            QTRY_COMPARE(m_comm.texts().size(), 3);
            r->Stop();
            QVERIFY(r->wait(5000));
        }
        QCOMPARE(r->ReturnValue(), 1);
        delete r;
        // The first and last texts come in every row, whatever failed, so the rows list just what
        // lies between.
        expected.prepend(QStringLiteral("LPT并口接收线程启动。 "));
        expected.append(QStringLiteral("LPT并口接收线程关闭。 "));
        QTRY_COMPARE(m_comm.texts(), expected);
        if (refuseInterrupt || configuredBase != 888)
            QCOMPARE(m_comm.lines[1].second, quint32(0x00FFFF));
    }

    // Without a usable parallel port the mode is refused with the old text; with one (here the
    // simulator) the starter creates the receiver.
    void starterRefusesWithoutAPort()
    {
        RegisterLptIoRecvStarter();
        THdExtractThread extractor(nullptr);
        SetLptPortFactory({});
        // With no factory set the answer depends on the machine, and the refusal can be tested
        // just where no real port is usable.
        if (IsLptPortUsable())
            QSKIP("this machine has a usable parallel port");
        try {
            StartLptIoRecv();
            QFAIL("not refused");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("通过并口接收数据只能在 XP下使用。"));
        }
        QVERIFY(!LptIoRecv);

        auto state = std::make_shared<TSimLptState>();
        // The factory keeps its own reference to the state, so the port it makes shares it with
        // the test.
        SetLptPortFactory([state] { return std::make_unique<TSimLptPort>(state); });
        HdExtractThread = &extractor;  // the running extractor the starter hands over
        StartLptIoRecv();
        QVERIFY(LptIoRecv);
        state->Feed("123\n");
        QTRY_COMPARE(extractor.QueuedLines(), QStringList{QStringLiteral("123")});
        // The receiver has to end before the extractor pointer is cleared and the local extractor
        // leaves scope, because it hands its bytes to that object.
        StopThreadsOfClass(QStringLiteral("TLptIoRecv"));
        QVERIFY(!LptIoRecv);
        HdExtractThread = nullptr;
        SetLptPortFactory({});
        RegisterJfWorkerStarter(JfWorkerSlot::LptIo, {});
    }
};

QTEST_GUILESS_MAIN(TestLptIoRecv)
#include "tst_lptiorecv.moc"
