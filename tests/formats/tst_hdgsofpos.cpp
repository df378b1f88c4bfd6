// Getters of the fixed-column record format.
#include "formats/vlhdgsclasses.h"
#include "formatstestenv.h"

#include <QtTest>

using namespace wdorn;
using namespace wdorn::formatstest;

namespace {

// Time layout used by the time tables (1-based columns):
//   year 1-4, month 6-7, day 9-10, hour 12-13, minute 15-16, second 18-19, AM/PM 21-22.
// parts: which of them the format prints: Y M D h m s p; "X" sets only qsYueFrom.
void setStartColumns(ThdgsOfPos &f, const QString &parts)
{
    // Columns are 1-based and inclusive, so 1 to 4 takes four characters. A part missing from the
    // string keeps the pair a new format object has, and the tables use that to say "this format
    // does not print it". The letters are case-sensitive: M is the month, m the minute.
    if (parts.contains(u'Y')) { f.qsNianFrom = 1; f.qsNianTo = 4; }
    if (parts.contains(u'M')) { f.qsYueFrom = 6; f.qsYueTo = 7; }
    // A half-set pair: From is given but To is 0. GetStartTime() has to fail on it instead of
    // treating the month as not printed and taking it from the clock.
    if (parts.contains(u'X')) { f.qsYueFrom = 6; f.qsYueTo = 0; }
    if (parts.contains(u'D')) { f.qsRiFrom = 9; f.qsRiTo = 10; }
    if (parts.contains(u'h')) { f.qsShiFrom = 12; f.qsShiTo = 13; }
    if (parts.contains(u'm')) { f.qsFenFrom = 15; f.qsFenTo = 16; }
    if (parts.contains(u's')) { f.qsMiaoFrom = 18; f.qsMiaoTo = 19; }
    // The mark is two columns wide, so "P.M." arrives as "P." and is not taken for an afternoon
    // mark: the row with 11 15 30 P.M. keeps hour 11.
    if (parts.contains(u'p')) { f.qsAmPmFrom = 21; f.qsAmPmTo = 22; }
}

// End parts in the same layout shifted by 30 columns.
void setEndColumns(ThdgsOfPos &f, const QString &parts)
{
    // These columns fit only when the start text is padded to exactly 30 characters before the end
    // text follows, as the lambda in derivedTimes_data() does. There is no AM/PM part for the end
    // time here.
    if (parts.contains(u'Y')) { f.zzNianFrom = 31; f.zzNianTo = 34; }
    // Lower-case y gives a half-set end year. Unlike the half-set start month this is no error:
    // the printed year is ignored and the clock's year is used.
    if (parts.contains(u'y')) { f.zzNianFrom = 31; f.zzNianTo = 0; }
    if (parts.contains(u'M')) { f.zzYueFrom = 36; f.zzYueTo = 37; }
    if (parts.contains(u'D')) { f.zzRiFrom = 39; f.zzRiTo = 40; }
    if (parts.contains(u'h')) { f.zzShiFrom = 42; f.zzShiTo = 43; }
    if (parts.contains(u'm')) { f.zzFenFrom = 45; f.zzFenTo = 46; }
    if (parts.contains(u's')) { f.zzMiaoFrom = 48; f.zzMiaoTo = 49; }
}

QString timeText(const VlDateTime &t)
{
    // An empty time becomes "-", which equals no date in the tables, so a getter that answers 0
    // but hands back an empty time fails the comparison.
    return t.isEmpty() ? QStringLiteral("-") : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Checks the column cutter and the getters of ThdgsOfPos, and the answers of the plain ThdgsBase.
// Qt Test calls each X_data() first and then X() once for every row, and each row builds a new
// format object whose column pairs are set by hand, so rows cannot influence one another. Where a
// result depends on today, a fixed clock is put into the format before the getter is called.
class TestHdgsOfPos : public QObject {
    Q_OBJECT

private slots:
    void getColumns_data();
    void getColumns();
    void numberCleanUp_data();
    void numberCleanUp();
    void startTime_data();
    void startTime();
    void derivedTimes_data();
    void derivedTimes();
    void durationColumns_data();
    void durationColumns();
    void recordIdAndAccount_data();
    void recordIdAndAccount();
    void baseAnswersMinusOne();
};

// The rows separate a pair that is no valid range (-1) from a valid range the line is too short
// for (0 with an empty text). The first is a wrong setting, the second is an ordinary short line.
void TestHdgsOfPos::getColumns_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    // A pair is refused when From lies above To or when a bound is below 1. The expected text is
    // still empty, because GetColumns() clears its output even when it fails.
    QTest::newRow("to below from") << "abcdef" << 5 << 3 << -1 << "";
    QTest::newRow("from 0") << "abcdef" << 0 << 4 << -1 << "";
    QTest::newRow("from negative") << "abcdef" << -1 << 4 << -1 << "";
    QTest::newRow("to 0") << "abcdef" << 2 << 0 << -1 << "";
    QTest::newRow("one column") << "abcdef" << 3 << 3 << 0 << "c";
    QTest::newRow("beyond the end") << "abcdef" << 10 << 12 << 0 << "";
    // The range is cut at the end of the line: columns 5 and 6 give "ef", and 7 to 12 do not
    // exist.
    QTest::newRow("partly beyond") << "abcdef" << 5 << 12 << 0 << "ef";
    // Columns 3 to 10 hold blank, tab, blank, c, d, blank, \x01, blank. The control character has
    // to go as well as the white space, which QString::trimmed() alone would not do.
    QTest::newRow("trimmed") << "ab \t cd \x01 gh" << 3 << 10 << 0 << "cd";
    QTest::newRow("inner blank kept") << "  80 1  " << 1 << 8 << 0 << "80 1";
}

void TestHdgsOfPos::getColumns()
{
    QFETCH(QString, line);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, result);
    QFETCH(QString, text);
    // Starting from a non-empty value shows that the output is written in every row, also in those
    // that answer -1.
    QString out = QStringLiteral("stale");
    QCOMPARE(ThdgsOfPos::GetColumns(line, from, to, out), result);
    QCOMPARE(out, text);
}

