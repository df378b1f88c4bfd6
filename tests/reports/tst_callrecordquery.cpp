// Query and statistics statements on both dialects over a day of calls of every kind: each query
// criterion copies exactly the expected records, statistics and group statistics give the expected
// totals per extension and kind, the free directions and the record manager's deletes.
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/backgroundrun.h"
#include "db/dmconnect.h"
#include "db/resultsfile.h"
#include "db/sqldialect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"
#include "reports/callfixture.h"
#include "reports/callrecordquery.h"
#include "reports/huadanguanli.h"
#include "reports/mianfeijuxiang.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>
#include <QtTest>

using namespace wdorn;
using reporttest::loadCallFixture;
using reporttest::setFreePrefixes;

namespace {

// The two tables run in parallel: position 0 is "like" with "包含", position 6 is ">=" with "大于或等于".
// condition() reads both with one position, so an entry added or moved in one table must be added
// or moved in the other.
const char *const kSymbolSql[] = {"like", "=", "<>", "<", "<=", ">", ">="};
const char16_t *const kSymbolCaption[] = {u"包含", u"等于", u"不等于", u"小于", u"小于或等于", u"大于", u"大于或等于"};

// symbol: the position in the compare list ("包含" first); the condition carries the symbol's id.
TQueryCondition condition(const QString &field, const QString &caption, int symbol, const QString &value, bool all)
{
    TQueryCondition c;
    c.field = field;
    c.fieldCaption = caption;
    c.hasSymbol = true;
    // Ids and list positions differ only in the first two entries: "包含" at position 0 carries id
    // 1, "等于" at position 1 carries id 0. From 2 on they agree, so ">" at position 5 has id 5.
    c.symbolId = symbol == 0 ? 1 : symbol == 1 ? 0 : symbol;
    c.symbolSql = QLatin1String(kSymbolSql[symbol]);
    c.symbolCaption = QString::fromUtf16(kSymbolCaption[symbol]);
    c.value = value;
    c.allEntry = all;
    return c;
}

// An empty text stands for "no duration criterion" and returns the default condition; any other
// text becomes "at least this long". The text must be HH:mm:ss, as in "00:03:00", because the time
// is parsed with that exact format.
TDurationCondition duration(const QString &hms)
{
    TDurationCondition d;
    if (hms.isEmpty())
        return d;
    // Both flags are needed. A condition that is on but has no symbol is answered with
    // NoDurationSymbol, which queryRefusals checks.
    d.on = d.hasSymbol = true;
    d.symbolSql = QStringLiteral(">=");
    d.symbolCaption = QStringLiteral("大于或等于");
    d.time = QTime::fromString(hms, QStringLiteral("HH:mm:ss"));
    return d;
}

// Reduces each copied record to "caller>called", such as "8001>80012345", so that a whole result
// table can be compared as a list of texts. A record without a called number gives "8003>".
// Repeated records stay repeated in the list, so a row copied twice is noticed.
QStringList resultKeys(const QString &table)
{
    QStringList keys;
    // A table name cannot be a bound parameter, so it is put into the statement text. callNum
    // breaks ties between calls that start at the same time.
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select PhoneNum, callNum from %1 order by startDateTime, callNum").arg(table));
    while (q.next())
        keys << q.value(0).toString() + u'>' + q.value(1).toString();
    return keys;
}

// One row of a statistics table. The members stand in the order of the columns that statRows()
// selects, because the rows are built by position: gj, gn, bd, ip and pt take gjCS, gnCS, bdCS,
// ipCS and ptCS.
struct StatRow {
    QString phone, user, dept;
    int gj, gn, bd, ip, pt;
    double sum;
};

// Reads the table that DoHuaFeiTongJi or DoFenZuTongJi left in the option's TmpTableName. Ordering
// by number makes the text from statText() the same on both databases, whatever order the rows
// were written in.
QList<StatRow> statRows(const QString &table)
{
    QList<StatRow> rows;
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select PhoneNum, UserName, Dept, gjCS, gnCS, bdCS, ipCS, ptCS, sumMoney "
                                                    "from %1 order by PhoneNum").arg(table));
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                     q.value(4).toInt(), q.value(5).toInt(), q.value(6).toInt(), q.value(7).toInt(),
                     q.value(8).toDouble()});
    return rows;
}

// Turns the rows into one line of text, so that a failed comparison shows every figure at once. A
// row reads "8001 张三 财务部 1/1/0/0/3 31.80", and rows are joined with "; ". An empty department
// leaves two spaces in a row, as the expected text for 8004 has. Money is written with two
// decimals, which hides the rounding noise of summed doubles.
QString statText(const QList<StatRow> &rows)
{
    QStringList out;
    for (const StatRow &r : rows)
        out << QStringLiteral("%1 %2 %3 %4/%5/%6/%7/%8 %9")
                   .arg(r.phone, r.user, r.dept)
                   .arg(r.gj).arg(r.gn).arg(r.bd).arg(r.ip).arg(r.pt)
                   .arg(r.sum, 0, 'f', 2);
    return out.join(QStringLiteral("; "));
}

// Sets the period to the whole of 2024-03-15, up to 23:59:59, through the two output arguments.
// The tests call it before they build a filter, since the filter is made from the option.
void setDay(TDHCXOption &o)
{
    DateSpanPeriod(QDate(2024, 3, 15), QDate(2024, 3, 15), o.time1, o.time2);
}

} // namespace

