// Line assembly from received bytes, parsing with a separated-field format, and the worker's
// hand-over of each line to the forwarder, the format editor and the processor.
#include "acquisition/forward.h"
#include "acquisition/hdextract.h"
#include "acquisitiontestenv.h"
#include "common/testenv.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <QScopeGuard>
#include <QtTest>
#include <random>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {

// Field positions count from 1: in "801,114,T01,..." zjIndex 1 picks the caller 801, bjIndex 2 the
// called number 114 and trkIndex 3 the trunk T01. The terminator is a character code, 10 being
// line feed.
std::unique_ptr<ThdgsOfSep> csvFormat(int terminator = 10)
{
    auto f = std::make_unique<ThdgsOfSep>();
    f->zjIndex = 1;
    f->bjIndex = 2;
    f->trkIndex = 3;
    f->qsDateTimeIndex = 4;
    f->durationIndex = 5;
    f->HuanHang = terminator;
    f->MachineName = QStringLiteral("CSV");
    return f;
}

// AddLine() runs on the worker thread while the test reads, so both sides take the lock, and all()
// returns a copy that stays valid after the lock is released.
struct Forwarder : TLineForwarder {
    void AddLine(const QString &line) override
    {
        QMutexLocker g(&lock);
        lines << line;
    }
    QStringList all()
    {
        QMutexLocker g(&lock);
        return lines;
    }
    QMutex lock;
    QStringList lines;
};

} // namespace

class TestHdExtract : public QObject {
    Q_OBJECT

private slots:
    void assembly_data();
    void assembly();
    void linesStandAlone();
    void randomBytesAsTheRulesSay_data();
    void randomBytesAsTheRulesSay();
    void blocksCarryPendingLine();
    void feedersKeepOwnLines();
    void parseLine();
    void workerHandsLinesOn();
    void linesThatAreNoCallsReported();

private:
    test::TestHome m_home;
};