// Dash, dot and F in either case each turn into one blank, and then the ends are trimmed. Runs of
// inner blanks are not joined: in "80F-1B.2\t4" the F and the dash leave two blanks, while B and
// the tab stay as they are.
void TestHdgsOfPos::numberCleanUp_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("dash and F") << " 80-1F " << "80 1";
    QTest::newRow("inner dash") << "123-45" << "123 45";
    QTest::newRow("trailing F") << "8001FF" << "8001";
    QTest::newRow("dots and f") << "0.10f" << "0 10";
    // A field of nothing but filler gives an empty number, and the getter still answers 0.
    QTest::newRow("only filler") << "----" << "";
    // Eight characters and more go through the wide path, with an overlapping tail.
    QTest::newRow("long, all fillers inside") << "12-34.5f67" << "12 34 5 67";
    QTest::newRow("nine characters") << "0571-8888" << "0571 8888";
    QTest::newRow("other letters and a tab stay") << "80F-1B.2\t4" << "80  1B 2\t4";
    QTest::newRow("eight digits") << "F12345678" << "12345678";
}

void TestHdgsOfPos::numberCleanUp()
{
    QFETCH(QString, field);
    QFETCH(QString, cleaned);
    ThdgsOfPos f;
    // Caller and trunk read the same columns 1-10 and the called number reads 11-20. One line thus
    // shows that the first two treat identical text differently.
    f.zjFrom = 1;
    f.zjTo = 10;
    f.bjFrom = 11;
    f.bjTo = 20;
    f.trkFrom = 1;
    f.trkTo = 10;
    // leftJustified() pads but does not cut, so a field of more than ten characters would push the
    // second copy out of columns 11-20. The rows stay within ten.
    const QString line = field.leftJustified(10) + field.leftJustified(10);
    QString caller, called, trunk;
    QCOMPARE(f.GetCaller(line, caller), 0);
    QCOMPARE(f.GetCalled(line, called), 0);
    QCOMPARE(f.GetTrunk(line, trunk), 0);
    QCOMPARE(caller, cleaned);
    QCOMPARE(called, cleaned);
    QCOMPARE(trunk, field.trimmed());  // the trunk is not cleaned
}

