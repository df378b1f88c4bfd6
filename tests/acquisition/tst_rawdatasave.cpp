// Raw capture: blocks appended byte for byte, the cut to the last part through an atomic rename,
// the drain at stop, the bound of the queue.
#include "acquisition/filewrite.h"
#include "acquisition/hdextract.h"
#include "acquisition/rawdatasave.h"
#include "acquisitiontestenv.h"
#include "common/testenv.h"

#include <QtTest>
#include <thread>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {
QByteArray readAll(const QString &p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
QByteArray pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}
} // namespace

class TestRawDataSave : public QObject {
    Q_OBJECT

private slots:
    void cutKeepsTail();
    void staleTemporaryFileDoesNotDuplicate();
    void drainOnStopAndLamp();
    void boundedQueue();
    void receiverRacingTheSaverKeepsOrder();
    void failedWritesAreKeptAndRetried_data();
    void failedWritesAreKeptAndRetried();

private:
    test::TestHome m_home;
};

void TestRawDataSave::cutKeepsTail()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/PbxData.dat");
    TRawDataSaveThread saver(path, 2, 1);  // cut at 2 MiB to the last 1 MiB
    const QByteArray first = pattern(2 * 1048576 - 1024 - 1, 1);  // 2047 whole KiB
    saver.SaveBlock(first);
    QCOMPARE(QFileInfo(path).size(), first.size());
    saver.SaveBlock(QByteArray());  // nothing written, nothing cut
    QCOMPARE(QFileInfo(path).size(), first.size());
    const QByteArray crossing = pattern(5000, 9);  // crosses the limit, written whole first
    saver.SaveBlock(crossing);
    const QByteArray whole = first + crossing;
    QCOMPARE(readAll(path), whole.right(1048576));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/PbxData.tmp")));
}

void TestRawDataSave::staleTemporaryFileDoesNotDuplicate()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/PbxData.dat");
    QFile stale(dir.path() + QStringLiteral("/PbxData.tmp"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("OLD TAIL");
    stale.close();
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    f.close();
    QVERIFY(TrimFileToTail(path, 4));
    QCOMPARE(readAll(path), QByteArray("6789"));
    QVERIFY(TrimFileToTail(path, 100));  // shorter than n: the whole file
    QCOMPARE(readAll(path), QByteArray("6789"));
}

void TestRawDataSave::drainOnStopAndLamp()
{
    RecordingFormatWindow editor;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/PbxData.dat");
    auto *saver = new TRawDataSaveThread(path, 20, 10);
    QByteArray expected;
    for (int i = 0; i < 200; ++i) {
        const QByteArray b = pattern(100 + i, i);
        expected += b;
        saver->AddRawData(b);
    }
    // On disk before the receiver hands the bytes on: a kill loses none of them.
    QCOMPARE(readAll(path), expected);
    saver->start();
    saver->Stop();
    saver->wait();
    QCOMPARE(saver->QueuedCount(), 0);
    QCOMPARE(readAll(path), expected);
    // One lamp notice per block, coalesced while one is still on its way to the editor.
    QVERIFY(waitFor([&] { return editor.lamps >= 1; }));
    QCoreApplication::processEvents();
    QVERIFY(editor.lamps <= 200);
    delete saver;

    // The program folder is the default place.
    TRawDataSaveThread standard;
    QCOMPARE(standard.FilePath(), m_home.path(QStringLiteral("PbxData.dat")));
}

// Once the file reached its limit, blocks wait in memory for the saver's cut; beyond the bound reception
// has no room until the saver wrote the backlog (nothing is dropped); the operator is told once. The
// file ends with the stream's last bytes after the cuts.
void TestRawDataSave::boundedQueue()
{
    RecordingCommInfo info;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/PbxData.dat");
    auto *saver = new TRawDataSaveThread(path, 2, 1);
    QVERIFY(ReceptionHasRoom(nullptr, saver));
    QByteArray stream;
    int seed = 0;
    // Appended directly up to the limit (2 MB), then queued: the saver is not running yet.
    while (!saver->IsFull() && stream.size() < 2 * TRawDataSaveThread::kMaxQueuedBytes) {
        const QByteArray block = pattern(64 * 1024, ++seed);
        saver->AddRawData(block);
        stream += block;
    }
    QVERIFY(saver->IsFull());
    QCOMPARE(QFileInfo(path).size(), qint64(2 * 1024 * 1024));
    QCOMPARE(saver->QueuedBytes(), TRawDataSaveThread::kMaxQueuedBytes);
    QVERIFY(!ReceptionHasRoom(nullptr, saver));
    const QByteArray last = pattern(64 * 1024, ++seed);
    saver->AddRawData(last);
    stream += last;
    QVERIFY(waitFor([&] { return info.count(QStringLiteral("写入跟不上接收")) == 1; }));
    saver->start();
    QVERIFY(waitFor([&] { return ReceptionHasRoom(nullptr, saver); }));
    saver->Stop();
    saver->wait();
    delete saver;
    const QByteArray file = readAll(path);
    QVERIFY(file.size() >= 1024 * 1024);
    QVERIFY(file.size() <= (2048 + 64) * 1024);
    QVERIFY(stream.endsWith(file));
    QCOMPARE(info.count(QStringLiteral("写入跟不上接收")), 1);
}

// A receiver keeps appending while the running saver cuts the file and drains what waited meanwhile:
// whenever the queue runs empty, the next block goes straight to the file, and it must not pass the
// last queued block on its way there. After many cuts the file is still the stream's tail.
void TestRawDataSave::receiverRacingTheSaverKeepsOrder()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/PbxData.dat");
    auto *saver = new TRawDataSaveThread(path, 2, 1);
    saver->start();
    QByteArray stream;
    for (int i = 0; stream.size() < 32 * 1024 * 1024; ++i) {
        const QByteArray block = pattern(4096 + (i % 7) * 512, i);
        // As a receiver that paused for the backlog resumes: as soon as the queue is empty.
        while (saver->QueuedCount() > 0)
            std::this_thread::yield();
        saver->AddRawData(block);
        stream += block;
    }
    saver->Stop();
    saver->wait();
    delete saver;
    const QByteArray file = readAll(path);
    QVERIFY(file.size() >= 1024 * 1024);
    QVERIFY(stream.endsWith(file));
}

