// Getters of the separated-field record format.
#include "formats/vlhdgsclasses.h"
#include "formatstestenv.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::formatstest;

// Checks the getters of ThdgsOfSep, which address a field by its 1-based number, with 0 meaning
// that the format has no such field. getField() covers the splitting that the getters rest on,
// times() the way start, end and duration are derived from one another, and dateTimeText() the
// parser for a complete date and time. None of the rows depends on the current time.
class TestHdgsOfSep : public QObject {
    Q_OBJECT

private slots:
    void getField_data();
    void getField();
    void simpleGetters();
    void times_data();
    void times();
    void dateTimeText_data();
    void dateTimeText();
    void formatLists();
};

// A field exists only if a separator closes it. Text behind the last separator is therefore not a
// field: "a,b,c" has no third field, and "a,b,c," has "c".
void TestHdgsOfSep::getField_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("field");
    QTest::newRow("first") << "a,b,c" << "," << 1 << "a";
    QTest::newRow("second") << "a,b,c" << "," << 2 << "b";
    QTest::newRow("last without separator") << "a,b,c" << "," << 3 << "";
    QTest::newRow("last with separator") << "a,b,c," << "," << 3 << "c";
    QTest::newRow("beyond") << "a,b,c," << "," << 9 << "";
    QTest::newRow("index 0") << "a,b,c," << "," << 0 << "";
    QTest::newRow("negative") << "a,b,c," << "," << -2 << "";
    QTest::newRow("trimmed") << " a ,\t b \x01,c," << "," << 2 << "b";
    // The separator is matched as a whole, so the single semicolon stays inside "b;c".
    QTest::newRow("two-character separator") << "a;;b;c;;d" << ";;" << 2 << "b;c";
    QTest::newRow("single semicolon does not split") << "a;b;c;;" << ";;" << 1 << "a;b;c";
    // Separators are compared with case: the capital X is part of the field, and the field ends at
    // the small x.
    QTest::newRow("separator with case") << "aXbxc" << "x" << 1 << "aXb";
    // Lines longer than eight characters are searched eight at a time.
    const QString longLine = QStringLiteral("8001,013912345678,T01,2016-05-01 10:15:30,,a,b,c,d,e,O,");
    QTest::newRow("long: first") << longLine << "," << 1 << "8001";
    QTest::newRow("long: across blocks") << longLine << "," << 2 << "013912345678";
    QTest::newRow("long: inside a block") << longLine << "," << 4 << "2016-05-01 10:15:30";
    // Two separators next to each other enclose an empty field, and it still counts, so "a" is
    // field 6.
    QTest::newRow("long: empty field") << longLine << "," << 5 << "";
    QTest::newRow("long: several in one block") << longLine << "," << 9 << "d";
    QTest::newRow("long: last") << longLine << "," << 11 << "O";
    QTest::newRow("long: beyond") << longLine << "," << 12 << "";
    QTest::newRow("long: no separator at all") << "0123456789abcdefghij" << "," << 1 << "";
    // The separator has offset 8 counted from 0, so it is the first character of the second group
    // of eight.
    QTest::newRow("long: separator at 8") << "01234567,9abcdefghij," << "," << 2 << "9abcdefghij";
}

void TestHdgsOfSep::getField()
{
    QFETCH(QString, line);
    QFETCH(QString, separator);
    QFETCH(int, index);
    QFETCH(QString, field);
    QString out = QStringLiteral("stale");
    // The answer is 0 in every row: a number that is 0, negative or too large gives an empty field
    // and no error. The stale text shows that the output is cleared in those cases.
    QCOMPARE(ThdgsOfSep::GetField(line, index, out, separator), 0);
    QCOMPARE(out, field);
}

