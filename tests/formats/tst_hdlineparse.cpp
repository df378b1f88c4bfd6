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
#include <functional>
#include <random>

using namespace wdorn;
using namespace wdorn::formatstest;

namespace {

// WDORN_TEST_DATA has to be a string literal, as it is joined to the suffix at compile time.
QString fixtureRoot() { return QStringLiteral(WDORN_TEST_DATA "/formats"); }

// A file that cannot be opened gives an empty list, the same as an empty file, so callers must
// check sizes where that matters.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A closing newline leaves one empty element after the split, which is dropped. Blank lines
    // elsewhere stay: "a\n\nb\n" gives "a", "" and "b".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Copies the files directly inside the folder and no subfolders. QFile::copy does not overwrite,
// so a name already present in the target makes the whole copy fail.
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
    // QString treats null and empty as equal, so null is written as a word and other texts are put
    // in quotes to make the two differ in the comparison.
    for (const QString *t : {&r.CallerNum, &r.CalledNum, &r.TrunkNum, &r.Account, &r.DurationText, &r.RecordId,
                             &r.CallTypeItem.MachineName, &r.CallTypeItem.strCallTypeId, &r.CallTypeItem.strMemo})
        out << (t->isNull() ? QStringLiteral("<null>") : QLatin1Char('"') + *t + QLatin1Char('"'));
    out << QString::number(r.BAccount) << QString::number(r.StartDateTime.msecs())
        << QString::number(r.EndDateTime.msecs()) << QString::number(r.Duration)
        << QString::number(r.CallTypeItem.callType) << QString::number(r.CallTypeItem.BCount)
        << QString::number(r.jxhao) << QString::number(r.kahao) << QString::number(r.lnum);
    return out.join(u'|');
}

// The record the getters give one at a time, in the parser's order (no combined getter).
int parseOneByOne(const ThdgsBase &f, const QString &line, TvlFetchedHd &r)
{
    r = TvlFetchedHd();
    // A dropped line must leave a default record, not the fields read so far, because the
    // comparison looks at the record even when the result is -1.
    const auto drop = [&] {
        r = TvlFetchedHd();
        return -1;
    };
    if (f.GetCaller(line, r.CallerNum) != 0)
        return drop();
    // The result is ignored on purpose: a line without a readable trunk is still a record.
    f.GetTrunk(line, r.TrunkNum);
    // The record id can drop the line only if the format has one; otherwise the second test is
    // skipped.
    if (f.GetCalled(line, r.CalledNum) != 0 || (f.HasRecordId() && f.GetRecordId(line, r.RecordId) != 0))
        return drop();
    if (f.BContainZH)
        f.IsAccountRecord(line, r.BAccount);
    // The account is read only after the line has been flagged as an account record, so other
    // records keep a null account.
    if (r.BAccount)
        f.GetAccount(line, r.Account);
    // The tests short-circuit in the order start, end, duration, and any one of them failing drops
    // the line.
    if (f.GetStartTime(line, r.StartDateTime) != 0 || f.GetEndTime(line, r.EndDateTime) != 0
        || f.GetDuration(line, r.Duration) != 0)
        return drop();
    // Called for every record that got this far, with or without an account; the format decides
    // whether there is a prefix to remove.
    f.StripAccountPrefix(line, r.CalledNum);
    r.DurationText = DurationToHms(r.Duration);
    // Without a record id, or with one that matches no row, the default call type of the fresh
    // record stays. A match is copied, so later changes to the record do not touch the format's
    // table.
    if (const TCallTypeItem *row = f.HasRecordId() ? f.CallTypes.FindByCallTypeId(r.RecordId) : nullptr)
        r.CallTypeItem = *row;
    return 0;
}