// Each test opens a database of its own for its data row, fills it, sets up an option object, runs
// the statement under test and reads back the temporary table named in that option. Most tests run
// once per dialect with the same expected values, which is how the two dialects are held to the
// same results; resultsFileGoneDuringCopy works on SQLite alone.
class tst_CallRecordQuery : public QObject {
    Q_OBJECT
private slots:
    // Qt writes this warning when a database connection is used from a thread other than the one
    // that opened it. Turning it into a failure catches such use even where the query happens to
    // give the right rows.
    void initTestCase() { QTest::failOnWarning(QRegularExpression(QStringLiteral("QSqlDatabasePrivate::database"))); }
    void queryCriteria_data();
    void queryCriteria();
    void containsSameOnBothDatabases_data();
    void containsSameOnBothDatabases();
    void queryRefusals_data() { test::addDialectRows(); }
    void queryRefusals();
    void sumByKeyAndOptions_data() { test::addDialectRows(); }
    void sumByKeyAndOptions();
    void chargeStatistics_data();
    void chargeStatistics();
    void emptyNumberOnBothPaths_data();
    void emptyNumberOnBothPaths();
    void querySlices_data() { test::addDialectRows(); }
    void querySlices();
    void groupStatistics_data() { test::addDialectRows(); }
    void groupStatistics();
    void recordManager_data() { test::addDialectRows(); }
    void recordManager();
    void resultsFileGoneDuringCopy_data();
    void resultsFileGoneDuringCopy();
};

// Crosses every case with every dialect. The expected records are a comma-separated list whose
// order does not matter, as queryCriteria() sorts both sides. An empty description means that the
// text is not compared for that row.
void tst_CallRecordQuery::queryCriteria_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("symbol");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("dur");
    QTest::addColumn<QStringList>("free");
    QTest::addColumn<int>("kinds");   // bit mask of the kinds that take part
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("description");
    // The records of the five kinds in mask 0x1F when nothing is filtered. The call 8001>88886666
    // is stored twice in the fixture but stands here once, because the query drops equal rows. The
    // account call 8003>88880000 is missing because only the account criterion finds it.
    const QString allRows = QStringLiteral("8002>96000,8001>0016505551234,8001>01088886666,8003>179090106666,"
                                           "8001>88886666,8001>80012345,8002>12345800,8002>02155556666");
    const QString day = QStringLiteral("\r\n\r\n起止时间：从2024-03-15  至  2024-03-15 23:59:59");
    // The kind marks for mask 0x1F. A run with no kind leaves nothing after "查询话单：", as the "no
    // kind" case expects.
    const QString marks5 = QStringLiteral("\r\n\r\n查询话单：国际长途√ 国内长途√ 本地网电话√ IP电话√ 普通市话√ ");
    struct Case {
        const char *name, *field;
        const char16_t *caption;
        int symbol;
        const char16_t *value;
        bool all;
        const char *dur;
        QStringList free;
        int kinds;
        QString expected;
        QString description;
    };
    // In "free directions" the entries " 800 ", "800" and "96" are trimmed and merged, so the
    // description shows (800,96). They remove 8001>80012345 and 8002>96000 but keep 8002>12345800,
    // since a prefix counts only at the start of the number. "all phones, equal ignored" shows
    // that the entry for all phones overrides the symbol "等于". In "quote searched as typed" the
    // apostrophe must reach the database as part of the value, so the statement runs and finds
    // nothing.
    const Case cases[] = {
        {"all phones", "PhoneNum", u"主叫号码", 0, u"全部电话", true, "", {}, 0x1F, allRows,
         QStringLiteral("主叫号码包含全部电话") + marks5 + day},
        {"all phones, equal ignored", "PhoneNum", u"主叫号码", 1, u"全部电话", true, "", {}, 0x1F, allRows, QString()},
        {"phone equal", "PhoneNum", u"主叫号码", 1, u"8001", false, "", {}, 0x1F,
         QStringLiteral("8001>0016505551234,8001>01088886666,8001>88886666,8001>80012345"), QString()},
        {"user contains", "UserName", u"用户名称", 0, u"李", false, "", {}, 0x1F,
         QStringLiteral("8002>96000,8002>12345800,8002>02155556666"), QString()},
        {"department", "Dept", u"部门名称", 1, u"财务部", false, "", {}, 0x1F,
         QStringLiteral("8001>0016505551234,8001>01088886666,8003>179090106666,8001>88886666,8001>80012345"), QString()},
        {"contract", "AgreeNum", u"合同号", 1, u"HT2", false, "", {}, 0x1F,
         QStringLiteral("8002>96000,8002>12345800,8002>02155556666"), QString()},
        {"called contains", "callNum", u"被叫号码", 0, u"800", false, "", {}, 0x1F,
         QStringLiteral("8001>80012345,8002>12345800"), QString()},
        {"place", "callPlace", u"被叫地点", 1, u"北京", false, "", {}, 0x1F,
         QStringLiteral("8001>01088886666,8003>179090106666"), QString()},
        {"trunk", "Trk", u"中继", 1, u"02", false, "", {}, 0x1F,
         QStringLiteral("8002>96000,8002>12345800,8002>02155556666"), QString()},
        {"accounts only", "Account", u"帐号", 0, u"所有电话帐号", true, "", {}, 0x1F, QStringLiteral("8003>88880000"), QString()},
        {"money above", "callMoney", u"话费", 5, u"1", false, "", {}, 0x1F,
         QStringLiteral("8001>0016505551234,8001>01088886666,8003>179090106666,8002>02155556666"), QString()},
        {"quote searched as typed", "UserName", u"用户名称", 0, u"O'Brien", false, "", {}, 0x1F, QString(), QString()},
        {"duration", "PhoneNum", u"主叫号码", 0, u"全部电话", true, "00:03:00", {}, 0x1F,
         QStringLiteral("8001>0016505551234,8003>179090106666,8002>12345800,8002>02155556666"),
         QStringLiteral("主叫号码包含全部电话，并且通话时长 大于或等于 00:03:00 ") + marks5 + day},
        {"free directions", "PhoneNum", u"主叫号码", 0, u"全部电话", true, "", {QStringLiteral(" 800 "), QStringLiteral("800"), QStringLiteral("96")}, 0x1F,
         QStringLiteral("8001>0016505551234,8001>01088886666,8003>179090106666,8001>88886666,8002>12345800,8002>02155556666"),
         QStringLiteral("主叫号码包含全部电话") + marks5 + QStringLiteral("\r\n\r\n过滤自定义免费局向(800,96) ") + day},
        {"free filter without prefixes", "PhoneNum", u"主叫号码", 0, u"全部电话", true, "", {QStringLiteral("  ")}, 0x1F, allRows,
         QStringLiteral("主叫号码包含全部电话") + marks5 + QStringLiteral("\r\n\r\n过滤自定义免费局向() ") + day},
        {"no kind", "PhoneNum", u"主叫号码", 0, u"全部电话", true, "", {}, 0, QString(),
         QStringLiteral("主叫号码包含全部电话\r\n\r\n查询话单：") + day},
        {"every kind", "PhoneNum", u"主叫号码", 0, u"全部电话", true, "", {}, 0xFF,
         QStringLiteral("8003>,8002>96000,8001>0016505551234,8001>01088886666,8003>179090106666,8001>88886666,"
                        "8001>80012345,8002>12345800,8001>8002,8002>13900001111,8002>02155556666"), QString()},
    };
    // An empty expected text needs its own branch: splitting an empty string gives a list with one
    // empty text, not an empty list, and the comparison with an empty result would fail.
    for (const QString &d : test::testDialects())
        for (const Case &c : cases)
            QTest::newRow(qPrintable(d + u' ' + QLatin1String(c.name)))
                << d << QString::fromLatin1(c.field) << QString::fromUtf16(c.caption) << c.symbol << QString::fromUtf16(c.value)
                << c.all << QString::fromLatin1(c.dur) << c.free << c.kinds
                << (c.expected.isEmpty() ? QStringList() : c.expected.split(u',')) << c.description;
}