void TestHdgsOfSep::simpleGetters()
{
    ThdgsOfSep f;
    f.zjIndex = 1;
    f.bjIndex = 2;
    f.trkIndex = 3;
    f.zhIndex = 6;
    f.infoIdIndex = 7;
    const QString line = QStringLiteral("801,114,T01,2016-05-01 08:30:00,125,8888,A1,");
    QString text;
    QCOMPARE(f.GetCaller(line, text), 0);
    QCOMPARE(text, QStringLiteral("801"));
    QCOMPARE(f.GetCalled(line, text), 0);
    QCOMPARE(text, QStringLiteral("114"));
    QCOMPARE(f.GetTrunk(line, text), 0);
    QCOMPARE(text, QStringLiteral("T01"));
    QVERIFY(f.HasRecordId());
    QCOMPARE(f.GetRecordId(line, text), 0);
    QCOMPARE(text, QStringLiteral("A1"));
    // The account ignores BContainZH; an account record is one with a non-empty account.
    QCOMPARE(f.GetAccount(line, text), 0);
    QCOMPARE(text, QStringLiteral("8888"));
    bool account = false;
    QCOMPARE(f.IsAccountRecord(line, account), 0);
    QVERIFY(account);
    // Field 6 is empty here, so the same format answers that this line is no account record.
    QCOMPARE(f.IsAccountRecord(QStringLiteral("801,114,T01,x,1,,A1,"), account), 0);
    QVERIFY(!account);
    // This kind keeps the account in a field of its own, so there is no prefix to remove and the
    // number must stay as it is.
    QString called = QStringLiteral("0114");
    f.StripAccountPrefix(line, called);
    QCOMPARE(called, QStringLiteral("0114"));

    // A format without a called field is allowed and gives an empty number with answer 0. Without
    // a caller field the getter fails with -1, but it clears the text as well.
    f.bjIndex = 0;
    QCOMPARE(f.GetCalled(line, text), 0);
    QCOMPARE(text, QString());
    f.zjIndex = 0;
    text = QStringLiteral("stale");
    QCOMPARE(f.GetCaller(line, text), -1);
    QCOMPARE(text, QString());
    f.infoIdIndex = 0;
    QVERIFY(!f.HasRecordId());
}