// Realistic exchange lines with their faults: two-digit values, now and then a letter, a 12 AM or PM,
// blank or dashed numbers, a short line.
struct LineMaker {
    // All pieces of a line draw from this one generator, so adding or removing a draw anywhere
    // changes every line after it. A new LineMaker starts the sequence again.
    std::mt19937 r{20261215};
    QString digits(int n)
    {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(u'0' + char16_t(r() % 10));
        return s;
    }
    // One value in fifty is "1x", which keeps the width of two but is no number. v must be below
    // 100, because rightJustified does not shorten a longer text and the columns behind it would
    // shift.
    QString two(int v)
    {
        if (r() % 50 == 0)
            return QStringLiteral("1x");
        return QString::number(v).rightJustified(2, u'0');
    }
    // The last argument also truncates, so the result is exactly width characters and the
    // following columns stay in place.
    QString pad(const QString &s, int width) { return s.leftJustified(width, u' ', true); }
    // Dashes replace the first two digits, so the width remains n, as in "--37" for 4. n must be
    // at least 2.
    QString number(int n) { return r() % 20 == 0 ? QStringLiteral("--") + digits(n - 2) : digits(n); }
    // Gives 11 digits, or 12 characters with a dash inside, which the parser has to clean.
    QString called() { return r() % 3 == 0 ? QStringLiteral("0") + digits(10) : QStringLiteral("138-") + digits(8); }
    QString account() { return r() % 3 == 0 ? digits(6) : QString(); }
    // The mark is handed back separately because the line prints it after the minutes, not next to
    // the hour.
    QString hour12(QString &mark)
    {
        const int h = int(r() % 24);
        static const char *marks[] = {"AM", "PM", "am", "pm", "  ", "XM"};
        // One mark in six is taken from the last four entries, whatever the hour: lower case,
        // blank or invalid. It can thus contradict the hour drawn.
        mark = QLatin1String(h < 12 ? marks[r() % 6 == 0 ? 2 + r() % 4 : 0] : marks[r() % 6 == 0 ? 2 + r() % 4 : 1]);
        // Hours 0 and 12 are both printed as 12, and 13 as 01, so the mark alone tells midnight
        // from noon.
        return two(h % 12 == 0 ? 12 : h % 12);
    }
    // One line in forty loses its tail and may become empty. The line passed in must not be empty,
    // as its size is the divisor.
    QString cut(QString line) { return r() % 40 == 0 ? line.left(int(r() % line.size())) : line; }
};

using Layout = std::function<std::pair<std::unique_ptr<ThdgsBase>, std::function<QString(LineMaker &)>>()>;

// The owner keeps the object; the returned pointer is there to set fields that the base class does
// not have and is valid as long as the owner holds it.
ThdgsOfPos *posFormat(std::unique_ptr<ThdgsBase> &owner)
{
    auto *f = new ThdgsOfPos;
    owner.reset(f);
    // The clock stands half an hour into the first day of a month, so days and months missing from
    // a line are filled in right next to a month boundary.
    f->SetClock(fixedClock("2026-03-01 00:30:00"));
    TCallTypeItem out;
    out.strCallTypeId = QStringLiteral("9");
    out.callType = 2;
    f->CallTypes.Add(out);
    return f;
}

} // namespace

// QTest::addColumn and QFETCH need the type known to Qt's meta-type system. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Layout)

class TestHdLineParse : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the function with the _data suffix first and then runs the test of the same
    // name once for each row it added.
    void fixtures_data();
    void fixtures();
    void recordResetBeforeEveryLine();
    void orderAndDrops();
    void noFormat();
    void durationText_data();
    void durationText();
    void fetchedHdDefaultsAndCopies();
    void fixedText();
    void sameAsGettersOneByOne_data();
    void sameAsGettersOneByOne();

private:
    test::TestHome m_home;
};

