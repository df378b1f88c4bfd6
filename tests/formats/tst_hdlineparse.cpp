// Parsing record lines into the parsed record, over fixture exchanges of both kinds.
// Each folder of tests/data/formats holds a library "hdgeshi" with one format, its pbx.xml, the
// clock for date parts the lines do not print, the lines and the expected fixed-width records
// ("-" for a dropped line). WDORN_REGENERATE=1 rewrites the expected files.
#include "common/testenv.h"
#include "formats/hdlineparse.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"
#include "formatstestenv.h"
#include "platform/inifile.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::formatstest;

namespace {

QString fixtureRoot() { return QStringLiteral(WDORN_TEST_DATA "/formats"); }

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files)) {
        if (!QFile::copy(fi.filePath(), QDir(to).filePath(fi.fileName())))
            return false;
    }
    return true;
}

// Every field, texts with their nullness, as one string for comparing records.
QString fieldsOf(const TvlFetchedHd &r)
{
    QStringList out;
    for (const QString *t : {&r.CallerNum, &r.CalledNum, &r.TrunkNum, &r.Account, &r.DurationText, &r.RecordId,
                             &r.CallTypeItem.MachineName, &r.CallTypeItem.strCallTypeId, &r.CallTypeItem.strMemo})
        out << (t->isNull() ? QStringLiteral("<null>") : QLatin1Char('"') + *t + QLatin1Char('"'));
    out << QString::number(r.BAccount) << QString::number(r.StartDateTime.msecs())
        << QString::number(r.EndDateTime.msecs()) << QString::number(r.Duration)
        << QString::number(r.CallTypeItem.callType) << QString::number(r.CallTypeItem.BCount)
        << QString::number(r.jxhao) << QString::number(r.kahao) << QString::number(r.lnum);
    return out.join(u'|');
}

} // namespace

class TestHdLineParse : public QObject {
    Q_OBJECT

private slots:
    void fixtures_data();
    void fixtures();
    void recordResetBeforeEveryLine();
    void orderAndDrops();
    void noFormat();
    void durationText_data();
    void durationText();
    void fetchedHdDefaultsAndCopies();
    void fixedText();

private:
    test::TestHome m_home;
};