// A full disk while lines arrive in blocks that end anywhere in a line: what a failed write left is
// cut back, the block and those after it wait and are written in order once the disk takes them,
// so the capture is the stream, byte for byte; the failure and the recovery are told once each.
void TestRawDataSave::failedWritesAreKeptAndRetried_data()
{
    QTest::addColumn<int>("takenPercent");   // of a failing write, what reaches the disk
    QTest::newRow("torn write") << 50;
    QTest::newRow("nothing written") << 0;
}

void TestRawDataSave::failedWritesAreKeptAndRetried()
{
    QFETCH(int, takenPercent);
    RecordingCommInfo info;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/PbxData.dat");
    std::atomic<bool> full{false};
    SetWriteLimitForTest([&](qsizetype wanted) { return full ? wanted * takenPercent / 100 : wanted; });
    auto *saver = new TRawDataSaveThread(path, 20, 10);
    saver->start();
    QByteArray stream;
    for (int i = 0; i < 300; ++i)
        stream += "12/10/26 07:58PM   195 07 571216       00:00:" + QByteArray::number(10 + i % 50) + " " +
                  QByteArray::number(i) + "\r\n";
    const qsizetype block = 97;   // blocks end anywhere in a line
    for (qsizetype at = 0; at < stream.size(); at += block) {
        if (at == 30 * block)
            full = true;
        saver->AddRawData(stream.mid(at, block));
    }
    QVERIFY(waitFor([&] { return info.count(QStringLiteral("时出错")) == 1; }));
    QVERIFY(saver->QueuedCount() > 0);
    full = false;
    QVERIFY(waitFor([&] { return saver->QueuedCount() == 0; }, 15000));
    saver->Stop();
    saver->wait();
    delete saver;
    SetWriteLimitForTest({});
    QCOMPARE(readAll(path), stream);
    QVERIFY(waitFor([&] { return info.count(QStringLiteral("已恢复写入")) == 1; }));
    QCOMPARE(info.count(QStringLiteral("时出错")), 1);
}

QTEST_GUILESS_MAIN(TestRawDataSave)
#include "tst_rawdatasave.moc"
