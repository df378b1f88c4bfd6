// Line assembly from received bytes, parsing with a separated-field format, and the worker's
// hand-over of each line to the forwarder, the format editor and the processor.
#include "acquisition/hdextract.h"
#include "acquisitiontestenv.h"
#include "common/testenv.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::acqtest;

namespace {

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
    void blocksCarryPendingLine();
    void feedersKeepOwnLines();
    void parseLine();
    void workerHandsLinesOn();

private:
    test::TestHome m_home;
};

void TestHdExtract::assembly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("terminator");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("pending");

    QTest::newRow("cr dropped, rest pending") << QByteArray("A,B\r\nC") << 10 << QStringList{"A,B"} << "C";
    QTest::newRow("two terminators one line") << QByteArray("AB\n\n") << 10 << QStringList{"AB"} << "";
    QTest::newRow("terminator alone") << QByteArray("\n") << 10 << QStringList{} << "";
    QTest::newRow("901 cleared") << QByteArray(901, 'x') << 10 << QStringList{} << "";
    QTest::newRow("900 stays") << QByteArray(900, 'x') << 10 << QStringList{} << QString(900, 'x');
    QTest::newRow("2000 whole in one block")
        << (QByteArray(2000, 'y') + '\n') << 10 << QStringList{QString(2000, 'y')} << "";
    QTest::newRow("nul and ff dropped") << QByteArray("A\0B\xff" "C\n", 6) << 10 << QStringList{"ABC"} << "";
    QTest::newRow("nul as terminator") << QByteArray("AB\0CD", 5) << 0 << QStringList{"AB"} << "CD";
    QTest::newRow("ff as terminator") << QByteArray("AB\xff" "CD") << 255 << QStringList{"AB"} << "CD";
    QTest::newRow("terminator 13, lf dropped") << QByteArray("AB\r\nCD\r") << 13 << QStringList{"AB", "CD"} << "";
    QTest::newRow("printable terminator never ends")
        << QByteArray("A B C") << 32 << QStringList{} << "A B C";
    QTest::newRow("terminator above 255") << QByteArray("AB\n") << 266 << QStringList{} << "AB";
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

void TestHdExtract::blocksCarryPendingLine()
{
    THdExtractThread x(csvFormat());
    x.AddBytes(QByteArray(900, 'a'));
    x.AddBytes(QByteArray("\n"));
    QCOMPARE(x.QueuedLines(), QStringList{QString(900, 'a')});
    x.AddBytes(QByteArray("12"));
    x.AddBytes(QByteArray("34\nrest"));
    QCOMPARE(x.QueuedLines().last(), QStringLiteral("1234"));
    QCOMPARE(x.OwnPendingLine(), QStringLiteral("rest"));
}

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
    QCOMPARE(fwd.all(), (QStringList{"801,114,T01,2016-05-01 08:30:00,125,", "bad line"}));
    x->Stop();
    x->wait();
    delete x;
    SetActiveLineForwarder(nullptr);
}

QTEST_GUILESS_MAIN(TestHdExtract)
#include "tst_hdextract.moc"