void TestHdLineParse::fixtures_data()
{
    QTest::addColumn<QString>("folder");
    const QStringList cases = QDir(fixtureRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Guards against a wrong or empty data folder, which would otherwise leave the test without
    // the cases it is meant to run.
    QVERIFY(cases.size() >= 4);
    for (const QString &name : cases)
        QTest::newRow(qPrintable(name)) << QDir(fixtureRoot()).filePath(name);
}

// Runs one exchange from library to fixed-width text. The format is loaded from a temporary copy,
// so whatever loading does to its files leaves the fixtures as they are.
void TestHdLineParse::fixtures()
{
    QFETCH(QString, folder);
    QTemporaryDir work;
    QVERIFY(copyFolder(folder, work.path()));
    IniFile library(QDir(work.path()).filePath(QStringLiteral("hdgeshi")));
    const QString section = library.sections().value(0);
    QVERIFY(!section.isEmpty());
    // The style number in the library decides which format class is created, so both kinds of
    // exchange go through this same test.
    std::unique_ptr<ThdgsBase> format =
        CreateHdgs(library.readInteger(section, QStringLiteral("HdFieldExtractStyle"), 0));
    QVERIFY(format);
    // Must come before LoadFromIni, which is given the section name alone and so depends on the
    // folder set here.
    format->SetStorage(nullptr, work.path());
    QVERIFY2(format->LoadFromIni(section), qPrintable(format->LastError()));
    const QString clock = readLines(QDir(work.path()).filePath(QStringLiteral("clock.txt"))).value(0);
    format->SetClock(fixedClock(qPrintable(clock)));

    QStringList actual;
    // One record is reused for all lines on purpose; that is how leftovers from an earlier line
    // would show.
    TvlFetchedHd record;
    for (const QString &line : readLines(QDir(work.path()).filePath(QStringLiteral("lines.txt")))) {
        const bool parsed = ParseHdLine(format.get(), line, record) == 0;
        // A dropped line still adds an entry, which keeps actual and expected aligned by position.
        actual << (parsed ? record.ToFixedText() : QStringLiteral("-"));
        // The record parsed line after line holds exactly what a new one would, null texts included.
        TvlFetchedHd fresh;
        QCOMPARE(ParseHdLine(format.get(), line, fresh) == 0, parsed);
        QCOMPARE(fieldsOf(record), fieldsOf(fresh));
    }

    // This path points into the fixture folder, not the temporary copy, so regenerating changes
    // the stored files.
    const QString expectedPath = QDir(folder).filePath(QStringLiteral("expected.txt"));
    if (qEnvironmentVariableIntValue("WDORN_REGENERATE")) {
        // The file is closed at the end of this block, before it is read back below. A
        // regenerating run therefore compares the output with itself.
        QFile out(expectedPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((actual.join(u'\n') + u'\n').toUtf8());
    }
    const QStringList expected = readLines(expectedPath);
    // Has to precede the loop: it leaves the test on a mismatch, so at(i) cannot run past the end
    // of expected.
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
    // Differs from the default of true, so the check after the second line can tell a reset item
    // from one left over.
    incoming.BCount = false;
    f.CallTypes.Add(incoming);
    TvlFetchedHd record;
    // Fills every field that the second line must clear: 90 seconds, account 8888 and the call
    // type of id "I". The closing comma ends field 6.
    QCOMPARE(ParseHdLine(&f, QStringLiteral("801,114,2016-05-01 10:00:00,90,8888,I,"), record), 0);
    QCOMPARE(record.Duration, qint64(90));
    QCOMPARE(record.CallTypeItem.callType, 1);
    QVERIFY(record.BAccount);

    // The same format now reads an end time from field 3 and has neither start nor duration.
    f.qsDateTimeIndex = 0;
    f.zzDateTimeIndex = 3;
    f.durationIndex = 0;
    // Fields 4 to 6 are empty, so account and record id are read as blank, while the duration has
    // no index and must fall back to 0 instead of the earlier 90.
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
    // The first four characters of the called number are the account: 12340139123456 splits into
    // 1234 and 0139123456.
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
    // The format has no end columns, so the end is the start plus the duration: 10:15:30 and 65
    // seconds give 10:16:35.
    QCOMPARE(record.EndDateTime, at("2016-05-01 10:16:35"));
    QCOMPARE(record.Duration, qint64(65));
    QCOMPARE(record.DurationText, QStringLiteral("00:01:05"));

    // From here each call has one unreadable field. The previous fault is undone first, so every
    // -1 is due to the field named beside it.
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
    // Even without a format the record is cleared, so the caller number set above must be gone.
    QCOMPARE(ParseHdLine(nullptr, QStringLiteral("801"), record), -1);
    QCOMPARE(record.CallerNum, QString());
    // The plain base class has no layout to read by, so parsing with it must drop the line.
    ThdgsBase base;
    QCOMPARE(ParseHdLine(&base, QStringLiteral("801"), record), -1);
}

void TestHdLineParse::durationText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "00:00:00";
    QTest::newRow("3599") << qint64(3599) << "00:59:59";
    QTest::newRow("45296") << qint64(45296) << "12:34:56";
    QTest::newRow("86400") << qint64(86400) << "24:00:00";
    QTest::newRow("359999") << qint64(359999) << "99:59:59";
    // Hours are not wrapped into days and grow past two digits when needed: 360000 / 3600 is 100.
    QTest::newRow("360000") << qint64(360000) << "100:00:00";
    // The sign goes in front of the whole text and the parts are those of the absolute value, 61
    // seconds being 1 minute and 1 second.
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
    // Assigning a record to itself must not lose its texts.
    a.Assign(a);
    QCOMPARE(a.CallerNum, QStringLiteral("801"));
    TvlFetchedHd b;
    // The copy must be independent, nested call type included: changing b below may not show in a.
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
    // Nine fields of 15, 30, 10, 1, 15, 19, 19, 15 and 4 characters make 128, and a bar after each
    // adds 9.
    QCOMPARE(line.size(), 137);
    QCOMPARE(line,
             QStringLiteral("800123456789012|013912345678                  |          |0|               |"
                            "2016-05-01 10:15:30|2016-05-01 10:16:00|1234567890:00:0|0003|"));
    QCOMPARE(r.TrunkNum, QString());  // the record itself is not changed
    QCOMPARE(r.Account, QString());
}

void TestHdLineParse::sameAsGettersOneByOne_data()
{
    // A row holds a factory, not a format, because test data must be copyable and a unique_ptr is
    // not. The format is built when the row runs.
    QTest::addColumn<Layout>("layout");
    QTest::newRow("start with AM/PM, duration, account") << Layout([] {
        std::unique_ptr<ThdgsBase> owner;
        ThdgsOfPos *f = posFormat(owner);
        f->BContainZH = true;
        // These columns mirror the text put together by the line maker below, with widths 5, 3 and
        // 20 and a blank between them; a change to one needs the same change in the other.
        f->zjFrom = 1; f->zjTo = 5; f->trkFrom = 7; f->trkTo = 9; f->bjFrom = 11; f->bjTo = 30;
        f->qsNianFrom = 32; f->qsNianTo = 33; f->qsYueFrom = 35; f->qsYueTo = 36; f->qsRiFrom = 38; f->qsRiTo = 39;
        f->qsShiFrom = 41; f->qsShiTo = 42; f->qsFenFrom = 44; f->qsFenTo = 45; f->qsAmPmFrom = 46; f->qsAmPmTo = 47;
        f->thShiFrom = 49; f->thShiTo = 50; f->thFenFrom = 52; f->thFenTo = 53; f->thMiaoFrom = 55; f->thMiaoTo = 56;
        f->ZHOption.zhDirectByPos = true; f->ZHOption.zhFrom = 58; f->ZHOption.zhTo = 65;
        return std::make_pair(std::move(owner), std::function<QString(LineMaker &)>([](LineMaker &m) {
            QString mark;
            // Needs a statement of its own: hour12 also writes mark, and the operands of the long
            // sum below have no fixed order of evaluation.
            const QString hour = m.hour12(mark);
            // Days go up to 31 in any month, so impossible dates such as 31 February occur and
            // must be dropped by both ways of reading.
            return m.cut(m.pad(m.number(4), 5) + u' ' + m.pad(QStringLiteral("T") + m.two(int(m.r() % 16)), 3) + u' '
                         + m.pad(m.called(), 20) + u' ' + m.two(int(m.r() % 30)) + u'/' + m.two(1 + int(m.r() % 12)) + u'/'
                         + m.two(1 + int(m.r() % 31)) + u' ' + hour + u':' + m.two(int(m.r() % 60)) + mark + u' '
                         + m.two(int(m.r() % 3)) + u':' + m.two(int(m.r() % 60)) + u':' + m.two(int(m.r() % 60)) + u' '
                         + m.pad(m.account(), 8));
        }));
    });
    QTest::newRow("end only, seconds, no year") << Layout([] {
        std::unique_ptr<ThdgsBase> owner;
        ThdgsOfPos *f = posFormat(owner);
        // With the start switched off, the line gives just the end and the duration.
        f->BContainHDQSSJ = false;
        f->BContainHDZZSJ = true;
        f->zjFrom = 1; f->zjTo = 4; f->bjFrom = 6; f->bjTo = 20;
        // No year columns are set, so the year has to come from the fixed clock.
        f->zzYueFrom = 22; f->zzYueTo = 23; f->zzRiFrom = 24; f->zzRiTo = 25;
        f->zzShiFrom = 27; f->zzShiTo = 28; f->zzFenFrom = 29; f->zzFenTo = 30; f->zzMiaoFrom = 31; f->zzMiaoTo = 32;
        f->thMiaoFrom = 34; f->thMiaoTo = 38;
        f->bjLeftFilter = 1;
        return std::make_pair(std::move(owner), std::function<QString(LineMaker &)>([](LineMaker &m) {
            // The duration is a plain count of seconds below 4000, padded with zeros to five
            // characters, so 65 is printed as 00065.
            return m.cut(m.pad(m.number(4), 4) + u' ' + m.pad(m.called(), 15) + u' ' + m.two(1 + int(m.r() % 12))
                         + m.two(1 + int(m.r() % 31)) + u' ' + m.two(int(m.r() % 24)) + m.two(int(m.r() % 60))
                         + m.two(int(m.r() % 60)) + u' ' + QString::number(m.r() % 4000).rightJustified(5, u'0'));
        }));
    });
    QTest::newRow("start and end, account id in the number") << Layout([] {
        std::unique_ptr<ThdgsBase> owner;
        ThdgsOfPos *f = posFormat(owner);
        f->BContainZH = true;
        f->BContainHDZZSJ = true;
        f->zjFrom = 1; f->zjTo = 4; f->bjFrom = 6; f->bjTo = 25;
        // The lines print a day but neither month nor year, for the start as well as for the end.
        f->qsRiFrom = 27; f->qsRiTo = 28; f->qsShiFrom = 30; f->qsShiTo = 31; f->qsFenFrom = 32; f->qsFenTo = 33;
        f->zzRiFrom = 35; f->zzRiTo = 36; f->zzShiFrom = 38; f->zzShiTo = 39; f->zzFenFrom = 40; f->zzFenTo = 41;
        f->ZHOption.bjContainZhId = true;
        f->ZHOption.strZhInfoId = QStringLiteral("*<EXT>#");
        return std::make_pair(std::move(owner), std::function<QString(LineMaker &)>([](LineMaker &m) {
            // Drawn once because the same text serves as the caller and, in a third of the lines,
            // stands between "*" and "#" in front of the called number.
            const QString ext = m.number(4);
            const QString called = (m.r() % 3 == 0 ? QLatin1Char('*') + ext + QLatin1Char('#') : QString()) + m.called();
            // Kept for the end time, whose hour is the same or the next, 23 wrapping to 0. The two
            // days are drawn independently, so an end can lie before its start.
            const int h = int(m.r() % 24);
            return m.cut(ext + u' ' + m.pad(called, 20) + u' ' + m.two(1 + int(m.r() % 31)) + u' ' + m.two(h)
                         + m.two(int(m.r() % 60)) + u' ' + m.two(1 + int(m.r() % 31)) + u' '
                         + m.two((h + int(m.r() % 2)) % 24) + m.two(int(m.r() % 60)));
        }));
    });
    // An argument of 0 leaves that field out of the format. The lines print both times and the
    // duration in any case, so the three rows differ in what is read, not in what is printed.
    const auto separated = [](int end, int duration, int durationFmt) {
        // Captures by value, since the factory runs long after these parameters have gone.
        return Layout([=] {
            auto f = std::make_unique<ThdgsOfSep>();
            f->BContainZH = true;
            f->zjIndex = 1; f->bjIndex = 2; f->trkIndex = 3; f->qsDateTimeIndex = 4; f->zzDateTimeIndex = end;
            f->durationIndex = duration; f->durationFmtId = durationFmt; f->zhIndex = 7; f->infoIdIndex = 8;
            TCallTypeItem in;
            // Half of the lines carry "O", which has no row in the table and so keeps the default
            // call type.
            in.strCallTypeId = QStringLiteral("I");
            in.callType = 1;
            f->CallTypes.Add(in);
            return std::make_pair(std::unique_ptr<ThdgsBase>(std::move(f)), std::function<QString(LineMaker &)>([](LineMaker &m) {
                const auto stamp = [&]() -> QString {
                    // The first date separator varies and the second is a dash, so mixed forms
                    // such as 2026/05-01 occur.
                    return QStringLiteral("2026") + (m.r() % 2 ? u'-' : u'/') + m.two(1 + int(m.r() % 12)) + u'-'
                        + m.two(1 + int(m.r() % 31)) + u' ' + m.two(int(m.r() % 24)) + u':' + m.two(int(m.r() % 60)) + u':'
                        + m.two(int(m.r() % 60));
                };
                return m.cut(m.number(4) + u',' + m.called() + u",T" + m.two(int(m.r() % 99)) + u',' + stamp() + u',' + stamp()
                             + u',' + m.two(int(m.r() % 60)) + u':' + m.two(int(m.r() % 60)) + u',' + m.account() + u','
                             + (m.r() % 2 ? QStringLiteral("I") : QStringLiteral("O")) + u',');
            }));
        });
    };
    QTest::newRow("separated: start and duration") << separated(0, 6, 1);
    QTest::newRow("separated: start and end") << separated(5, 0, 0);
    QTest::newRow("separated: end and duration") << Layout([separated] {
        // The first call makes the layout, the second runs it, giving the format and its line
        // maker to adjust.
        auto made = separated(5, 6, 1)();
        // The pair holds a base pointer; the cast is valid because separated creates a ThdgsOfSep
        // every time. Index 0 removes the start, leaving end and duration.
        static_cast<ThdgsOfSep &>(*made.first).qsDateTimeIndex = 0;
        return made;
    });
}

void TestHdLineParse::sameAsGettersOneByOne()
{
    // The parser reads combined and in place; the getters one at a time must give the same record,
    // for thousands of lines parsed one after another into the same record.
    QFETCH(Layout, layout);
    const auto [format, makeLine] = layout();
    // Each row gets a new maker with the same seed, so the rows do not depend on one another or on
    // their order.
    LineMaker maker;
    TvlFetchedHd parsed;
    TvlFetchedHd expected;
    int records = 0;
    for (int i = 0; i < 3000; ++i) {
        const QString line = makeLine(maker);
        const int want = parseOneByOne(*format, line, expected);
        QCOMPARE(ParseHdLine(format.get(), line, parsed), want);
        // Compared for dropped lines as well, where both records must be back at their defaults.
        // fieldsOf also tells null from empty texts.
        QVERIFY2(fieldsOf(parsed) == fieldsOf(expected), qPrintable(line + u'\n' + fieldsOf(parsed) + u'\n' + fieldsOf(expected)));
        records += want == 0;
    }
    QVERIFY2(records > 500, qPrintable(QString::number(records)));  // most lines are records
}

QTEST_GUILESS_MAIN(TestHdLineParse)
#include "tst_hdlineparse.moc"