// Takes one criterion through the whole path: build the filter into the option, run the copy,
// compare the table, then compare the description made from the same conditions and the marks that
// the run returned.
void tst_CallRecordQuery::queryCriteria()
{
    QFETCH(QString, dialect);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(int, symbol);
    QFETCH(QString, value);
    QFETCH(bool, all);
    QFETCH(QString, dur);
    QFETCH(QStringList, free);
    QFETCH(int, kinds);
    QFETCH(QStringList, expected);
    QFETCH(QString, description);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCallFixture(db.databaseName());
    setFreePrefixes(free);

    TDHCXOption o;
    // Bit k of the mask switches kind k. With 0x1F, kind 4 gives 1 and kind 5 gives 0. Every flag
    // is written, so the option's defaults have no say here.
    for (int k = 0; k < kCallKindCount; ++k)
        o.KindFlag(k) = (kinds >> k) & 1;
    setDay(o);
    const TQueryCondition c = condition(field, caption, symbol, value, all);
    const TDurationCondition d = duration(dur);
    // The free filter is on as soon as the list has an entry, even a blank one. That is how "free
    // filter without prefixes" gets a filter with nothing in it: all rows stay and the description
    // shows empty brackets.
    QCOMPARE(BuildCallRecordWhere(o, c, d, !free.isEmpty()), TBuildWhereResult::Ok);
    TTmpTableMgr tables;
    QStringList steps;
    // One kind can report several times while its slices are copied, so a text equal to the last
    // one is not counted again. What remains is one text for each kind that took part.
    const QString marks = RunCallRecordQuery(o, tables, [&](int, int, const QString &t) {
        if (steps.isEmpty() || steps.last() != t)
            steps << t;  // a kind's text, then its slices' steps
    });
    // Mask 0x1F must give 5 texts, 0xFF must give 8 and 0 none, so a kind that is switched off
    // must not even report a step.
    QCOMPARE(steps.size(), qPopulationCount(quint32(kinds)));
    QVERIFY(o.TmpTableName.startsWith(QLatin1String("HDChaXun")));
    // The run puts the name of its new table into the option, so it can be read only afterwards.
    // Both lists are sorted because the cases state which records are expected, not their order.
    QStringList actual = resultKeys(o.TmpTableName);
    QStringList sortedExpected = expected;
    actual.sort();
    sortedExpected.sort();
    QCOMPARE(actual, sortedExpected);
    if (!description.isEmpty())
        QCOMPARE(CallRecordQueryDescription(c, d, !free.isEmpty(), marks, o), description);
}

// "包含" finds the same extensions on both databases: ASCII letters without case, "%" and "_" as
// wildcards, everything else (Chinese, "\\") only itself.
void tst_CallRecordQuery::containsSameOnBothDatabases_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");  // extension numbers
    // "50%" also finds 9008 with the name "500", because the percent sign matches any text. "a_b"
    // finds both "a\b" and "a_b" but not "ab" of 9007, because the underscore needs exactly one
    // character. "l%s" finds "Li Si" but not "LI WU", which has no s.
    const struct {
        const char *name, *field;
        const char16_t *value;
        const char *expected;
    } cases[] = {
        {"lower finds capitals", "UserName", u"li", "9001,9002"},
        {"capitals find lower", "UserName", u"LI S", "9001"},
        {"backslash is itself", "UserName", u"a\\b", "9003"},
        {"percent is a wildcard", "UserName", u"50%", "9004,9008"},
        {"percent inside", "UserName", u"l%s", "9001"},
        {"underscore is a wildcard", "UserName", u"a_b", "9003,9005"},
        {"chinese exact", "UserName", u"李", "9006"},
        {"department", "Dept", u"sales", "9001,9006"},
        {"nothing", "UserName", u"zz", ""},
    };
    // Skipping empty parts turns the expected text of "nothing" into an empty list, which is what
    // a search without hits gives.
    for (const QString &d : test::testDialects())
        for (const auto &c : cases)
            QTest::newRow(qPrintable(d + u' ' + QLatin1String(c.name)))
                << d << QString::fromLatin1(c.field) << QString::fromUtf16(c.value)
                << QString::fromLatin1(c.expected).split(u',', Qt::SkipEmptyParts);
}