// Parts the format does not print come from the clock. If the time built that way lies well ahead
// of the clock, it moves back by one unit of the largest missing kind (a year, a month or a day),
// because a record describes a call that has already taken place.
void TestHdgsOfPos::startTime_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("parts");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("expected");  // "-" = the getter fails

    const QString clock = QStringLiteral("2016-05-02 08:00:07");
    QTest::newRow("all printed") << "2016 05 01 10 15 30" << "YMDhms" << clock << "2016-05-01 10:15:30";
    // 2000 is added to years from 0 to 98: 16 gives 2016, 98 gives 2098 and 0 gives 2000. 99 is
    // outside that range and stays the year 0099. The four rows here fix both ends of the range.
    QTest::newRow("two-digit year") << "  16 05 01 10 15 30" << "YMDhms" << clock << "2016-05-01 10:15:30";
    QTest::newRow("year 98") << "  98 05 01 10 15 30" << "YMDhms" << clock << "2098-05-01 10:15:30";
    QTest::newRow("year 0") << "   0 05 01 10 15 30" << "YMDhms" << clock << "2000-05-01 10:15:30";
    QTest::newRow("year 99 stays") << "  99 05 01 10 15 30" << "YMDhms" << clock << "0099-05-01 10:15:30";
    // The mark is compared without case, and 11 + 12 gives 23. Hour 12 is the exception in both
    // halves of the day: 12 PM stays 12 and 12 AM becomes 0.
    QTest::newRow("11 pm lower case") << "2016 05 01 11 15 30 pm" << "YMDhmsp" << clock << "2016-05-01 23:15:30";
    QTest::newRow("12 PM is noon") << "2016 05 01 12 15 30 PM" << "YMDhmsp" << clock << "2016-05-01 12:15:30";
    QTest::newRow("12 AM is midnight") << "2016 05 01 12 15 30 AM" << "YMDhmsp" << clock << "2016-05-01 00:15:30";
    QTest::newRow("11 AM unchanged") << "2016 05 01 11 15 30 AM" << "YMDhmsp" << clock << "2016-05-01 11:15:30";
    QTest::newRow("P.M. unchanged") << "2016 05 01 11 15 30 P.M." << "YMDhmsp" << clock << "2016-05-01 11:15:30";
    QTest::newRow("month pair with one 0") << "2016 05 01 10 15 30" << "YXDhms" << clock << "-";
    QTest::newRow("month 13") << "2016 13 01 10 15 30" << "YMDhms" << clock << "-";
    QTest::newRow("30 February") << "2016 02 30 10 15 30" << "YMDhms" << clock << "-";
    // Hour 24 is refused and not carried over into midnight of the next day.
    QTest::newRow("hour 24") << "2016 05 01 24 00 00" << "YMDhms" << clock << "-";
    QTest::newRow("not a number") << "2016 05 01 1a 15 30" << "YMDhms" << clock << "-";
    // Columns 15-16 are blank. A part the format claims to print must hold a number, so the empty
    // field is a failure and not minute 0.
    QTest::newRow("empty minute field") << "2016 05 01 10    30" << "YMDhms" << clock << "-";
    QTest::newRow("year from the clock") << "     05 01 10 15 30" << "MDhms" << clock << "2016-05-01 10:15:30";
    // The clock's year would give 2017-12-31, almost a year ahead of the clock, so the year goes
    // back by one.
    QTest::newRow("31 Dec read after midnight") << "     12 31 23 59 50" << "MDhms"
                                                << "2017-01-01 00:05:00" << "2016-12-31 23:59:50";
    // 2016-01-01 already lies behind the clock. Years are only moved back, so the record is not
    // put into 2017 although the clock is 70 seconds short of it.
    QTest::newRow("1 Jan read on 31 Dec keeps the year") << "     01 01 00 00 10" << "MDhms"
                                                         << "2016-12-31 23:59:00" << "2016-01-01 00:00:10";
    // 08:15 is about 15 minutes ahead of the clock's 08:00:07 and still keeps the day, while 10:15
    // in the next row, more than two hours ahead, goes to the day before. The allowed lead lies
    // somewhere between the two. Seconds that are not printed count as 0 here, not as the clock's
    // 07.
    QTest::newRow("date from the clock, no seconds printed") << "           08 15" << "hm" << clock
                                                             << "2016-05-02 08:15:00";
    QTest::newRow("time only, hours ahead of the clock: the day before") << "           10 15" << "hm" << clock
                                                                         << "2016-05-01 10:15:00";
    QTest::newRow("time only read after midnight") << "           23 58" << "hm" << "2016-05-02 00:05:00"
                                                   << "2016-05-01 23:58:00";
    // With no time part at all, the whole time of day comes from the clock, its seconds included.
    QTest::newRow("no time printed takes the clock's time") << "2016 05 01" << "YMD" << clock
                                                            << "2016-05-01 08:00:07";
    // June has no 31st, so the day can only belong to the month before.
    QTest::newRow("day 31 read on 1 June") << "        31 23 59 00" << "Dhms" << "2016-06-01 00:02:00"
                                           << "2016-05-31 23:59:00";
    // 20 May would be five days ahead of the clock, so the month goes back to April.
    QTest::newRow("day 20 read on 15 May") << "        20 10 00 00" << "Dhms" << "2016-05-15 09:00:00"
                                           << "2016-04-20 10:00:00";
    // Going back from January must also lower the year: month 1 of 2017 becomes month 12 of 2016.
    QTest::newRow("day 31 read on 1 January") << "        31 23 59 00" << "Dhms" << "2017-01-01 00:02:00"
                                              << "2016-12-31 23:59:00";
}