// Each row feeds one block to an empty pending line. Printable bytes are kept, the terminator ends
// a line, and other bytes are dropped.
void TestHdExtract::assembly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("terminator");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("pending");

    // The CR goes, the LF ends "A,B", and the C after it waits for the next block.
    QTest::newRow("cr dropped, rest pending") << QByteArray("A,B\r\nC") << 10 << QStringList{"A,B"} << "C";
    QTest::newRow("two terminators one line") << QByteArray("AB\n\n") << 10 << QStringList{"AB"} << "";
    QTest::newRow("terminator alone") << QByteArray("\n") << 10 << QStringList{} << "";
    // The limit of 900 applies to what is left unfinished when the block ends: 901 characters are
    // thrown away, 900 stay. A longer line that finds its terminator within the block is
    // delivered, as the row with 2000 shows.
    QTest::newRow("901 cleared") << QByteArray(901, 'x') << 10 << QStringList{} << "";
    QTest::newRow("900 stays") << QByteArray(900, 'x') << 10 << QStringList{} << QString(900, 'x');
    QTest::newRow("2000 whole in one block")
        << (QByteArray(2000, 'y') + '\n') << 10 << QStringList{QString(2000, 'y')} << "";
    // The explicit length is needed because the constructor would otherwise stop at the nul. The
    // literal is split after \xff so that the C is not read as another hex digit.
    QTest::newRow("nul and ff dropped") << QByteArray("A\0B\xff" "C\n", 6) << 10 << QStringList{"ABC"} << "";
    // The terminator is tested before the dropping rule, so a byte that is otherwise dropped, such
    // as nul here or 0xff in the next row, can still end a line.
    QTest::newRow("nul as terminator") << QByteArray("AB\0CD", 5) << 0 << QStringList{"AB"} << "CD";
    QTest::newRow("ff as terminator") << QByteArray("AB\xff" "CD") << 255 << QStringList{"AB"} << "CD";
    QTest::newRow("terminator 13, lf dropped") << QByteArray("AB\r\nCD\r") << 13 << QStringList{"AB", "CD"} << "";
    // For a printable code the order is the other way round: the blanks are kept as text, so code
    // 32 never ends a line.
    QTest::newRow("printable terminator never ends")
        << QByteArray("A B C") << 32 << QStringList{} << "A B C";
    // 266 is 256 + 10, so a comparison cut down to one byte would take the LF for the terminator.
    // No byte can equal 266, and the LF is dropped as a control character.
    QTest::newRow("terminator above 255") << QByteArray("AB\n") << 266 << QStringList{} << "AB";
    // Three results in one block: the padded fields join up as 8001, 0755 and 12345678901234567,
    // the line holding just a TAB and \x01 yields nothing, and the X stays pending.
    QTest::newRow("TAB padding dropped")
        << QByteArray("8001\t\t0755\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t12345678901234567\t\n\t\x01\n\tX") << 10
        << QStringList{"8001075512345678901234567"} << "X";
    QTest::newRow("printable terminator never ends, TAB dropped")
        << QByteArray("A\tB C\n") << 32 << QStringList{} << "AB C";
    QTest::newRow("high bytes and DEL dropped in a long line")
        << QByteArray("0123456789\x7f" "abcdefghij\xff\x80" "KLMNOPQRSTUVWXYZ\n") << 10
        << QStringList{"0123456789abcdefghijKLMNOPQRSTUVWXYZ"} << "";
    QTest::newRow("controls only: no line") << QByteArray("\t\r\x01\n") << 10 << QStringList{} << "";
    // A finished line is cut at 2048 kept characters: 1500 y and 548 z make 2048, and the dropped
    // TAB does not count towards them.
    QTest::newRow("TABs in a line over the limit")
        << (QByteArray(1500, 'y') + '\t' + QByteArray(1000, 'z') + '\n') << 10
        << QStringList{QString(1500, 'y') + QString(548, 'z')} << "";
    // Lines of 1 to 80 characters filling several shared buffers of one block.
    QByteArray many;
    QStringList manyLines;
    // Each number is repeated and then cut, so lengths vary from line to line and none is empty.
    // For i = 12, "12" is repeated 13 times and cut to 13 characters: 1212121212121.
    for (int i = 0; i < 400; ++i) {
        const QByteArray line = QByteArray::number(i).repeated(1 + i % 30).left(1 + i % 80);
        many += line + '\n';
        manyLines << QString::fromLatin1(line);
    }
    QTest::newRow("400 lines in one block") << many + "tail" << 10 << manyLines << "tail";
    // Long runs of dropped bytes are passed over at once, stopping at a kept byte or the terminator.
    QTest::newRow("NUL run, line, high-byte run") << QByteArray(100, '\0') + "AB\n" + QByteArray(37, '\x80') << 10
                                                  << QStringList{"AB"} << "";
    QTest::newRow("NUL terminator amid high bytes")
        << QByteArray(40, '\x90') + "AB" + QByteArray(20, '\x90') + QByteArray(1, '\0') + "CD" << 0 << QStringList{"AB"} << "CD";
    QTest::newRow("ff terminator after NUL runs")
        << QByteArray(50, '\0') + "AB" + QByteArray(30, '\0') + "\xff" + "C" << 255 << QStringList{"AB"} << "C";
    // The LF after the second run must be dropped too, since code 266 matches no byte; AB stays
    // pending.
    QTest::newRow("terminator above 255 amid dropped runs")
        << QByteArray(40, '\0') + "AB" + QByteArray(40, '\0') + "\n" << 266 << QStringList{} << "AB";
    // Dropped bytes do not break a line in two: A and B are joined across the run.
    QTest::newRow("a dropped run inside a pending line") << "A" + QByteArray(100, '\0') + "B" << 10 << QStringList{} << "AB";
}

void TestHdExtract::assembly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, terminator);
    QFETCH(QStringList, lines);
    QFETCH(QString, pending);
    HdPendingLine p;
    QStringList out;
    AssembleHdLines(bytes.constData(), bytes.size(), terminator, p, out);
    QCOMPARE(out, lines);
    QCOMPARE(QString::fromLatin1(p.text), pending);
}