// qs, zz and d are field numbers. Duration format 0 is plain seconds, 1 is minutes:seconds and 2
// is hours:minutes:seconds.
void TestHdgsOfSep::times_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("qs");
    QTest::addColumn<int>("zz");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("durationFmt");
    // "-1" the getter fails, "keep" it succeeds without writing, else the value.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("duration");

    const QString keep = QStringLiteral("keep");
    // The end is not printed and is derived: 08:30:00 plus 125 seconds is 08:32:05.
    QTest::newRow("duration in seconds") << "801,114,T01,2016-05-01 08:30:00,125," << 4 << 0 << 5 << 0
                                         << "2016-05-01 08:30:00" << "2016-05-01 08:32:05" << "125";
    // No separator follows 125, so field 5 is empty. The duration fails, and so does the end that
    // would be derived from it, while the start can still be read.
    QTest::newRow("duration field not addressable") << "801,114,T01,2016-05-01 08:30:00,125" << 4 << 0 << 5 << 0
                                                    << "2016-05-01 08:30:00" << "-1" << "-1";
    QTest::newRow("minutes:seconds") << "2016/05/01 08:30:00,02:05," << 1 << 0 << 2 << 1
                                     << "2016-05-01 08:30:00" << "2016-05-01 08:32:05" << "125";
    // 1 * 3600 + 2 * 60 + 5 = 3725.
    QTest::newRow("hours:minutes:seconds") << "2016-05-01 08:30:00,1:02:05," << 1 << 0 << 2 << 2
                                           << "2016-05-01 08:30:00" << "2016-05-01 09:32:05" << "3725";
    // The number of colons must fit the format exactly: none fails for format 1, and a single one
    // fails for format 2.
    QTest::newRow("seconds with format 1") << "2016-05-01 08:30:00,125," << 1 << 0 << 2 << 1
                                           << "2016-05-01 08:30:00" << "-1" << "-1";
    QTest::newRow("format 2 with one colon") << "2016-05-01 08:30:00,02:05," << 1 << 0 << 2 << 2
                                             << "2016-05-01 08:30:00" << "-1" << "-1";
    QTest::newRow("blank inside a part") << "2016-05-01 08:30:00,02: 05," << 1 << 0 << 2 << 1
                                         << "2016-05-01 08:30:00" << "-1" << "-1";
    // An unknown format number is treated as having no duration: the getters succeed and leave
    // their outputs alone.
    QTest::newRow("unknown duration format") << "2016-05-01 08:30:00,125," << 1 << 0 << 2 << 5
                                             << "2016-05-01 08:30:00" << keep << keep;
    QTest::newRow("both times, one second that floating point loses")
        << "2016-05-01 10:15:30,2016-05-01 10:16:00," << 1 << 2 << 0 << 0
        << "2016-05-01 10:15:30" << "2016-05-01 10:16:00" << "30";
    QTest::newRow("both times, 61 seconds") << "2016-05-01 09:00:00,2016-05-01 09:01:01," << 1 << 2 << 0 << 0
                                            << "2016-05-01 09:00:00" << "2016-05-01 09:01:01" << "61";
    QTest::newRow("both times, 125 seconds") << "2016-05-01 08:30:00,2016-05-01 08:32:05," << 1 << 2 << 0 << 0
                                             << "2016-05-01 08:30:00" << "2016-05-01 08:32:05" << "125";
    QTest::newRow("start from end and duration") << "2016-05-01 10:00:00,90," << 0 << 1 << 2 << 0
                                                 << "2016-05-01 09:58:30" << "2016-05-01 10:00:00" << "90";
    // A single time with no duration field is a valid format. What cannot be derived is left
    // unwritten with answer 0, whereas a format with no time at all, a few rows below, answers -1.
    QTest::newRow("end only, no duration") << "2016-05-01 10:00:00," << 0 << 1 << 0 << 0
                                           << keep << "2016-05-01 10:00:00" << keep;
    QTest::newRow("start only, no duration") << "2016-05-01 10:00:00," << 1 << 0 << 0 << 0
                                             << "2016-05-01 10:00:00" << keep << keep;
    QTest::newRow("no time at all") << "801," << 0 << 0 << 0 << 0 << "-1" << "-1" << "-1";
    // The duration has its own field and is still read as 90, but the end depends on the bad start
    // and fails with it.
    QTest::newRow("bad start date") << "2016-02-30 10:00:00,90," << 1 << 0 << 2 << 0 << "-1" << "-1" << "90";
}

void TestHdgsOfSep::times()
{
    QFETCH(QString, line);
    ThdgsOfSep f;
    f.zjIndex = 1;
    QFETCH(int, qs);
    f.qsDateTimeIndex = qs;
    QFETCH(int, zz);
    QFETCH(int, d);
    QFETCH(int, durationFmt);
    f.zzDateTimeIndex = zz;
    f.durationIndex = d;
    f.durationFmtId = durationFmt;
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, duration);

    const VlDateTime stale = at("2000-01-01 00:00:00");
    // QCOMPARE returns from the enclosing function on a mismatch, and here that is the lambda. The
    // remaining getters of the row are therefore still checked.
    auto check = [&](int rc, const QString &value, const QString &expected) {
        if (expected == QLatin1String("-1")) {
            QCOMPARE(rc, -1);
            QCOMPARE(value, QStringLiteral("stale"));
        } else if (expected == QLatin1String("keep")) {
            QCOMPARE(rc, 0);
            QCOMPARE(value, QStringLiteral("stale"));
        } else {
            QCOMPARE(rc, 0);
            QCOMPARE(value, expected);
        }
    };
    // The time set beforehand is turned into the word "stale", so check() can tell an untouched
    // output from a written one.
    auto text = [&](const VlDateTime &t) {
        return t == stale ? QStringLiteral("stale") : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    VlDateTime t = stale;
    int rc = f.GetStartTime(line, t);
    check(rc, text(t), start);
    t = stale;
    rc = f.GetEndTime(line, t);
    check(rc, text(t), end);
    // A marker no row expects, playing the same part as the stale time.
    qint64 seconds = -12345;
    rc = f.GetDuration(line, seconds);
    check(rc, seconds == -12345 ? QStringLiteral("stale") : QString::number(seconds), duration);
}

