// End to end: record lines from a file, through a receiver (raw capture + extractor) and through the
// test feed, rated with the real tariff and stored in the call tables, the daily files and the raw
// capture; on SQLite and PostgreSQL.
#include "acquisition/cmdsend.h"
#include "acquisition/filereadthread.h"
#include "acquisition/hdextract.h"
#include "acquisition/jfthread.h"
#include "acquisition/phonebill.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/recvsettings.h"
#include "acquisition/serialcomm.h"
#include "acquisitiontestenv.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "formats/vlhdgsclasses.h"
#include "tst_serialpair.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {

constexpr JfThreadClass kFakeSerial{"TSerialThread", "SerialThread"};

// Stands for the serial receiver: feeds a file in small blocks as a port would deliver them.
class FakeSerialReceiver : public TJfThread {
public:
    FakeSerialReceiver(THdExtractThread *x, TRawDataSaveThread *saver, QByteArray data)
        : TJfThread(kFakeSerial), m_x(x), m_capture(saver), m_data(std::move(data))
    {
    }
    ~FakeSerialReceiver() override
    {
        if (isRunning()) {
            Stop();
            wait();
        }
    }

protected:
    void Execute() override
    {
        for (qsizetype at = 0; at < m_data.size() && !Terminated(); at += 7) {
            const QByteArray block = m_data.mid(at, 7);
            m_capture.Add(block);
            m_x->AddBytes(block, &m_pending);
            PumpWait(1);
        }
        while (!Terminated())
            PumpWait(50);
    }

private:
    THdExtractThread *m_x;
    RawCaptureHold m_capture;
    QByteArray m_data;
    HdPendingLine m_pending;
};

QByteArray lines(int from, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("%1,0101234567%2,T01,2016-05-01 08:%3:00,125,\r\n")
                   .arg(800 + from + i)
                   .arg(i % 10)
                   .arg(10 + i, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    return out;
}

int callRows()
{
    int n = 0;
    for (int kind = 0; kind < 8; ++kind)
        n += SqlFunc->CountRows(CallTableName(kind));
    return n;
}

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT

private slots:
    void endToEnd_data() { test::addDialectRows(); }
    void endToEnd();
    void serialPortToRows();
};

void TestPipeline::endToEnd()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    dmConnect->CreateMissingTables(db.databaseName());
    RecordingShell shell;
    RecordingCommInfo info;

    QVERIFY(makeSeparatedFormatCurrent(10));

    QTemporaryDir daily;
    TvlHdSaveOpt save;
    save.m_BSaveHd = true;
    save.m_SaveFilePath = daily.path();
    save.SaveSettings();
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 0;
    style.SaveToRegistry();

    const QByteArray received = lines(0, 6) + "garbage without fields\r\n";
    RegisterJfWorkerStarter(JfWorkerSlot::Serial, [&](const JfStartContext &c) {
        (new FakeSerialReceiver(c.extractor, c.rawSaver, received))->start();
    });
    StartJfThreads();
    // Either every worker registered or a start error was reported; the next check tells which.
    waitFor([&] { return !info.lines.isEmpty() || RegisteredThreadCount() == 6; }, 2000);
    QVERIFY2(RegisteredThreadCount() == 6, qPrintable(info.lines.join(u'|').replace(u'\n', u' ')));

    // The receiver's rows first, so that the daily file's order is known.
    QVERIFY(waitFor([] { return callRows() == 6; }, 30000));

    const QString feedPath = daily.path() + QStringLiteral("/feed.txt");
    {
        QFile f(feedPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(lines(100, 8));
    }
    QVERIFY(StartFileReadThread(feedPath));
    QVERIFY(!StartFileReadThread(feedPath));  // one feed at a time
    QVERIFY(waitFor([] { return callRows() == 14; }, 30000));
    QVERIFY(waitFor([&] {
        return shell.texts().contains(QStringLiteral("文件数据处理完毕, 共耗时 00:00:00 ,处理数据行数：8 行。"));
    }));
    StopJfThreads();
    RegisterJfWorkerStarter(JfWorkerSlot::Serial, {});
    QCOMPARE(RegisteredThreadCount(), 0);

    // The rated rows: unregistered extension, ordinary long-distance or local call.
    QCOMPARE(callRows(), 14);
    // The daily file holds every stored call, whole records only.
    QFile dayFile(daily.path() + QStringLiteral("/20160501.dat"));
    QVERIFY(dayFile.open(QIODevice::ReadOnly));
    const QByteArray day = dayFile.readAll();
    QCOMPARE(day.size(), 14 * 320);
    QCOMPARE(day.left(3), QByteArray("800"));
    // The raw capture holds the receiver's bytes exactly (the test feed is not captured).
    QFile raw(db.home()->path(QStringLiteral("PbxData.dat")));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QCOMPARE(raw.readAll(), received);
}

// The real serial receiver on a socat pair: record lines written at the far end become rows.
void TestPipeline::serialPortToRows()
{
    if (!test::SocatPair::available())
        QSKIP("socat is not installed");
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    dmConnect->CreateMissingTables(db.databaseName());
    RecordingShell shell;
    RecordingCommInfo info;

    QVERIFY(makeSeparatedFormatCurrent(10));
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 0;
    style.SaveToRegistry();

    QTemporaryDir dir;
    test::SocatPair pair(dir.path());
    QVERIFY(pair.start());
    QVERIFY(pair.openPeer());
    TPBXComm comm;
    comm.DeviceName = pair.portA();
    comm.SetFlowCtrlStyleId(0);
    comm.SaveSettings();

    RegisterLinkWorkers();
    StartJfThreads();
    QVERIFY(waitFor([&] { return info.hasPart(QStringLiteral("串口状态    ：正常")); }, 15000));
    // Lines arrive in pieces, as a port delivers them.
    const QByteArray data = lines(0, 4);
    for (qsizetype at = 0; at < data.size(); at += 11)
        QVERIFY(pair.writePeer(data.mid(at, 11)));
    const bool stored = waitFor([] { return callRows() == 4; }, 30000);
    StopJfThreads();
    QVERIFY2(stored, qPrintable(QString::number(callRows())));
    QCOMPARE(RegisteredThreadCount(), 0);
    QFile raw(db.home()->path(QStringLiteral("PbxData.dat")));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(raw.readAll().contains(data));
}

QTEST_GUILESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