void TestHdExtract::linesStandAlone()
{
    // Each line ends with a terminating nul, and changing one, or freeing the others, leaves
    // every other line as it came.
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes += QByteArray(1 + i % 40, char('a' + i % 26)) + "\r\n";
    HdPendingLine p;
    QStringList out;
    AssembleHdLines(bytes.constData(), bytes.size(), 10, p, out);
    QCOMPARE(out.size(), 200);
    for (const QString &line : std::as_const(out))
        QCOMPARE(line.utf16()[line.size()], ushort(0));
    out[10].append(QStringLiteral("xyz"));
    out[11][0] = QLatin1Char('Z');
    QCOMPARE(out.at(10), QString(11, QLatin1Char('k')) + QStringLiteral("xyz"));
    QCOMPARE(out.at(11), QLatin1Char('Z') + QString(11, QLatin1Char('l')));
    QCOMPARE(out.at(12), QString(13, QLatin1Char('m')));
    // The copy shares its data with out[150]. After clear() it is the last holder, and appending
    // must still find its text intact.
    QString kept = out.at(150);
    out.clear();
    kept.append(QStringLiteral("!"));
    QCOMPARE(kept, QString(31, QLatin1Char('u')) + QLatin1Char('!'));
}

// Three ways of removing dropped bytes have to give identical lines, so the same random test runs
// once for each.
void TestHdExtract::randomBytesAsTheRulesSay_data()
{
    QTest::addColumn<HdCompactScans>("scans");
    QTest::newRow("byte loop") << HdCompactScans::Plain;
    QTest::newRow("shuffles") << HdCompactScans::Shuffle;
    QTest::newRow("compression") << HdCompactScans::Compress;
}

void TestHdExtract::randomBytesAsTheRulesSay()
{
    // Lines of printable bytes mixed with TABs, controls, DEL and high bytes, at every position
    // and in blocks of every size: each line is its printable bytes, and an empty one is none.
    QFETCH(HdCompactScans, scans);
    // The enumerators are ordered by what they require, so a value above the best one available
    // cannot run here. The skip affects this row alone.
    if (scans > BestHdCompactScans())
        QSKIP("not in this build or on this processor");
    SetHdCompactScans(scans);
    // The setting outlives this function. The guard restores it even when a failing QCOMPARE
    // returns early, so later tests do not run with the method forced here.
    const auto restore = qScopeGuard([] { SetHdCompactScans(BestHdCompactScans()); });
    // The fixed seed repeats the same input on every run of a build, so a failure can be
    // reproduced.
    std::mt19937 random(20261216);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes;
        QStringList expected;
        QString line;
        // Ranges from 1 to 12. At 1 every single byte is a dropped one, which produces the empty
        // lines that must not be delivered.
        const int dropEvery = 1 + int(random() % 12);
        const int lineCount = 1 + int(random() % 40);
        for (int l = 0; l < lineCount; ++l) {
            const int length = int(random() % 300);
            for (int c = 0; c < length; ++c) {
                if (random() % 64 == 0) {
                    // A long run of what exchanges send between lines or a zeroed file holds.
                    bytes += QByteArray(int(random() % 200), random() % 2 ? '\0' : char(0x80 + random() % 0x80));
                } else if (random() % unsigned(dropEvery) == 0) {
                    // The terminator LF is absent, since it would end the line early and upset the
                    // expected list. As a plain char array it has no hidden closing nul, so sizeof
                    // is exactly the seven choices.
                    static const char dropped[] = {'\t', '\r', '\x01', '\x7f', char(0x80), char(0xff), '\0'};
                    bytes += dropped[random() % sizeof dropped];
                } else {
                    // 0x20 plus 0 to 0x5E gives 0x20 to 0x7E, the printable ASCII range without
                    // DEL.
                    const char kept = char(0x20 + random() % 0x5F);
                    bytes += kept;
                    line += QLatin1Char(kept);
                }
            }
            bytes += '\n';
            if (!line.isEmpty())
                expected << line;
            line.clear();
        }
        QStringList out;
        HdPendingLine pending;
        // Blocks of 1 to 700 bytes split lines at random places, so the pending line must carry
        // over between calls. A line has at most 299 kept characters, so neither the 900 nor the
        // 2048 limit comes into play.
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype block = std::min<qsizetype>(bytes.size() - at, 1 + qsizetype(random() % 700));
            AssembleHdLines(bytes.constData() + at, block, 10, pending, out);
            at += block;
        }
        QCOMPARE(out, expected);
        QVERIFY(pending.text.isEmpty());
        for (const QString &l : std::as_const(out))
            QCOMPARE(l.utf16()[l.size()], ushort(0));
    }
}