void TestHdgsOfPos::startTime()
{
    QFETCH(QString, line);
    QFETCH(QString, parts);
    QFETCH(QString, clock);
    QFETCH(QString, expected);
    ThdgsOfPos f;
    // The clock has to be set before the getter runs. With the real time, the rows that leave out
    // the year, month or day would give another result each day.
    f.SetClock(fixedClock(qPrintable(clock)));
    setStartColumns(f, parts);
    // A time that no row expects, so that the failing rows can show the output was left alone.
    const VlDateTime stale = at("2000-01-01 00:00:00");
    VlDateTime start = stale;
    const int rc = f.GetStartTime(line, start);
    if (expected == QLatin1String("-")) {
        QCOMPARE(rc, -1);
        QCOMPARE(start, stale);  // not written on failure
    } else {
        QCOMPARE(rc, 0);
        QCOMPARE(timeText(start), expected);
    }
}

// qs and zz say which of the two times the line prints. Any two of start, end and duration give
// the third: duration = end - start, end = start + duration, start = end - duration.
void TestHdgsOfPos::derivedTimes_data()
{
    QTest::addColumn<bool>("qs");
    QTest::addColumn<bool>("zz");
    QTest::addColumn<QString>("startParts");
    QTest::addColumn<QString>("endParts");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expStart");
    QTest::addColumn<QString>("expEnd");
    QTest::addColumn<qint64>("expDuration");

    // Duration columns: hours 51-52, minutes 54-55, seconds 57-58.
    auto line = [](const char *startText, const char *endText, const char *duration) -> QString {
        // Padding to 30 and then to 20 puts the duration text at column 51. A longer start or end
        // text would not be cut and would shift everything behind it.
        return QString::fromLatin1(startText).leftJustified(30) + QString::fromLatin1(endText).leftJustified(20)
            + QString::fromLatin1(duration);
    };
    // The exact difference is 30. Subtracting times held as floating-point numbers and cutting off
    // the fraction can give 29.
    QTest::newRow("one second that floating point loses")
        << true << true << "YMDhms" << "YMDhms" << line("2016 05 01 10 15 30", "2016 05 01 10 16 00", "")
        << "2016-05-01 10:15:30" << "2016-05-01 10:16:00" << qint64(30);
    QTest::newRow("61 seconds") << true << true << "YMDhms" << "YMDhms"
                                << line("2016 05 01 09 00 00", "2016 05 01 09 01 01", "")
                                << "2016-05-01 09:00:00" << "2016-05-01 09:01:01" << qint64(61);
    // 00 01 30 is 90 seconds, and 10:00:00 less 90 seconds is 09:58:30.
    QTest::newRow("start from end and duration")
        << false << true << "" << "YMDhms" << line("", "2016 05 01 10 00 00", "00 01 30")
        << "2016-05-01 09:58:30" << "2016-05-01 10:00:00" << qint64(90);
    // 01 00 45 is 3645 seconds. Added to 23:59:30 it passes midnight, so the end falls on the next
    // day at 01:00:15.
    QTest::newRow("end from start and duration")
        << true << false << "YMDhms" << "" << line("2016 05 01 23 59 30", "", "01 00 45")
        << "2016-05-01 23:59:30" << "2016-05-02 01:00:15" << qint64(3645);
    // The clock stands at 08:00:07 on 2 May. 23:59:50 would be far ahead of it and goes to 1 May,
    // 00:00:30 stays on 2 May, and the difference is 40 seconds.
    QTest::newRow("times only across midnight")
        << true << true << "hms" << "hms" << line("           23 59 50", "           00 00 30", "")
        << "2016-05-01 23:59:50" << "2016-05-02 00:00:30" << qint64(40);
    QTest::newRow("end year with one column takes the clock's year")
        << true << true << "YMDhms" << "yMDhms" << line("2016 05 01 10 15 30", "1999 05 01 10 20 30", "")
        << "2016-05-01 10:15:30" << "2016-05-01 10:20:30" << qint64(300);
}