void tst_CallRecordQuery::containsSameOnBothDatabases()
{
    QFETCH(QString, dialect);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    WDORN_OPEN_TEST_DB(db, dialect);
    // Only the tables are made and the call fixture is not loaded, so the eight rows below are the
    // ones the expected numbers refer to.
    dmConnect->CreateMissingTables(db.databaseName());
    const struct {
        const char *phone;
        const char16_t *user, *dept;
    } rows[] = {{"9001", u"Li Si", u"Sales"}, {"9002", u"LI WU", u""}, {"9003", u"a\\b", u""},
                {"9004", u"50%", u""},        {"9005", u"a_b", u""},   {"9006", u"李四", u"SALES部"},
                {"9007", u"ab", u""},         {"9008", u"500", u""}};
    // The values are bound, so the backslash, the percent sign and the underscore are stored
    // exactly as written and not read as part of the statement.
    for (const auto &r : rows)
        SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept) values (:p, :u, :d)"),
                         TvlSqlParams().add(QStringLiteral("p"), QString::fromLatin1(r.phone))
                             .add(QStringLiteral("u"), QString::fromUtf16(r.user))
                             .add(QStringLiteral("d"), QString::fromUtf16(r.dept)));
    // BuildExtensionSelection() fills these parameters while it writes the statement, so the two
    // must be passed on together. The caption stays empty because no refusal text is made from it
    // here.
    TvlSqlParams params;
    const QString sql = BuildExtensionSelection(condition(field, QString(), 0, value, false), params, QString());
    QSqlQuery q = SqlFunc->OpenQuery(sql, params);
    QStringList found;
    while (q.next())
        found << q.value(QStringLiteral("PhoneNum")).toString();
    // The found numbers are not sorted first, so this also expects the selection to give them in
    // ascending order.
    QCOMPARE(found, expected);
}

// Covers the two ways a criterion is turned down: a combination without meaning throws
// ReportsError with a text for the user, while faulty input comes back as a result code.
void tst_CallRecordQuery::queryRefusals()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCallFixture(db.databaseName());
    TDHCXOption o;
    setDay(o);
    // QFAIL leaves the test function, so reaching it means that no exception came. "不等于" together
    // with the entry for all phones would select nothing, and the message is put together from the
    // caption, the symbol and the value.
    try {
        BuildCallRecordWhere(o, condition(QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), 2, QStringLiteral("全部电话"), true),
                             {}, false);
        QFAIL("no refusal");
    } catch (const ReportsError &e) {
        QCOMPARE(e.message(), QStringLiteral("\"主叫号码 不等于 全部电话\"的含义是不需要查询！"));
    }
    // The value is checked as a number only because the field is callMoney; other cases pass texts
    // such as "李" for other fields and get Ok.
    QCOMPARE(BuildCallRecordWhere(o, condition(QStringLiteral("callMoney"), QStringLiteral("话费"), 1, QStringLiteral("abc"), false),
                                  {}, false),
             TBuildWhereResult::MoneyNotNumber);
    // The condition is switched on but no comparison was chosen. The number criterion beside it is
    // valid, so the result can come only from the duration.
    TDurationCondition noSymbol;
    noSymbol.on = true;
    QCOMPARE(BuildCallRecordWhere(o, condition(QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), 1, QStringLiteral("8001"), false),
                                  noSymbol, false),
             TBuildWhereResult::NoDurationSymbol);
    // The caller supplies the end of the message, and it begins with the closing quote: "部门名称 小于
    // 所有部门 is followed by "的含义是不需要查询！. Symbol 3 shows that "小于" with the entry for everything is
    // refused as well as "不等于".
    TvlSqlParams p;
    try {
        BuildExtensionSelection(condition(QStringLiteral("Dept"), QStringLiteral("部门名称"), 3, QStringLiteral("所有部门"), true), p,
                                QStringLiteral("\"的含义是不需要查询！"));
        QFAIL("no refusal");
    } catch (const ReportsError &e) {
        QCOMPARE(e.message(), QStringLiteral("\"部门名称 小于 所有部门\"的含义是不需要查询！"));
    }
}