// The date needs year, month, day in that order, with the same "-" or "/" twice. Month, day and
// time parts may have one digit, and missing seconds or a missing time count as 0.
void TestHdgsOfSep::dateTimeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty = refused
    QTest::newRow("dashes") << "2016-05-01 08:30:00" << "2016-05-01 08:30:00";
    QTest::newRow("slashes") << "2016/05/01 08:30:00" << "2016-05-01 08:30:00";
    QTest::newRow("single digits") << "2016-5-1 8:3:7" << "2016-05-01 08:03:07";
    QTest::newRow("no seconds") << "2016-05-01 08:30" << "2016-05-01 08:30:00";
    QTest::newRow("date only") << "2016-05-01" << "2016-05-01 00:00:00";
    QTest::newRow("two-digit year") << "16-05-01 08:30:00" << "2016-05-01 08:30:00";
    // The leap-year rule is checked on both sides: 2016 has a 29 February, 2015 has none, and 2000
    // has one because it is divisible by 400.
    QTest::newRow("29 February, leap year") << "2016-02-29 23:59:59" << "2016-02-29 23:59:59";
    QTest::newRow("29 February, common year") << "2015-02-29 10:00:00" << "";
    QTest::newRow("29 February, 2000") << "2000-02-29 10:00:00" << "2000-02-29 10:00:00";
    // A year written with four zeros is refused, while "16" above is completed to 2016.
    QTest::newRow("year 0") << "0000-01-01 10:00:00" << "";
    QTest::newRow("31 April") << "2016-04-31 10:00:00" << "";
    QTest::newRow("mixed separators") << "2016-05/01 08:30:00" << "";
    QTest::newRow("30 February") << "2016-02-30 08:30:00" << "";
    QTest::newRow("hour 24") << "2016-05-01 24:00:00" << "";
    // The whole text has to be used up. One character too many refuses it, although the part
    // before it is a valid time.
    QTest::newRow("trailing text") << "2016-05-01 08:30:00x" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("day first") << "01-05-2016 08:30:00" << "";
    QTest::newRow("T between date and time") << "2016-05-01T08:30:00" << "";
    QTest::newRow("letter in the seconds") << "2016-05-01 08:30:0x" << "";
    QTest::newRow("minute 60") << "2016-05-01 08:60:00" << "";
    QTest::newRow("two blanks, one-digit hour") << "2016-05-01  8:30:00" << "2016-05-01 08:30:00";
    QTest::newRow("sign in the year") << "+016-05-01 08:30:00" << "";
    QTest::newRow("colon as date separator") << "2016:05:01 08:30:00" << "";
}

void TestHdgsOfSep::dateTimeText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The parser reports a refusal through an empty time and not through a return code.
    const VlDateTime t = ParseRecordDateTime(text);
    QCOMPARE(t.isEmpty() ? QString() : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), expected);
}

void TestHdgsOfSep::formatLists()
{
    QStringList dates;
    ThdgsOfSep::GetDateTimeFormats(&dates);
    QCOMPARE(dates, QStringList{QStringLiteral("年-月-日 时:分:秒")});
    // The list is not empty, which shows that the captions are appended and the entry already
    // there is kept. Their order follows the duration format numbers: seconds, minutes:seconds,
    // hours:minutes:seconds.
    QStringList durations{QStringLiteral("x")};
    ThdgsOfSep::GetDurationFormats(&durations);
    QCOMPARE(durations, (QStringList{QStringLiteral("x"), QStringLiteral("只含秒"), QStringLiteral("分:秒"),
                                     QStringLiteral("时:分:秒")}));
    // A null list has to be accepted without being written to.
    ThdgsOfSep::GetDurationFormats(nullptr);
}

QTEST_GUILESS_MAIN(TestHdgsOfSep)
#include "tst_hdgsofsep.moc"