void TestHdgsOfPos::derivedTimes()
{
    QFETCH(bool, qs);
    QFETCH(bool, zz);
    QFETCH(QString, startParts);
    QFETCH(QString, endParts);
    QFETCH(QString, line);
    ThdgsOfPos f;
    f.SetClock(fixedClock("2016-05-02 08:00:07"));
    f.BContainHDQSSJ = qs;
    f.BContainHDZZSJ = zz;
    setStartColumns(f, startParts);
    setEndColumns(f, endParts);
    // The duration columns are set for every row, but rows with both times leave them blank. They
    // still expect a duration, so with both flags set it must come from the difference and not
    // from these columns.
    f.thShiFrom = 51;
    f.thShiTo = 52;
    f.thFenFrom = 54;
    f.thFenTo = 55;
    f.thMiaoFrom = 57;
    f.thMiaoTo = 58;
    VlDateTime start, end;
    // No row expects -99, so a getter that answers 0 without writing is noticed.
    qint64 duration = -99;
    QCOMPARE(f.GetStartTime(line, start), 0);
    QCOMPARE(f.GetEndTime(line, end), 0);
    QCOMPARE(f.GetDuration(line, duration), 0);
    QFETCH(QString, expStart);
    QCOMPARE(timeText(start), expStart);
    QFETCH(QString, expEnd);
    QCOMPARE(timeText(end), expEnd);
    QFETCH(qint64, expDuration);
    QCOMPARE(duration, expDuration);
}

// A pair of two zeros means the part is not printed and counts as 0, while a pair with just one
// zero is a wrong setting and fails.
void TestHdgsOfPos::durationColumns_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<int>>("cols");  // hour, minute, second pairs
    QTest::addColumn<int>("multiply");
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("expDuration");
    // The seconds field counts units of six seconds: 10 * 6 = 60.
    QTest::newRow("seconds in units of six") << "10" << QList<int>{0, 0, 0, 0, 1, 2} << 6 << 0 << qint64(60);
    // 1 * 3600 + 2 * 60 + 3 = 3723.
    QTest::newRow("h m s") << "01 02 03" << QList<int>{1, 2, 4, 5, 7, 8} << 1 << 0 << qint64(3723);
    QTest::newRow("hour pair with one 0") << "01 02 03" << QList<int>{1, 0, 4, 5, 7, 8} << 1 << -1 << qint64(0);
    QTest::newRow("not a number") << "01 0x 03" << QList<int>{1, 2, 4, 5, 7, 8} << 1 << -1 << qint64(0);
    // 99999 * 3600 = 359996400 seconds has to come back correct to the last digit.
    QTest::newRow("large hours stay exact") << "99999 00 00" << QList<int>{1, 5, 7, 8, 10, 11} << 1 << 0
                                            << qint64(99999) * 3600;
}