// Works on one option object from top to bottom, so each step relies on the numbers and flags set
// before it. SumByKey totals one table, and SumAllKinds totals the kinds that are switched on.
void tst_CallRecordQuery::sumByKeyAndOptions()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    // Must exist before the first call that can show a message; it collects the texts, which are
    // then compared in the order of the calls.
    test::RecordingMessageBoxes boxes;
    loadCallFixture(db.databaseName());
    TDHCXOption o;
    setDay(o);
    // Empty keys of styles 0 and 1 are refused without a statement; 3 counts empty user names.
    o.SumByKey(QStringLiteral("pthd"), shfPhoneNum);
    o.SumByKey(QString(), shfUserName);
    o.SumByKey(QStringLiteral("pthd"), shfAccount);
    QCOMPARE(boxes.texts(), (QStringList{QStringLiteral("电话号码不能为空"), QStringLiteral("话单表名不能为空"),
                                         QStringLiteral("电话帐号不能为空")}));
    // An empty user name gives a count of 0 and no message, unlike an empty number or account. An
    // unknown style such as 6, in the next check, throws instead of showing a message.
    QCOMPARE(o.SumByKey(QStringLiteral("pthd"), shfUserName).Count, 0);
    QVERIFY_THROWS_EXCEPTION(ReportsError, o.SumByKey(QStringLiteral("pthd"), 6));

    // Both ends of the period count; the duplicate record counts twice in sums.
    o.PhoneNum = QStringLiteral("8001");
    o.bWake = true;
    // SumAllKinds returns the total and leaves the figures per kind in KindSums. For 8001 these
    // are 1 international, 1 long-distance and 3 city calls, 5 in all. The 3 are 88886666, stored
    // twice, and 80012345.
    TKindSum total = o.SumAllKinds(shfPhoneNum);
    QCOMPARE(o.KindSums[4].Count, 3);
    QCOMPARE(total.Count, 5);
    QVERIFY(qAbs(total.Money - 31.8) < 1e-9);
    o.PhoneNum = QStringLiteral("8003");
    total = o.SumAllKinds(shfPhoneNum);
    QCOMPARE(total.Count, 2);                     // IP and wake-up; the account call is left out
    QVERIFY(qAbs(total.Money - 2.5) < 1e-9);
    // FillHdTongJi takes its figures from the option, so it must follow SumAllKinds for the same
    // number. The money is 2.50: 2.00 for the IP call and 0.50 for the wake-up call, which has no
    // count column of its own.
    THdTongJi row;
    FillHdTongJi(row, o);
    QCOMPARE(row.ipCS, 1);
    QVERIFY(qAbs(row.sumMoney - 2.5) < 1e-9);     // wake-up only inside the total
    // PhoneNum still holds 8003 here, but the style shfAccount makes Account the key, so exactly
    // one call is totalled.
    o.bZhangHao = true;
    o.Account = QStringLiteral("A100");
    total = o.SumAllKinds(shfAccount);
    QCOMPARE(total.Count, 1);

    // The shared option loads DHCXOption once; an empty table turns every flag off.
    SqlFunc->ExecSql(QStringLiteral("delete from DHCXOption"));
    // A new object is used, since the one above carries flags set by the earlier steps.
    TDHCXOption empty;
    empty.LoadFromDB();
    QVERIFY(!empty.bguoji && !empty.bshihua && !empty.bWake && empty.ShiHuaFreeLimit == 0);
}

// The expected text has the form of statText(): number, user, department, five counts and the
// money. An empty expected text means that no extension was selected and the table has no rows.
void tst_CallRecordQuery::chargeStatistics_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("symbol");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("dur");
    QTest::addColumn<QStringList>("free");
    QTest::addColumn<QString>("expected");
    // The counts stand in the order gj/gn/bd/ip/pt. 8001 has 3 city calls because sums count the
    // record stored twice both times, whereas the query in queryCriteria shows it once.
    const QString three = QStringLiteral("8001 张三 财务部 1/1/0/0/3 31.80; 8002 李四 销售部 0/1/1/0/1 4.90; 8003 王五 财务部 0/0/0/1/0 2.00");
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + u" every department")) << d << QStringLiteral("Dept") << 0 << QStringLiteral("所有部门") << true
                                                           << QString() << QStringList() << three;
        QTest::newRow(qPrintable(d + u" one department")) << d << QStringLiteral("Dept") << 1 << QStringLiteral("销售部") << false
                                                         << QString() << QStringList()
                                                         << QStringLiteral("8002 李四 销售部 0/1/1/0/1 4.90");
        QTest::newRow(qPrintable(d + u" part of a department")) << d << QStringLiteral("Dept") << 0 << QStringLiteral("销售")
                                                               << false << QString() << QStringList()
                                                               << QStringLiteral("8002 李四 销售部 0/1/1/0/1 4.90");
        // The same value as in the row before, with "等于" in place of "包含": "销售" is not the whole
        // name "销售部", so nothing is selected.
        QTest::newRow(qPrintable(d + u" part is not equal")) << d << QStringLiteral("Dept") << 1 << QStringLiteral("销售")
                                                            << false << QString() << QStringList() << QString();
        // Calls under three minutes drop out of both counts and money. For 8002 that is the call
        // to 96000: its bd count falls from 1 to 0 and its sum from 4.90 to 4.40.
        QTest::newRow(qPrintable(d + u" duration")) << d << QStringLiteral("Dept") << 0 << QStringLiteral("所有部门") << true
                                                   << QStringLiteral("00:03:00") << QStringList()
                                                   << QStringLiteral("8001 张三 财务部 1/0/0/0/0 30.00; 8002 李四 销售部 0/1/0/0/1 4.40; "
                                                                     "8003 王五 财务部 0/0/0/1/0 2.00");
        // Prefix 800 takes out 8001>80012345. The city calls fall from 3 to 2 and the money from
        // 31.80 to 31.60.
        QTest::newRow(qPrintable(d + u" free directions")) << d << QStringLiteral("AgreeNum") << 1 << QStringLiteral("HT1") << false
                                                          << QString() << QStringList{QStringLiteral("800")}
                                                          << QStringLiteral("8001 张三 财务部 1/1/0/0/2 31.60");
        // 25 extensions: totalled by grouped statements, with the same figures and zero rows.
        QTest::newRow(qPrintable(d + u" every phone")) << d << QStringLiteral("PhoneNum") << 0 << QStringLiteral("全部电话") << true
                                                      << QString() << QStringList()
                                                      << three + QStringLiteral("; 8004 用户4  0/0/0/0/0 0.00");
    }
}

// Two separate filters meet here: BuildStatisticsFilter() puts the limits for the calls into the
// option, and BuildExtensionSelection() chooses the extensions. DoHuaFeiTongJi() then writes one
// row per chosen extension, with zeros where no call is left.
void tst_CallRecordQuery::chargeStatistics()
{
    QFETCH(QString, dialect);
    QFETCH(QString, field);
    QFETCH(int, symbol);
    QFETCH(QString, value);
    QFETCH(bool, all);
    QFETCH(QString, dur);
    QFETCH(QStringList, free);
    QFETCH(QString, expected);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCallFixture(db.databaseName());
    setFreePrefixes(free);
    TDHCXOption o;
    setDay(o);
    QVERIFY(BuildStatisticsFilter(o, duration(dur), !free.isEmpty()));
    TvlSqlParams p;
    const QString selection = BuildExtensionSelection(condition(field, field, symbol, value, all), p, QString());
    TTmpTableMgr tables;
    int last = 0;
    // Only the last position is kept. It must equal the number of rows, so the progress counts
    // extensions and reaches the end.
    DoHuaFeiTongJi(o, tables, selection, p, [&](int pos, int, const QString &) { last = pos; });
    const QList<StatRow> rows = statRows(o.TmpTableName);
    QCOMPARE(last, int(rows.size()));
    QString actual = statText(rows);
    // The case for every phone gives 25 rows, and its expected text covers the first four. The
    // other cases give at most three rows and are compared whole.
    if (rows.size() > 4)
        actual = statText(rows.mid(0, 4));
    QCOMPARE(actual, expected);
}