void TestHdExtract::blocksCarryPendingLine()
{
    // The thread is not started, so completed lines stay in the queue where the test can read
    // them.
    THdExtractThread x(csvFormat());
    // Exactly 900 characters may remain pending, so the terminator arriving alone in the next
    // block still completes the line.
    x.AddBytes(QByteArray(900, 'a'));
    x.AddBytes(QByteArray("\n"));
    QCOMPARE(x.QueuedLines(), QStringList{QString(900, 'a')});
    x.AddBytes(QByteArray("12"));
    x.AddBytes(QByteArray("34\nrest"));
    QCOMPARE(x.QueuedLines().last(), QStringLiteral("1234"));
    QCOMPARE(x.OwnPendingLine(), QStringLiteral("rest"));
}

// Each feeder passes its own pending line, so interleaved blocks do not mix: "801," is completed
// by "114" although "999," came in between. Without that argument the thread's own pending line is
// used.
void TestHdExtract::feedersKeepOwnLines()
{
    THdExtractThread x(csvFormat());
    HdPendingLine a, b;
    x.AddBytes(QByteArray("801,"), &a);
    x.AddBytes(QByteArray("999,"), &b);
    x.AddBytes(QByteArray("114\n"), &a);
    x.AddBytes(QByteArray("115\n"), &b);
    QCOMPARE(x.QueuedLines(), (QStringList{"801,114", "999,115"}));
}

// ParseLine() returns 0 for a call and -1 for a line it cannot use. The 125 seconds also appear as
// text, 2 minutes and 5 seconds being 00:02:05.
void TestHdExtract::parseLine()
{
    THdExtractThread x(csvFormat());
    TvlFetchedHd r;
    QCOMPARE(x.ParseLine(QStringLiteral("801,114,T01,2016-05-01 08:30:00,125,"), r), 0);
    QCOMPARE(r.CallerNum, QStringLiteral("801"));
    QCOMPARE(r.CalledNum, QStringLiteral("114"));
    QCOMPARE(r.TrunkNum, QStringLiteral("T01"));
    QCOMPARE(r.Duration, qint64(125));
    QCOMPARE(r.DurationText, QStringLiteral("00:02:05"));
    QCOMPARE(r.CallTypeItem.strMemo, QStringLiteral("默认收费"));
    QCOMPARE(x.ParseLine(QStringLiteral("801,114,T01,not a time,125,"), r), -1);

    // Without a format the terminator falls back to 10, so lines can still be assembled, but none
    // of them parses.
    THdExtractThread none(std::unique_ptr<ThdgsBase>{});
    QCOMPARE(none.Terminator(), 10);
    QCOMPARE(none.ParseLine(QStringLiteral("801,114,T01,2016-05-01 08:30:00,125,"), r), -1);
}

void TestHdExtract::workerHandsLinesOn()
{
    RecordingFormatWindow editor;
    Forwarder fwd;
    SetActiveLineForwarder(&fwd);
    auto *x = new THdExtractThread(csvFormat());
    QCOMPARE(x->WaitMs(), 20);
    x->start();
    x->AddBytes(QByteArray("801,114,T01,2016-05-01 08:30:00,125,\nbad line\n"));
    QVERIFY(waitFor([&] { return editor.lines.size() == 2; }));
    // The forwarder is read without waiting, so the worker must forward a line before the editor
    // receives it. The line that is no record is handed on as well.
    QCOMPARE(fwd.all(), (QStringList{"801,114,T01,2016-05-01 08:30:00,125,", "bad line"}));
    // The order matters: a QThread must not be destroyed while running, and the forwarder on this
    // stack may be withdrawn only once the worker can no longer call it.
    x->Stop();
    x->wait();
    delete x;
    SetActiveLineForwarder(nullptr);
}