void TestHdgsOfPos::durationColumns()
{
    QFETCH(QString, line);
    QFETCH(QList<int>, cols);
    QFETCH(int, multiply);
    QFETCH(int, result);
    // No time columns are set, so the duration has to come from its own columns alone.
    ThdgsOfPos f;
    f.thShiFrom = cols[0];
    f.thShiTo = cols[1];
    f.thFenFrom = cols[2];
    f.thFenTo = cols[3];
    f.thMiaoFrom = cols[4];
    f.thMiaoTo = cols[5];
    f.thMiaoMultiply = multiply;
    qint64 duration = 0;
    QCOMPARE(f.GetDuration(line, duration), result);
    QFETCH(qint64, expDuration);
    QCOMPARE(duration, expDuration);
}

void TestHdgsOfPos::recordIdAndAccount_data()
{
    // Layout: caller 1-4, called 6-25, account columns 27-30, account id columns 32-33.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("expHasRecordId");
    QTest::addColumn<QString>("expRecordId");
    QTest::addColumn<bool>("expIsAccount");
    QTest::addColumn<QString>("expAccount");
    QTest::addColumn<QString>("expStripped");

    // With a half-set pair HasRecordId() answers false, yet GetRecordId() still succeeds and gives
    // an empty id.
    QTest::newRow("one id column only") << "801  018765" << "infoId=3,0" << false << "" << false << "" << "018765";
    // The first two characters of the called number are the id, and GetCalled() already leaves
    // them out: "018765" splits into "01" and "8765". With id columns, as in the next row, the
    // called number stays whole even though the columns overlap it.
    QTest::newRow("id in the called number") << "801  018765" << "bjLeftFilter=2" << true << "01" << false << ""
                                              << "8765";
    QTest::newRow("id columns") << "801  018765" << "infoId=6,7" << true << "01" << false << "" << "018765";
    // The first four characters of the called number are the account. GetCalled() keeps them, and
    // StripAccountPrefix() takes them off afterwards.
    QTest::newRow("account in front of the called number")
        << "801  123401391234" << "zh;zhInBjLeft=4" << false << "" << true << "1234" << "01391234";
    QTest::newRow("account columns") << "801  01391234             5678" << "zh;zhCols" << false << ""
                                     << true << "5678" << "01391234";
    QTest::newRow("account columns empty") << "801  01391234" << "zh;zhCols" << false << "" << false << ""
                                           << "01391234";
    // <EXT> stands for the line's own caller, so for caller 801 the text looked for is "*801#". It
    // marks the record as an account record and is stripped, but gives no account number. The next
    // row has "*802#" for the same caller and does not match.
    QTest::newRow("id text with <ext> in the called number")
        << "801  *801#01391234" << "zh;noDirect;bjContainZhId;id=*<EXT>#" << false << "" << true << ""
        << "01391234";
    QTest::newRow("id text not in the called number")
        << "801  *802#01391234" << "zh;noDirect;bjContainZhId;id=*<EXT>#" << false << "" << false << ""
        << "*802#01391234";
    QTest::newRow("empty id and no id columns: every line") << "801  01391234" << "zh;noDirect" << false << ""
                                                            << true << "" << "01391234";
    // 13 characters and 18 blanks put "ZH" at columns 32-33, the account id columns.
    QTest::newRow("id field equals without case") << "801  01391234" + QString(18, u' ') + "ZH"
                                                  << "zh;noDirect;idCols;id=zh" << false << "" << true << ""
                                                  << "01391234";
    QTest::newRow("no accounts without BContainZH") << "801  01391234             5678" << "zhCols" << false
                                                    << "" << false << "" << "01391234";
}