// An extension without a number, and calls with an empty or no caller: the key-by-key run (a few
// extensions) and the grouped one (more than 20) give the same rows and the same warnings.
void tst_CallRecordQuery::emptyNumberOnBothPaths_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<bool>("all");  // more than 20 extensions: the grouped statements
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + u" key by key")) << d << false;
        QTest::newRow(qPrintable(d + u" grouped")) << d << true;
    }
}

void tst_CallRecordQuery::emptyNumberOnBothPaths()
{
    QFETCH(QString, dialect);
    QFETCH(bool, all);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCallFixture(db.databaseName());
    // The two extensions, and for the grouped run 20 more in the same department without calls.
    QStringList phones{QStringLiteral(""), QStringLiteral("9100")};  // an empty number, not a null one
    // Runs only for the grouped case and adds 9101 to 9120. Together with the two extensions
    // already in the list that makes 22, which is over the limit of 20.
    for (int i = 1; all && i <= 20; ++i)
        phones << QString::number(9100 + i);
    for (const QString &p : phones)
        SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept) values (:p, :u, '测试')"),
                         TvlSqlParams().add(QStringLiteral("p"), p)
                             .add(QStringLiteral("u"), p.isEmpty()                ? QStringLiteral("空号")
                                                       : p == QLatin1String("9100") ? QStringLiteral("测试员")
                                                                                    : QStringLiteral("测试员") + p));
    // The caller is put in as SQL text because it must be an empty string in one call, null in the
    // next and a number in the third. The remaining values are bound.
    const QString call = QStringLiteral("insert into gnhd (PhoneNum, callNum, BAccount, startDateTime, Duration, callMoney) "
                                        "values (%1, '01012345678', 0, :s, '00:01:00', :m)");
    const VlDateTime at = VlDateTime::fromStoredText(QStringLiteral("2024-03-15 12:00:00"));
    // The three amounts differ so that a wrong total shows where it came from: 5 from the empty
    // caller, 7 from the null caller, 2 from 9100. Only the 2 may appear in the result.
    SqlFunc->ExecSql(call.arg(QStringLiteral("''")), TvlSqlParams().add(QStringLiteral("s"), at).add(QStringLiteral("m"), 5.0));
    SqlFunc->ExecSql(call.arg(QStringLiteral("null")), TvlSqlParams().add(QStringLiteral("s"), at).add(QStringLiteral("m"), 7.0));
    SqlFunc->ExecSql(call.arg(QStringLiteral("'9100'")), TvlSqlParams().add(QStringLiteral("s"), at).add(QStringLiteral("m"), 2.0));

    test::RecordingMessageBoxes boxes;
    TDHCXOption o;
    setDay(o);
    QVERIFY(BuildStatisticsFilter(o, {}, false));
    TvlSqlParams p;
    // The department "测试" belongs only to the extensions added above, so the row count can be
    // compared with the size of that list.
    const QString selection = BuildExtensionSelection(condition(QStringLiteral("Dept"), QStringLiteral("Dept"), 1, QStringLiteral("测试"), false), p, QString());
    TTmpTableMgr tables;
    DoHuaFeiTongJi(o, tables, selection, p, {});
    QList<StatRow> rows = statRows(o.TmpTableName);
    QCOMPARE(rows.size(), int(phones.size()));
    // Takes out the 20 filler extensions of the grouped run, so that one expected text serves both
    // runs.
    rows.removeIf([](const StatRow &r) { return !r.phone.isEmpty() && r.phone != QLatin1String("9100"); });
    // The row of the empty number is still written but with zeros: neither the 5.00 nor the 7.00
    // is added to it. The text begins with a space because the number in front is empty.
    QCOMPARE(statText(rows), QStringLiteral(" 空号 测试 0/0/0/0/0 0.00; 9100 测试员 测试 0/1/0/0/0 2.00"));
    QVERIFY(boxes.count() > 0);
    for (const QString &t : boxes.texts())
        QCOMPARE(t, QStringLiteral("电话号码不能为空"));
    int kinds = 0;
    for (int k = 0; k < kCallKindCount; ++k)
        kinds += o.KindFlag(k) ? 1 : 0;
    // The warning comes once for each kind switched on, not once for each call or extension. The
    // grouped run must therefore give as many as the key-by-key run, although it sends fewer
    // statements.
    QCOMPARE(boxes.count(), kinds);  // one per kind totalled
}