// Lines that can never be billed are kept for the forwarder, the editor and the raw capture, and
// the operator is told once per start why they are not stored.
void TestHdExtract::linesThatAreNoCallsReported()
{
    RecordingCommInfo comm;
    const QString noFormat = QStringLiteral("未设置话单格式，收到的数据只保存在原始数据文件中。");
    {
        THdExtractThread none(std::unique_ptr<ThdgsBase>{});
        // AddBytes() returns how many lines the block completed, even when no format can parse
        // them.
        QCOMPARE(none.AddBytes(QByteArray("801,114\n802,115\n")), 2);
        QCOMPARE(none.AddBytes(QByteArray("803,116\n")), 1);
        QVERIFY(waitFor([&] { return comm.has(noFormat); }));
        QCOMPARE(none.QueuedLines(), (QStringList{"801,114", "802,115", "803,116"}));
    }
    // Leaves time for an unwanted second message to arrive before counting; three lines in two
    // blocks must give one.
    QTest::qWait(50);
    QCOMPARE(comm.count(noFormat), 1);

    // A record that ends before it starts (here a line cut inside its end year) is no call.
    auto pos = std::make_unique<ThdgsOfPos>();
    pos->BContainHDZZSJ = true;
    pos->zjFrom = 1; pos->zjTo = 4; pos->bjFrom = 6; pos->bjTo = 8;
    // Runs parallel to the numbers below: entry i of one belongs to entry i of the other, so the
    // order of both must be kept.
    int *cols[24] = {&pos->qsNianFrom, &pos->qsNianTo, &pos->qsYueFrom, &pos->qsYueTo, &pos->qsRiFrom, &pos->qsRiTo,
                     &pos->qsShiFrom, &pos->qsShiTo, &pos->qsFenFrom, &pos->qsFenTo, &pos->qsMiaoFrom, &pos->qsMiaoTo,
                     &pos->zzNianFrom, &pos->zzNianTo, &pos->zzYueFrom, &pos->zzYueTo, &pos->zzRiFrom, &pos->zzRiTo,
                     &pos->zzShiFrom, &pos->zzShiTo, &pos->zzFenFrom, &pos->zzFenTo, &pos->zzMiaoFrom, &pos->zzMiaoTo};
    const int at[24] = {10, 13, 15, 16, 18, 19, 21, 22, 24, 25, 27, 28, 30, 33, 35, 36, 38, 39, 41, 42, 44, 45, 47, 48};
    for (int i = 0; i < 24; ++i)
        *cols[i] = at[i];
    THdExtractThread x(std::move(pos));
    TvlFetchedHd r;
    const QString whole = QStringLiteral("8001 114 2026-12-14 09:30:15 2026-12-14 09:32:15");
    // The same length as the whole line, so all other columns still fit. Columns 30 to 33 hold two
    // blanks and "20", which puts the end year far before 2026.
    const QString cut = QStringLiteral("8001 114 2026-12-14 09:30:15   20-12-14 09:32:15");
    QCOMPARE(x.ParseLine(whole, r), 0);
    // No duration column is set, so the 120 seconds come from the two times, 09:30:15 to 09:32:15.
    QCOMPARE(r.Duration, qint64(120));
    QCOMPARE(x.ParseLine(cut, r), -1);
    // The record was filled by the successful parse just before, so a rejected line must clear the
    // old start time.
    QVERIFY(r.StartDateTime.isEmpty());
    QCOMPARE(x.AddBytes((cut + u'\n' + cut + u'\n' + whole + u'\n').toLatin1()), 3);
    QCOMPARE(x.QueuedLines(), (QStringList{cut, cut, whole}));
    QVERIFY(waitFor([&] { return comm.hasPart(QStringLiteral("结束时间早于开始时间")); }));
    QTest::qWait(50);
    // Two cut lines went in, yet the reason is reported once, and the message quotes the line
    // concerned.
    QCOMPARE(comm.count(QStringLiteral("结束时间早于开始时间")), 1);
    QVERIFY(comm.hasPart(cut));
    QCOMPARE(comm.count(noFormat), 1);
}

QTEST_GUILESS_MAIN(TestHdExtract)
#include "tst_hdextract.moc"