void TestHdLineParse::fixtures_data()
{
    QTest::addColumn<QString>("folder");
    const QStringList cases = QDir(fixtureRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY(cases.size() >= 4);
    for (const QString &name : cases)
        QTest::newRow(qPrintable(name)) << QDir(fixtureRoot()).filePath(name);
}

void TestHdLineParse::fixtures()
{
    QFETCH(QString, folder);
    QTemporaryDir work;
    QVERIFY(copyFolder(folder, work.path()));
    IniFile library(QDir(work.path()).filePath(QStringLiteral("hdgeshi")));
    const QString section = library.sections().value(0);
    QVERIFY(!section.isEmpty());
    std::unique_ptr<ThdgsBase> format =
        CreateHdgs(library.readInteger(section, QStringLiteral("HdFieldExtractStyle"), 0));
    QVERIFY(format);
    format->SetStorage(nullptr, work.path());
    QVERIFY2(format->LoadFromIni(section), qPrintable(format->LastError()));
    const QString clock = readLines(QDir(work.path()).filePath(QStringLiteral("clock.txt"))).value(0);
    format->SetClock(fixedClock(qPrintable(clock)));

    QStringList actual;
    TvlFetchedHd record;
    for (const QString &line : readLines(QDir(work.path()).filePath(QStringLiteral("lines.txt")))) {
        const bool parsed = ParseHdLine(format.get(), line, record) == 0;
        actual << (parsed ? record.ToFixedText() : QStringLiteral("-"));
        // The record parsed line after line holds exactly what a new one would, null texts included.
        TvlFetchedHd fresh;
        QCOMPARE(ParseHdLine(format.get(), line, fresh) == 0, parsed);
        QCOMPARE(fieldsOf(record), fieldsOf(fresh));
    }

    const QString expectedPath = QDir(folder).filePath(QStringLiteral("expected.txt"));
    if (qEnvironmentVariableIntValue("WDORN_REGENERATE")) {
        QFile out(expectedPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((actual.join(u'\n') + u'\n').toUtf8());
    }
    const QStringList expected = readLines(expectedPath);
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i)
        QCOMPARE(actual.at(i), expected.at(i));
}

void TestHdLineParse::recordResetBeforeEveryLine()
{
    // Start and duration fields that answer 0 without writing: nothing of the earlier line stays.
    ThdgsOfSep f;
    f.zjIndex = 1;
    f.bjIndex = 2;
    f.zhIndex = 5;
    f.infoIdIndex = 6;
    f.BContainZH = true;
    f.qsDateTimeIndex = 3;
    f.durationIndex = 4;
    TCallTypeItem incoming;
    incoming.strCallTypeId = QStringLiteral("I");
    incoming.callType = 1;
    incoming.BCount = false;
    f.CallTypes.Add(incoming);
    TvlFetchedHd record;
    QCOMPARE(ParseHdLine(&f, QStringLiteral("801,114,2016-05-01 10:00:00,90,8888,I,"), record), 0);
    QCOMPARE(record.Duration, qint64(90));
    QCOMPARE(record.CallTypeItem.callType, 1);
    QVERIFY(record.BAccount);

    f.qsDateTimeIndex = 0;
    f.zzDateTimeIndex = 3;
    f.durationIndex = 0;
    QCOMPARE(ParseHdLine(&f, QStringLiteral("802,115,2016-05-01 11:00:00,,,,"), record), 0);
    QVERIFY(record.StartDateTime.isEmpty());  // the processor skips such a record
    QCOMPARE(record.EndDateTime, at("2016-05-01 11:00:00"));
    QCOMPARE(record.Duration, qint64(0));
    QCOMPARE(record.DurationText, QStringLiteral("00:00:00"));
    QCOMPARE(record.Account, QString());
    QVERIFY(!record.BAccount);
    QCOMPARE(record.RecordId, QString());
    QCOMPARE(record.CallTypeItem.callType, 0);
    QVERIFY(record.CallTypeItem.BCount);
    QCOMPARE(record.CallTypeItem.strMemo, QStringLiteral("默认收费"));
}

void TestHdLineParse::orderAndDrops()
{
    ThdgsOfPos f;
    f.SetClock(fixedClock("2016-05-02 08:00:00"));
    f.zjFrom = 1; f.zjTo = 4;
    f.bjFrom = 6; f.bjTo = 20;
    f.trkFrom = 0; f.trkTo = 0;  // no trunk: its failure is ignored
    f.qsNianFrom = 22; f.qsNianTo = 25; f.qsYueFrom = 27; f.qsYueTo = 28; f.qsRiFrom = 30; f.qsRiTo = 31;
    f.qsShiFrom = 33; f.qsShiTo = 34; f.qsFenFrom = 36; f.qsFenTo = 37; f.qsMiaoFrom = 39; f.qsMiaoTo = 40;
    f.thMiaoFrom = 42; f.thMiaoTo = 45;
    f.BContainZH = true;
    f.ZHOption.zhInBjLeft = 4;
    f.ZHOption.zhDirectByPos = true;
    const QString line = QStringLiteral("801  12340139123456  2016 05 01 10 15 30   65");
    TvlFetchedHd record;
    QCOMPARE(ParseHdLine(&f, line, record), 0);
    QCOMPARE(record.CallerNum, QStringLiteral("801"));
    QCOMPARE(record.TrunkNum, QString());
    QCOMPARE(record.Account, QStringLiteral("1234"));
    QVERIFY(record.BAccount);
    QCOMPARE(record.CalledNum, QStringLiteral("0139123456"));
    QCOMPARE(record.StartDateTime, at("2016-05-01 10:15:30"));
    QCOMPARE(record.EndDateTime, at("2016-05-01 10:16:35"));
    QCOMPARE(record.Duration, qint64(65));
    QCOMPARE(record.DurationText, QStringLiteral("00:01:05"));

    f.bjTo = 0;  // called number unreadable
    QCOMPARE(ParseHdLine(&f, line, record), -1);
    f.bjTo = 20;
    f.zjTo = 0;  // caller unreadable
    QCOMPARE(ParseHdLine(&f, line, record), -1);
    f.zjTo = 4;
    f.infoIdFrom = 50; f.infoIdTo = 40;  // record id unreadable
    QCOMPARE(ParseHdLine(&f, line, record), -1);
    f.infoIdFrom = 0; f.infoIdTo = 0;
    f.thMiaoTo = 0;  // duration unreadable
    QCOMPARE(ParseHdLine(&f, line, record), -1);
}

void TestHdLineParse::noFormat()
{
    TvlFetchedHd record;
    record.CallerNum = QStringLiteral("old");
    QCOMPARE(ParseHdLine(nullptr, QStringLiteral("801"), record), -1);
    QCOMPARE(record.CallerNum, QString());
    ThdgsBase base;
    QCOMPARE(ParseHdLine(&base, QStringLiteral("801"), record), -1);
}

void TestHdLineParse::durationText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "00:00:00";
    QTest::newRow("3599") << qint64(3599) << "00:59:59";
    QTest::newRow("86400") << qint64(86400) << "24:00:00";
    QTest::newRow("360000") << qint64(360000) << "100:00:00";
    QTest::newRow("negative") << qint64(-61) << "-00:01:01";
}

void TestHdLineParse::durationText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(DurationToHms(seconds), text);
}

void TestHdLineParse::fetchedHdDefaultsAndCopies()
{
    TvlFetchedHd a;
    QCOMPARE(a.CallTypeItem.callType, 0);
    QVERIFY(a.CallTypeItem.BCount);
    QCOMPARE(a.CallTypeItem.strMemo, QStringLiteral("默认收费"));
    QVERIFY(a.StartDateTime.isEmpty());
    QCOMPARE(a.jxhao + a.kahao + a.lnum, 0);
    a.CallerNum = QStringLiteral("801");
    a.CallTypeItem.callType = 2;
    a.Assign(a);
    QCOMPARE(a.CallerNum, QStringLiteral("801"));
    TvlFetchedHd b;
    b.Assign(a);
    b.CallTypeItem.callType = 3;
    QCOMPARE(a.CallTypeItem.callType, 2);
    QCOMPARE(b.CallerNum, QStringLiteral("801"));
}

void TestHdLineParse::fixedText()
{
    TvlFetchedHd r;
    r.CallerNum = QStringLiteral("8001234567890123456");  // cut to 15
    r.CalledNum = QStringLiteral("013912345678");
    r.StartDateTime = at("2016-05-01 10:15:30");
    r.EndDateTime = at("2016-05-01 10:16:00");
    r.DurationText = QStringLiteral("1234567890:00:00");  // cut to its first 15
    r.CallTypeItem.callType = 3;
    const QString line = r.ToFixedText();
    QCOMPARE(line.size(), 137);
    QCOMPARE(line,
             QStringLiteral("800123456789012|013912345678                  |          |0|               |"
                            "2016-05-01 10:15:30|2016-05-01 10:16:00|1234567890:00:0|0003|"));
    QCOMPARE(r.TrunkNum, QString());  // the record itself is not changed
    QCOMPARE(r.Account, QString());
}

QTEST_GUILESS_MAIN(TestHdLineParse)
#include "tst_hdlineparse.moc"