// The copy runs in slices of the period: every matching row arrives once, equal rows (the same call
// stored twice) once in all, rows at a slice's edge once; the steps rise to the end; a cancel set
// before the run copies nothing.
void tst_CallRecordQuery::querySlices()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    dmConnect->CreateMissingTables(db.databaseName());
    // Only the statement that generates the calls differs: generate_series and intervals on
    // PostgreSQL, a recursive query and strftime on SQLite. Both number the rows from 0 to 5999
    // and take the remainder by 3000, so rows 5 and 3005 are equal.
    const bool pg = dialect == u"postgresql";
    // 3,000 calls over the day, one every 28 s, each stored twice, and one call in the last second.
    SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, UserName, callNum, BAccount, startDateTime, callMoney) ") +
                     (pg ? QStringLiteral("select '8001', 'u', '0755' || (i %% 3000), 0, timestamp '2024-03-15' + "
                                          "(i %% 3000) * 28 * interval '1 second', 0.5 from generate_series(0, 5999) i")
                                .replace(QStringLiteral("%%"), QStringLiteral("%"))
                         : QStringLiteral("with recursive s(i) as (select 0 union all select i + 1 from s where i < 5999) "
                                          "select '8001', 'u', '0755' || (i % 3000), 0, strftime('%Y-%m-%d %H:%M:%S', "
                                          "'2024-03-15', '+' || ((i % 3000) * 28) || ' seconds'), 0.5 from s")));
    // The generated calls end at 2999 * 28 = 83,972 seconds, which is 23:19:32. This one lies in
    // the very last second of the period and is lost if the last slice leaves out its end.
    SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum, UserName, callNum, BAccount, startDateTime, callMoney) "
                                    "values ('8001', 'u', 'last', :b, :t, 0.5)"),
                     TvlSqlParams().add(QStringLiteral("b"), false).add(QStringLiteral("t"),
                                                                         VlDateTime::fromStoredText(QStringLiteral("2024-03-15 23:59:59"))));
    TDHCXOption o;
    // Only kind 4 is switched on, the one stored in pthd, so the steps recorded below belong to a
    // single kind and show its slices.
    for (int k = 0; k < kCallKindCount; ++k)
        o.KindFlag(k) = k == 4;
    setDay(o);
    QCOMPARE(BuildCallRecordWhere(o, condition(QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), 1, QStringLiteral("8001"), false),
                                  {}, false),
             TBuildWhereResult::Ok);
    TTmpTableMgr tables;
    QList<int> positions;
    int total = 0;
    RunCallRecordQuery(o, tables, [&](int position, int t, const QString &) {
        positions << position;
        total = t;
    });
    // 3,000 different calls and the last one make 3,001. The plain count shows that no row arrived
    // twice, and the count of distinct numbers shows that none is missing.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from ") + o.TmpTableName), 3001);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(distinct callNum) from ") + o.TmpTableName), 3001);
    // With one kind and no slices there would be hardly any steps, so more than two positions show
    // that the period really was divided. Equal neighbours are allowed, but a step back is not.
    QVERIFY(positions.size() > 2);
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));
    QCOMPARE(positions.last(), total);

    // The flag is set before the run starts. The run still creates its table and names it in the
    // option, so the count below reads an empty table and not the one from the first run.
    const std::atomic<bool> cancel{true};
    RunCallRecordQuery(o, tables, {}, &cancel);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from ") + o.TmpTableName), 0);
}

void tst_CallRecordQuery::groupStatistics()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCallFixture(db.databaseName());
    // The group is stored as "G1", its members under "g1", and it is asked for as " G1 ". The
    // members are found only if the name is trimmed and compared without case.
    SqlFunc->ExecSql(QStringLiteral("insert into groupname (groupname) values ('G1')"));
    // 9999 is in the group but not among the configured extensions. It must still get a row, with
    // zeros and "没有登记" as its department.
    for (const char *m : {"8001", "8003", "9999"})
        SqlFunc->ExecSql(QStringLiteral("insert into groupuser (groupname, PhoneNum, UserName) values ('g1', :p, :u)"),
                         TvlSqlParams().add(QStringLiteral("p"), QLatin1String(m)).add(QStringLiteral("u"), QString(QStringLiteral("成员") + QLatin1String(m))));
    TDHCXOption o;
    setDay(o);
    QVERIFY(BuildStatisticsFilter(o, {}, false));
    TTmpTableMgr tables;
    DoFenZuTongJi(o, tables, QStringLiteral(" G1 "), {});
    // The user names come from the group ("成员8001", not "张三"), while the department comes from the
    // extension's own entry. 8002 is not a member and has no row.
    QCOMPARE(statText(statRows(o.TmpTableName)),
             QStringLiteral("8001 成员8001 财务部 1/1/0/0/3 31.80; 8003 成员8003 财务部 0/0/0/1/0 2.00; 9999 成员9999 没有登记 0/0/0/0/0 0.00"));
    QCOMPARE(FenZuTongJiDescription(QStringLiteral("G1"), {}, false, o),
             QStringLiteral("自定义分组名: G1\r\n\r\n话单包含：国际长途√ 国内长途√ 本地网电话√ IP电话√ 普通市话√"
                            "\r\n\r\n起止时间：从2024-03-15  至  2024-03-15 23:59:59"));
}