void TestHdgsOfPos::recordIdAndAccount()
{
    QFETCH(QString, line);
    QFETCH(QString, setup);
    ThdgsOfPos f;
    f.zjFrom = 1;
    f.zjTo = 4;
    f.bjFrom = 6;
    f.bjTo = 25;
    // true looks for the account by position, in its columns or in front of the called number. The
    // item "noDirect" switches to recognising account records by the id text.
    f.ZHOption.zhDirectByPos = true;
    for (const QString &item : setup.split(u';')) {
        // Everything behind the first "=" is the value. Items without one give an empty string,
        // which their branches do not use.
        const QString value = item.section(u'=', 1);
        if (item.startsWith(u"infoId=")) {
            f.infoIdFrom = value.section(u',', 0, 0).toInt();
            f.infoIdTo = value.section(u',', 1, 1).toInt();
        }
        // Compared whole, since "zhCols" and "zhInBjLeft=" begin with the same letters.
        if (item == u"zh") f.BContainZH = true;
        if (item.startsWith(u"bjLeftFilter=")) f.bjLeftFilter = value.toInt();
        if (item.startsWith(u"zhInBjLeft=")) f.ZHOption.zhInBjLeft = value.toInt();
        if (item == u"zhCols") { f.ZHOption.zhFrom = 27; f.ZHOption.zhTo = 30; }
        if (item == u"noDirect") f.ZHOption.zhDirectByPos = false;
        if (item == u"bjContainZhId") f.ZHOption.bjContainZhId = true;
        if (item == u"idCols") { f.ZHOption.zhInfoIdFrom = 32; f.ZHOption.zhInfoIdTo = 33; }
        if (item.startsWith(u"id=")) f.ZHOption.strZhInfoId = value;
    }
    QFETCH(bool, expHasRecordId);
    QCOMPARE(f.HasRecordId(), expHasRecordId);
    // The outputs start with wrong values because the getters answer 0 also when there is no id or
    // account. They then have to write an empty text or false.
    QString recordId = QStringLiteral("stale");
    QCOMPARE(f.GetRecordId(line, recordId), 0);
    QFETCH(QString, expRecordId);
    QCOMPARE(recordId, expRecordId);
    bool isAccount = true;
    QCOMPARE(f.IsAccountRecord(line, isAccount), 0);
    QFETCH(bool, expIsAccount);
    QCOMPARE(isAccount, expIsAccount);
    QString account = QStringLiteral("stale");
    QCOMPARE(f.GetAccount(line, account), 0);
    QFETCH(QString, expAccount);
    QCOMPARE(account, expAccount);
    QString called;
    QCOMPARE(f.GetCalled(line, called), 0);
    // Works in place on the number GetCalled() has delivered, so it must come after it. It takes
    // the line too: with <EXT> the prefix depends on the caller printed there.
    f.StripAccountPrefix(line, called);
    QFETCH(QString, expStripped);
    QCOMPARE(called, expStripped);
}

void TestHdgsOfPos::baseAnswersMinusOne()
{
    ThdgsBase base;
    const QString line = QStringLiteral("801 0139");
    // Each output gets a known value first. The getters of the base class answer -1, and the text,
    // time and duration must still be the same after all the calls.
    QString text = QStringLiteral("x");
    bool flag = true;
    VlDateTime t = at("2016-05-01 10:00:00");
    qint64 d = 7;
    QVERIFY(!base.HasRecordId());
    QCOMPARE(base.GetRecordId(line, text), -1);
    QCOMPARE(base.GetCaller(line, text), -1);
    QCOMPARE(base.GetTrunk(line, text), -1);
    QCOMPARE(base.GetCalled(line, text), -1);
    QCOMPARE(base.GetAccount(line, text), -1);
    QCOMPARE(base.IsAccountRecord(line, flag), -1);
    QCOMPARE(base.GetStartTime(line, t), -1);
    QCOMPARE(base.GetEndTime(line, t), -1);
    QCOMPARE(base.GetDuration(line, d), -1);
    QCOMPARE(text, QStringLiteral("x"));
    QCOMPARE(t, at("2016-05-01 10:00:00"));
    QCOMPARE(d, qint64(7));
    QString called = QStringLiteral("0139");
    base.StripAccountPrefix(line, called);
    QCOMPARE(called, QStringLiteral("0139"));

    ThdgsOfPos noTimes;
    // With the start flag off and the end flag off by default, the line prints neither time. There
    // is nothing to derive the other one from, so both getters fail.
    noTimes.BContainHDQSSJ = false;
    QCOMPARE(noTimes.GetStartTime(line, t), -1);
    QCOMPARE(noTimes.GetEndTime(line, t), -1);
}

// Creates a QCoreApplication, so no display is needed. The .moc include must follow because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestHdgsOfPos)
#include "tst_hdgsofpos.moc"