void tst_CallRecordQuery::recordManager()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCallFixture(db.databaseName());
    // Steps through the rows to count them, because Qt's SQLite driver does not report the size of
    // a result. The statement and its parameters must come from the same condition, so both are
    // built here on every call.
    auto count = [](const THuaDanGuanLiCondition &c) {
        QSqlQuery q = SqlFunc->OpenQuery(HuaDanListSql(c), HuaDanListParams(c));
        int n = 0;
        while (q.next())
            ++n;
        return n;
    };
    THuaDanGuanLiCondition c;
    c.field = QStringLiteral("PhoneNum");
    c.from = VlDateTime::fromStoredText(QStringLiteral("2024-03-15 00:00:00"));
    c.to = VlDateTime::fromStoredText(QStringLiteral("2024-03-15 23:59:59"));
    // Without a value the list holds all kinds: the 11 records of the "every kind" case, the
    // second copy of the call stored twice, and the account call, 13 in all. For 8001 alone it is
    // 6.
    QCOMPARE(count(c), 13);
    c.hasValue = true;
    c.value = QStringLiteral("8001");
    QCOMPARE(count(c), 6);

    // Selected records by key, then the range of one number; the others stay.
    QSqlQuery q = SqlFunc->OpenQuery(HuaDanListSql(c), HuaDanListParams(c));
    // A key needs both the kind and the id, since the records of different kinds lie in different
    // tables.
    QList<THuaDanKey> keys;
    while (q.next() && keys.size() < 2)
        keys.append({q.value(QStringLiteral("hdType")).toInt(), q.value(QStringLiteral("id")).toLongLong()});
    // Assigning an empty query ends the read, which stopped after two rows, before records are
    // deleted from the same tables.
    q = QSqlQuery();
    // A third key with a kind that does not exist. It must be passed over without an error, so the
    // delete still reports 2.
    keys.append({9, 1});
    QCOMPARE(DeleteHuaDanByIds(keys), 2);
    QCOMPARE(count(c), 4);
    int steps = 0;
    // Deletes what the condition lists: 6 less the 2 deleted by key leaves 4. The progress goes up
    // to 8, one step for each kind, including kinds that had nothing to delete.
    QCOMPARE(DeleteHuaDanByTimeRange(c, [&](int s) { steps = s; }), 4);
    QCOMPARE(steps, 8);
    QCOMPARE(count(c), 0);
    c.hasValue = false;
    // With the number criterion off again, 13 less the 6 records of 8001 leaves 7, so no other
    // extension lost a record.
    QCOMPARE(count(c), 7);
    // These two records of 8001 are still stored although the list for the day is empty, so the
    // delete must have kept to the period.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd where PhoneNum = '8001'")), 2);
    // The record manager does not accept callNum as a search field. The refusal comes while the
    // statement is built, before anything is sent to the database.
    c.field = QStringLiteral("callNum");
    QVERIFY_THROWS_EXCEPTION(ReportsError, HuaDanListSql(c));
}

void tst_CallRecordQuery::resultsFileGoneDuringCopy_data()
{
    // There is no dialect column, because the results file and its -wal belong to SQLite.
    QTest::addColumn<QString>("fault");
    QTest::newRow("removed") << QStringLiteral("removed");
    QTest::newRow("another database moved over it") << QStringLiteral("database");
    QTest::newRow("bytes moved over it") << QStringLiteral("bytes");
}

// The results file goes, or another file is moved over it (its -wal and -shm left), while the copy
// of a query runs on a thread of its own and the main thread stays attached: one error that names
// the file and the cause, one line for the message window, and the next query copies every row.
void tst_CallRecordQuery::resultsFileGoneDuringCopy()
{
    QFETCH(QString, fault);
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    loadCallFixture(db.databaseName());
    QStringList notices;
    db::SetResultsFileNoticeSink([&notices](const QString &text) { notices << text; });
    // Declared after the list it protects, so it runs first when the function ends, also when a
    // failed check leaves early. Otherwise the sink would keep a reference to a list that is gone.
    const auto noSink = qScopeGuard([] { db::SetResultsFileNoticeSink({}); });
    const QString results = db::resultsFilePath(db.databaseName());
    TDHCXOption o;
    for (int k = 0; k < kCallKindCount; ++k)
        o.KindFlag(k) = true;
    setDay(o);
    QCOMPARE(BuildCallRecordWhere(o, condition(QStringLiteral("PhoneNum"), QStringLiteral("主叫号码"), 0, QStringLiteral("全部电话"), true),
                                  {}, false),
             TBuildWhereResult::Ok);
    TTmpTableMgr tables;
    int rows = 0;
    // An undisturbed run first: it gives the row count that the later runs must reach again, and
    // it leaves the results file in use, with its -wal beside it, before the fault is made.
    db::RunInBackground([&] { RunCallRecordQuery(o, tables, {}, nullptr, &rows); });
    const int all = SqlFunc->GetScalarInt(QStringLiteral("select count(*) from ") + o.TmpTableName);
    QVERIFY(all > 0);
    QCOMPARE(rows, all);
    QVERIFY(QFile::exists(results + QStringLiteral("-wal")));

    bool faulted = false;
    QString error;
    // Called from inside the copy on the background thread. The fault is made at the first step
    // only; without the flag, later steps would damage the file again.
    const auto step = [&](int, int, const QString &) {
        if (faulted)
            return;
        faulted = true;
        if (fault == QLatin1String("removed")) {
            QFile::remove(results);
        } else if (fault == QLatin1String("database")) {
            test::moveDatabaseOver(results);
        } else {
            // The new content is written beside the results file and then renamed over it, so the
            // name never stands for a half-written file. std::rename is used because QFile::rename
            // does not replace an existing file.
            const QString other = results + QStringLiteral(".other");
            QFile f(other);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(8192, 'x'));
            f.close();
            std::rename(QFile::encodeName(other).constData(), QFile::encodeName(results).constData());
        }
        QThread::msleep(1100);  // the file is looked at at most once a second
    };
    // An error thrown on the background thread reaches the caller here, so it can be caught as if
    // the copy had run on this thread.
    try {
        db::RunInBackground([&] { RunCallRecordQuery(o, tables, step, nullptr, &rows); });
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Checked first, since without a fault an empty error text would say nothing about the
    // handling of the file.
    QVERIFY(faulted);
    QVERIFY2(error.contains(QDir::toNativeSeparators(results)) && error.contains(QStringLiteral("被删除或替换")),
             qPrintable(error));
    // The copy has several steps and a second thread is attached, yet the user must get a single
    // line about the loss.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(QDir::toNativeSeparators(results)), qPrintable(notices.first()));

    // The next query, on the main thread as on a thread of its own.
    RunCallRecordQuery(o, tables, {}, nullptr, &rows);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from ") + o.TmpTableName), all);
    db::RunInBackground([&] { RunCallRecordQuery(o, tables, {}, nullptr, &rows); });
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from ") + o.TmpTableName), all);
    // Two further runs brought no new line: after the loss was reported once, work on the new
    // results file goes on quietly.
    QCOMPARE(notices.size(), 1);
}

// Starts the tests with a QCoreApplication and no window system. The .moc file must be included
// here because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CallRecordQuery)
#include "tst_callrecordquery.moc"
