// Rating of call records on the fixture tariff: call kinds, prefix and area rules, coefficients and
// their precedence, units and surcharges, the delay rule, extensions and accounts.
#include "billing/huadan.h"
#include "billingtestenv.h"
#include "common/testdb.h"

#include <QtTest>
#include <memory>

using namespace wdorn;
using namespace wdorn::billingtest;

// Checks the rating of call records against a SQLite database filled from the tariff fixture. Each
// test builds a record, passes it to Rate and reads the outcome from the rater's public members:
// call kind, area, coefficient text, money, user and account user. The data-driven rating tests
// share one rater made in initTestCase, so results of one row are still in it when the next row
// starts. Tests that need other table contents open a database of their own and build a rater on
// it. Rounding and the lookup of rate codes are also tested directly, without a call record.
class TestRating : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rate_data();
    void rate();
    void directDialLines();
    void faultyRateCodesRaise_data();
    void faultyRateCodesRaise();
    void unitBoundaries_data();
    void unitBoundaries();
    void builtInCodesWithoutDefaults();
    void prefixLists();
    void emptyExtensionsAndMissingPrefixTables();
    void moneyRounding_data();
    void moneyRounding();
    void rateCodeTexts();

private:
    // Declared before the rater, so that even without cleanupTestCase the members' reverse
    // destruction order would remove the rater before its database.
    std::unique_ptr<test::TestDatabase> m_db;
    std::unique_ptr<TPBXHuaDan> m_hd;
};

// Fills the tables in a fixed order: schema, fixture, then the extra rows that single tests rely
// on. A failed check or an exception here makes Qt Test skip the test functions, so they don't run
// on half a tariff.
void TestRating::initTestCase()
{
    m_db = std::make_unique<test::TestDatabase>(QStringLiteral("sqlite"));
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    // An exception must not leave a test slot, so an SQL or loading error is turned into a failure
    // that carries its message.
    try {
        createSchema(*m_db);
        loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
        // Codes that are not all digits, of the same lengths as digit codes of the table.
        SqlFunc->ExecSql(" insert into TeShuFeiLv (AreaCode, AreaName, strDaiMa, strDaiMa2, Delay) "
                         "values ('*9', '星号短码', 'SH', '', 0) ");
        // The number *9512 begins with both added codes and must take the longer one, while *912
        // fits only *9. Dropping either row would leave nothing to choose between.
        SqlFunc->ExecSql(" insert into TeShuFeiLv (AreaCode, AreaName, strDaiMa, strDaiMa2, Delay) "
                         "values ('*95', '星号业务', 'SH', '', 0) ");
        // Bands of codes shorter and longer than four digits, one that never applies, dates at the
        // year's ends, and equal extension numbers (the first row counts).
        for (const char *band : {"('0898', '08:00:00', '09:00:00', 0.4)", "('08981', '08:00:00', '09:00:00', 0.3)",
                                 "('08981234', '08:00:00', '09:00:00', 0.2)", "('0897', '10:00:00', '09:00:00', 0.1)"})
            SqlFunc->ExecSql(QStringLiteral(" insert into SjdYouHui (AreaCode, QSSJ, ZZSJ, XiShu) values %1 ").arg(band));
        // 31 December is day 365 of 2023 but day 366 of 2024, where 30 December is day 365. With
        // these rows the test data shows whether a date is matched by month and day: 30 December
        // 2024 must stay at 100%, and both 31 Decembers must give 95%.
        for (const char *date : {"('0', 1, 1, '00:00:00', '23:59:59', 0.75)", "('0', 12, 31, '00:00:00', '23:59:59', 0.95)"})
            SqlFunc->ExecSql(QStringLiteral(" insert into RiQiYouHui (AreaCode, Yue, Ri, QSSJ, ZZSJ, XiShu) values %1 ").arg(date));
        for (const char *user : {"(1, 2, 20, '8009', '先登记', '部门', '', 1, 20, 0, 0, 0)",
                                 "(1, 2, 21, '8009', '后登记', '部门', '', 1, 21, 0, 0, 0)"})
            SqlFunc->ExecSql(QStringLiteral(" insert into JiXiangPeiZhi (jxhao, kahao, lnum, PhoneNum, UserName, Dept, "
                                            "AgreeNum, BeAddFee, PortNum, jfStyle, bYingYeTing, yytPrintStyle) values %1 ")
                                 .arg(user));
        // Built last: its lists can be read right after construction with no separate load call,
        // so all the rows have to be in the tables by then.
        m_hd = std::make_unique<TPBXHuaDan>(*SqlFunc);
    } catch (const std::exception &e) {
        QFAIL(qPrintable(ExceptionMessage(e)));
    }
}

void TestRating::cleanupTestCase()
{
    // The rater was built on this database's SqlFunc, so it is released while the database still
    // exists.
    m_hd.reset();
    m_db.reset();
}

// Each row gives a record's input columns first and then the expected results, in the order of the
// columns declared here. The values are streamed by position, so a new column needs a value at the
// same place in every row.
void TestRating::rate_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("called");
    QTest::addColumn<QString>("start");
    // The type must match QFETCH in rate() exactly, which is why the rows write qint64(65) and not
    // a plain 65.
    QTest::addColumn<qint64>("duration");
    // As the rows use it, 0 is an outgoing call, 1 incoming, 2 internal, 3 wake-up and 4 another
    // type. Only outgoing calls are sorted further by the called number.
    QTest::addColumn<int>("callType");
    // When false, the result is "0%" and 0.0000, and the place is a general text such as 出局电话 in
    // place of the area's name. The kind is still worked out: an uncharged call to 00852 keeps
    // kind 0.
    QTest::addColumn<bool>("charged");
    QTest::addColumn<QString>("account");  // non-empty: an account record
    // Expected kinds are 0 international, 1 domestic, 2 local network, 3 IP, 4 ordinary local or
    // other, 5 internal, 6 incoming and 7 wake-up. The row "free outgoing after IP" can reveal a
    // left-over kind 3 only while it directly follows the IP row.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("place");
    // Normally the dialled number unchanged. The exception is the row "local network zhtm", where
    // 9588001 is stored as the area code 95 alone.
    QTest::addColumn<QString>("storedCalled");
    // The coefficients do not multiply each other: one is chosen. A time band goes before a date
    // and a date before a weekday, so on Sunday 2023-10-01 Shenzhen costs 50% at 06:00 and 70% at
    // 08:00, and an ordinary Sunday gives 85%.
    QTest::addColumn<QString>("coefficient");
    // Four decimals as text. For "surcharges" the base of 2.0 is halved to 1.0, then 15% of the
    // full base (0.3) and 0.1 per record are added, giving 1.4000. Taking the percentages from the
    // halved amount would give 1.2500.
    QTest::addColumn<QString>("money");
    // An unregistered caller gets 用户未登记, but on an account record the name stays empty, as the row
    // for 9998 shows.
    QTest::addColumn<QString>("userName");
    // Empty without an account. An account code matches in either case (a100 finds 王经理), while an
    // unknown code and an account with a blank user both give 帐号用户未设置.
    QTest::addColumn<QString>("accountUser");

    // A Tuesday at ten, when calls to Beijing and Shenzhen cost 100%. The bands for 02 and 021 do
    // cover this time, hence 80% and 60% in their rows.
    const QString tue = QStringLiteral("2023-10-03 10:00:00");
    const QString u = QStringLiteral("张三");
    // newRow returns a reference, and a lambda with a deduced return type would try to copy the
    // QTestData object. It hands back the address instead, and each row dereferences it before
    // streaming.
    auto row = [](const char *name) { return &QTest::newRow(name); };
    // International: longest prefix, equal codes (the later row), default area, "0" band never for 00.
    *row("intl longest prefix") << "8001" << "0085261234567" << tue << qint64(65) << 0 << true << "" << 0 << "香港"
                                << "0085261234567" << "100%" << "8.8000" << u << "";
    *row("intl shorter prefix") << "8001" << "0085512345" << tue << qint64(6) << 0 << true << "" << 0 << "亚洲"
                                << "0085512345" << "100%" << "0.8000" << u << "";
    *row("intl equal codes, later row") << "8001" << "0085391234" << tue << qint64(6) << 0 << true << "" << 0 << "澳门B"
                                        << "0085391234" << "100%" << "0.8000" << u << "";
    *row("intl default area") << "8001" << "00441234567" << tue << qint64(12) << 0 << true << "" << 0 << "国际"
                              << "00441234567" << "100%" << "1.6000" << u << "";
    *row("intl at night, band 0 not for 00") << "8001" << "0085261234567" << "2023-10-03 06:30:00" << qint64(6) << 0
                                             << true << "" << 0 << "香港" << "0085261234567" << "100%" << "0.8000" << u << "";
    // Domestic, coefficient precedence and prefixes.
    *row("domestic") << "8001" << "01088886666" << tue << qint64(60) << 0 << true << "" << 1 << "北京" << "01088886666"
                     << "100%" << "0.7000" << u << "";
    *row("band of the longer prefix 021") << "8001" << "02155556666" << tue << qint64(60) << 0 << true << "" << 1 << "上海"
                                          << "02155556666" << "60%" << "0.4200" << u << "";
    *row("band 02, default domestic area") << "8001" << "02012345678" << tue << qint64(60) << 0 << true << "" << 1
                                           << "国内" << "02012345678" << "80%" << "0.5600" << u << "";
    *row("night band") << "8001" << "075588886666" << "2023-10-03 06:30:00" << qint64(60) << 0 << true << "" << 1
                       << "深圳" << "075588886666" << "50%" << "0.3500" << u << "";
    *row("night band, end included") << "8001" << "075588886666" << "2023-10-03 07:00:00" << qint64(60) << 0 << true << ""
                                     << 1 << "深圳" << "075588886666" << "50%" << "0.3500" << u << "";
    *row("night band over") << "8001" << "075588886666" << "2023-10-03 07:00:01" << qint64(60) << 0 << true << "" << 1
                            << "深圳" << "075588886666" << "100%" << "0.7000" << u << "";
    *row("date before weekday") << "8001" << "075588886666" << "2023-10-01 08:00:00" << qint64(60) << 0 << true << ""
                                << 1 << "深圳" << "075588886666" << "70%" << "0.4900" << u << "";
    *row("band wins over date") << "8001" << "075588886666" << "2023-10-01 06:00:00" << qint64(60) << 0 << true << ""
                                << 1 << "深圳" << "075588886666" << "50%" << "0.3500" << u << "";
    *row("weekday Sunday") << "8001" << "075588886666" << "2023-10-08 08:00:00" << qint64(60) << 0 << true << "" << 1
                           << "深圳" << "075588886666" << "85%" << "0.5950" << u << "";
    *row("weekday not on Monday") << "8001" << "075588886666" << "2023-10-09 08:00:00" << qint64(60) << 0 << true << ""
                                  << 1 << "深圳" << "075588886666" << "100%" << "0.7000" << u << "";
    *row("29 February row") << "8001" << "075588886666" << "2024-02-29 10:00:00" << qint64(60) << 0 << true << "" << 1
                            << "深圳" << "075588886666" << "90%" << "0.6300" << u << "";
    *row("band of 1.0 lets the weekday apply") << "8001" << "01088886666" << "2023-10-08 08:00:00" << qint64(60) << 0
                                               << true << "" << 1 << "北京" << "01088886666" << "85%" << "0.5950" << u
                                               << "";
    // Date rows over the years: leap days, the year's ends, years before and after.
    *row("date row in a later year") << "8001" << "075588886666" << "2025-10-01 10:00:00" << qint64(60) << 0 << true << ""
                                     << 1 << "深圳" << "075588886666" << "70%" << "0.4900" << u << "";
    *row("day after 28 February") << "8001" << "075588886666" << "2023-03-01 10:00:00" << qint64(60) << 0 << true << ""
                                  << 1 << "深圳" << "075588886666" << "100%" << "0.7000" << u << "";
    *row("day after 29 February") << "8001" << "075588886666" << "2024-03-01 10:00:00" << qint64(60) << 0 << true << ""
                                  << 1 << "深圳" << "075588886666" << "100%" << "0.7000" << u << "";
    *row("31 December, Sunday") << "8001" << "075588886666" << "2023-12-31 10:00:00" << qint64(60) << 0 << true << ""
                                << 1 << "深圳" << "075588886666" << "95%" << "0.6650" << u << "";
    *row("31 December of a leap year") << "8001" << "075588886666" << "2024-12-31 23:00:00" << qint64(60) << 0 << true
                                       << "" << 1 << "深圳" << "075588886666" << "95%" << "0.6650" << u << "";
    *row("30 December") << "8001" << "075588886666" << "2024-12-30 10:00:00" << qint64(60) << 0 << true << "" << 1
                        << "深圳" << "075588886666" << "100%" << "0.7000" << u << "";
    *row("1 January") << "8001" << "075588886666" << "2024-01-01 10:00:00" << qint64(60) << 0 << true << "" << 1 << "深圳"
                      << "075588886666" << "75%" << "0.5250" << u << "";
    *row("1 January, an early year") << "8001" << "075588886666" << "1901-01-01 10:00:00" << qint64(60) << 0 << true << ""
                                     << 1 << "深圳" << "075588886666" << "75%" << "0.5250" << u << "";
    // Bands by codes of four units and more; a number shorter than the code; a span that ends
    // before it starts.
    *row("band of a four-digit code") << "8001" << "08982345" << "2023-10-03 08:30:00" << qint64(60) << 0 << true << ""
                                      << 1 << "国内" << "08982345" << "40%" << "0.2800" << u << "";
    *row("band of a five-digit code") << "8001" << "08981999" << "2023-10-03 08:30:00" << qint64(60) << 0 << true << ""
                                      << 1 << "国内" << "08981999" << "30%" << "0.2100" << u << "";
    *row("band of an eight-digit code") << "8001" << "0898123456" << "2023-10-03 08:30:00" << qint64(60) << 0 << true << ""
                                        << 1 << "国内" << "0898123456" << "20%" << "0.1400" << u << "";
    *row("eight-digit code, last digit differs") << "8001" << "0898123556" << "2023-10-03 08:30:00" << qint64(60) << 0
                                                 << true << "" << 1 << "国内" << "0898123556" << "30%" << "0.2100" << u << "";
    *row("number as long as the code") << "8001" << "0898" << "2023-10-03 09:00:00" << qint64(60) << 0 << true << "" << 1
                                       << "国内" << "0898" << "40%" << "0.2800" << u << "";
    *row("number shorter than the code") << "8001" << "089" << "2023-10-03 08:30:00" << qint64(60) << 0 << true << "" << 1
                                         << "国内" << "089" << "100%" << "0.7000" << u << "";
    *row("band over") << "8001" << "08981234" << "2023-10-03 09:00:01" << qint64(60) << 0 << true << "" << 1 << "国内"
                      << "08981234" << "100%" << "0.7000" << u << "";
    *row("span ending before its start") << "8001" << "08971234" << "2023-10-03 09:30:00" << qint64(60) << 0 << true << ""
                                         << 1 << "国内" << "08971234" << "100%" << "0.7000" << u << "";
    // Equal extension numbers: the first row.
    *row("equal extension numbers") << "8009" << "01088886666" << tue << qint64(60) << 0 << true << "" << 1 << "北京"
                                    << "01088886666" << "100%" << "0.7000" << "先登记" << "";
    // Delay rule by billing mode.
    *row("delay: shorter is free") << "8001" << "075588886666" << tue << qint64(9) << 0 << true << "" << 1 << "深圳"
                                   << "075588886666" << "100%" << "0.0000" << u << "";
    *row("delay: equal is charged") << "8001" << "075588886666" << tue << qint64(10) << 0 << true << "" << 1 << "深圳"
                                    << "075588886666" << "100%" << "0.1400" << u << "";
    *row("delay: polarity mode charges") << "8002" << "075588886666" << tue << qint64(9) << 0 << true << "" << 1
                                         << "深圳" << "075588886666" << "100%" << "0.1400" << "李四" << "";
    // Surcharges: base 2.0, coefficient 0.5, 10 % + 5 % and 0.1 per record.
    *row("surcharges") << "8001" << "045112345678" << tue << qint64(120) << 0 << true << "" << 1 << "哈尔滨"
                       << "045112345678" << "50%" << "1.4000" << u << "";
    *row("no surcharges without BeAddFee") << "8002" << "045112345678" << tue << qint64(120) << 0 << true << "" << 1
                                           << "哈尔滨" << "045112345678" << "50%" << "1.0000" << "李四" << "";
    // Local calls.
    *row("ordinary local") << "8001" << "88886666" << tue << qint64(200) << 0 << true << "" << 4 << "市话" << "88886666"
                           << "100%" << "0.3800" << u << "";
    *row("local network zhtm") << "8001" << "9588001" << tue << qint64(60) << 0 << true << "" << 2 << "特服号" << "95"
                               << "100%" << "0.2000" << u << "";
    *row("local network") << "8001" << "114" << tue << qint64(30) << 0 << true << "" << 2 << "查号台" << "114" << "100%"
                          << "0.2000" << u << "";
    *row("local network, code with a star") << "8001" << "*9512" << tue << qint64(30) << 0 << true << "" << 2
                                            << "星号业务" << "*9512" << "100%" << "0.2000" << u << "";
    *row("local network, shorter code with a star") << "8001" << "*912" << tue << qint64(30) << 0 << true << "" << 2
                                                    << "星号短码" << "*912" << "100%" << "0.2000" << u << "";
    *row("IP double charge") << "8001" << "1795101088886666" << tue << qint64(61) << 0 << true << "" << 3 << "IP长途"
                             << "1795101088886666" << "100%" << "0.8000" << u << "";
    // Not charged: the kind comes from the call type, an outgoing call is classified (no stale kind).
    *row("free outgoing after IP") << "8001" << "88886666" << tue << qint64(60) << 0 << false << "" << 4 << "出局电话"
                                   << "88886666" << "0%" << "0.0000" << u << "";
    *row("free outgoing intl") << "8001" << "0085261234567" << tue << qint64(60) << 0 << false << "" << 0 << "出局电话"
                               << "0085261234567" << "0%" << "0.0000" << u << "";
    *row("incoming") << "8001" << "01088886666" << tue << qint64(60) << 1 << false << "" << 6 << "外部来话"
                     << "01088886666" << "0%" << "0.0000" << u << "";
    *row("charged incoming") << "8001" << "01088886666" << tue << qint64(60) << 1 << true << "" << 6 << "北京"
                             << "01088886666" << "100%" << "0.7000" << u << "";
    *row("internal") << "8001" << "8002" << tue << qint64(60) << 2 << false << "" << 5 << "内线电话" << "8002" << "0%"
                     << "0.0000" << u << "";
    *row("wake-up") << "8001" << "8001" << tue << qint64(20) << 3 << false << "" << 7 << "叫醒电话" << "8001" << "0%"
                    << "0.0000" << u << "";
    *row("other call type") << "8001" << "123" << tue << qint64(20) << 4 << false << "" << 4 << "其它电话" << "123" << "0%"
                            << "0.0000" << u << "";
    // Extensions and accounts.
    *row("unregistered caller") << "9999" << "01088886666" << tue << qint64(60) << 0 << true << "" << 1 << "北京"
                                << "01088886666" << "100%" << "0.7000" << "用户未登记" << "";
    *row("account, code without case") << "9998" << "01088886666" << tue << qint64(60) << 0 << true << "a100" << 1
                                        << "北京" << "01088886666" << "100%" << "0.7000" << "" << "王经理";
    *row("account with blank user") << "8001" << "01088886666" << tue << qint64(60) << 0 << true << "B200" << 1 << "北京"
                                    << "01088886666" << "100%" << "0.7000" << u << "帐号用户未设置";
    *row("unknown account") << "8001" << "01088886666" << tue << qint64(60) << 0 << true << "X9" << 1 << "北京"
                            << "01088886666" << "100%" << "0.7000" << u << "帐号用户未设置";
}

void TestRating::rate()
{
    QFETCH(QString, caller);
    QFETCH(QString, called);
    QFETCH(QString, start);
    QFETCH(qint64, duration);
    QFETCH(int, callType);
    QFETCH(bool, charged);
    QFETCH(QString, account);
    TvlFetchedHd rec = makeRecord(caller, called, start, duration, callType, charged);
    // The account flag is derived from the text, so a row can't describe an account record with an
    // empty account code.
    rec.BAccount = !account.isEmpty();
    rec.Account = account;
    // Rate returns nothing that is used here; the checks below read the members it sets, so they
    // must come before the next call.
    m_hd->Rate(rec);
    QTEST(m_hd->m_CallKind, "kind");
    QTEST(m_hd->AreaName, "place");
    QTEST(m_hd->m_CalledNum, "storedCalled");
    QTEST(m_hd->m_CoefficientText, "coefficient");
    // Compared as rounded text, so that binary noise in the double doesn't matter and a failure
    // shows the amount in the table's form.
    QTEST(RoundDecimalText(m_hd->m_CallMoney, 4), "money");
    QTEST(m_hd->m_CurUser.UserName, "userName");
    QTEST(m_hd->m_AccountUser, "accountUser");
    // The caller's number must stay as recorded, also for callers that are not registered, such as
    // 9999.
    QCOMPARE(m_hd->m_CallerNum, caller);
}

void TestRating::faultyRateCodesRaise_data()
{
    QTest::addColumn<QString>("called");
    // Text that the message must contain so that the faulty row can be found: a rate code for the
    // first two rows, an area code for the negative delay.
    QTest::addColumn<QString>("inner");
    QTest::newRow("zero unit") << "057188886666" << "BAD0";
    QTest::newRow("negative first segment") << "031188886666" << "BADNEG";
    QTest::newRow("negative delay") << "059188886666" << "0591";
}

void TestRating::faultyRateCodesRaise()
{
    QFETCH(QString, called);
    QFETCH(QString, inner);
    try {
        m_hd->Rate(makeRecord("8001", called, "2023-10-03 10:00:00", 60));
        // Reached only if Rate accepted the faulty tariff; without this line the test would pass
        // when no error is raised.
        QFAIL("no error raised");
    } catch (const BillingError &e) {
        // Two parts are checked: the general heading that says the charge was being computed, and
        // the detail that names the faulty entry.
        QVERIFY2(e.message().startsWith(QStringLiteral("计算话费时：")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(inner), qPrintable(e.message()));
    }
    // The object goes on rating.
    m_hd->Rate(makeRecord("8001", "01088886666", "2023-10-03 10:00:00", 60));
    // The shared rater is used again by the next rows and by unitBoundaries, so an error halfway
    // through a call must not spoil the following one. A 60-second call to Beijing must still cost
    // 0.7000.
    QCOMPARE(RoundDecimalText(m_hd->m_CallMoney, 4), QStringLiteral("0.7000"));
}

void TestRating::unitBoundaries_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("money");
    // Units of the first segment: 0 for a call of no length, otherwise 1, as the segment is
    // charged whole from its first second.
    QTest::addColumn<qint64>("first");
    // Units after the first 60 seconds, with each started 30 seconds counted in full. For 91 s, 31
    // s remain, which makes 2 units and 0.5 + 2 * 0.2 = 0.90.
    QTest::addColumn<qint64>("next");
    // sdSeconds 60, sdJCMS 60, sdFeiLv 0.5, JCMS 30, FeiLv 0.2
    QTest::newRow("0 s") << qint64(0) << "0.00" << qint64(0) << qint64(0);
    QTest::newRow("1 s") << qint64(1) << "0.50" << qint64(1) << qint64(0);
    QTest::newRow("60 s") << qint64(60) << "0.50" << qint64(1) << qint64(0);
    QTest::newRow("61 s") << qint64(61) << "0.70" << qint64(1) << qint64(1);
    QTest::newRow("90 s") << qint64(90) << "0.70" << qint64(1) << qint64(1);
    QTest::newRow("91 s") << qint64(91) << "0.90" << qint64(1) << qint64(2);
    // 30 hours are 108000 s; less the first 60 s, 107940 / 30 gives 3598 units and 720.10 in
    // money.
    QTest::newRow("long call") << qint64(3600LL * 30) << RoundDecimalText(0.5 + 3598 * 0.2, 2) << qint64(1) << qint64(3598);
}

void TestRating::unitBoundaries()
{
    QFETCH(qint64, duration);
    m_hd->Rate(makeRecord("8001", "043188886666", "2023-10-03 10:00:00", duration));
    QTEST(RoundDecimalText(m_hd->m_CallMoney, 2), "money");
    QTEST(m_hd->m_FirstUnits, "first");
    QTEST(m_hd->m_NextUnits, "next");
}

// With no rate codes and no default rates in the tables, the rater must fall back on rates of its
// own. The expected amounts equal those of the fixture tariff for the same kinds and durations,
// for example 8.8000 for 65 s abroad.
void TestRating::builtInCodesWithoutDefaults()
{
    test::TestDatabase db(QStringLiteral("sqlite"));
    QVERIFY(db.isOpen());
    createSchema(db);
    SqlFunc->ExecSql("delete from FeiLvDaiMa");
    SqlFunc->ExecSql("delete from mrFeiLv");
    TPBXHuaDan hd(*SqlFunc);
    // Makes sure that the amounts below can't come from rate codes read from the table.
    QCOMPARE(hd.DaiMaArray().size(), size_t(0));
    const QString t = QStringLiteral("2023-10-03 10:00:00");
    struct Case {
        const char *called;
        qint64 duration;
        const char *money;
        int kind;
    } cases[] = {{"0044123", 65, "8.8000", 0}, {"010123", 60, "0.7000", 1}, {"88886666", 200, "0.3800", 4},
                 {"88886666", 180, "0.2000", 4}, {"88886666", 1, "0.2000", 4}, {"88886666", 0, "0.0000", 4}};
    // The local cases show the step: up to 180 s cost 0.20 and 200 s cost 0.20 + 0.18 = 0.3800,
    // while 0 s cost nothing.
    for (const Case &c : cases) {
        hd.Rate(makeRecord("8001", c.called, t, c.duration));
        QCOMPARE(RoundDecimalText(hd.m_CallMoney, 4), QString::fromLatin1(c.money));
        QCOMPARE(hd.m_CallKind, c.kind);
        // The rates have a fallback but the area names don't, so the place stays empty.
        QCOMPARE(hd.AreaName, QString());
    }
}

void TestRating::prefixLists()
{
    test::TestDatabase db(QStringLiteral("sqlite"));
    QVERIFY(db.isOpen());
    createSchema(db);
    loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    // The blanks around the code and the empty row after it test the reading of the list: codes
    // are trimmed and empty ones left out. An empty prefix would fit every number.
    SqlFunc->ExecSql("insert into GjIdList (strId) values (' 009 ')");
    SqlFunc->ExecSql("insert into GjIdList (strId) values ('')");
    SqlFunc->ExecSql("insert into GnIdList (strId) values ('17909')");
    // Built after the inserts, because the lists it uses must already contain the new prefixes.
    TPBXHuaDan hd(*SqlFunc);
    QCOMPARE(hd.GjIdList(), QStringList{"009"});
    const QString t = QStringLiteral("2023-10-03 10:00:00");
    hd.Rate(makeRecord("8001", "00912345", t, 6));
    QCOMPARE(hd.m_CallKind, 0);
    // The fixture has no area for this prefix, so the default international area is expected.
    QCOMPARE(hd.AreaName, QStringLiteral("国际"));
    // With a list, 00 is no longer international and 0 no longer domestic.
    hd.Rate(makeRecord("8001", "0085261234567", t, 6));
    QCOMPARE(hd.m_CallKind, 4);
    hd.Rate(makeRecord("8001", "1790901088886666", t, 6));
    // The listed prefix decides here: a number starting with 17909 counts as domestic and gets the
    // default domestic area.
    QCOMPARE(hd.m_CallKind, 1);
    QCOMPARE(hd.AreaName, QStringLiteral("国内"));
}

void TestRating::emptyExtensionsAndMissingPrefixTables()
{
    test::TestDatabase db(QStringLiteral("sqlite"));
    QVERIFY(db.isOpen());
    createSchema(db);
    // Building the rater must survive the absence of both prefix tables. The lists are then empty
    // and the usual rule holds, so 00 is still international, as the kind 0 below shows.
    SqlFunc->ExecSql("drop table GjIdList");
    SqlFunc->ExecSql("drop table GnIdList");
    TPBXHuaDan hd(*SqlFunc);
    // One entry is expected although this test adds no extension, so the size of this list can't
    // be read as the number of registered extensions.
    QCOMPARE(hd.JxUsers().size(), size_t(1));
    QVERIFY(hd.GjIdList().isEmpty());
    TvlFetchedHd rec = makeRecord("", "0085261234567", "2023-10-03 10:00:00", 6);
    hd.Rate(rec);
    QCOMPARE(hd.m_CallKind, 0);
    // A record without a caller number must come out as unregistered, with an empty number, and
    // not as a match with some blank entry.
    QCOMPARE(hd.m_CurUser.PhoneNum, QString());
    QCOMPARE(hd.m_CurUser.UserName, QStringLiteral("用户未登记"));
    rec.CallerNum = QStringLiteral("8001");
    rec.BAccount = true;
    rec.Account = QStringLiteral("A1");
    hd.Rate(rec);
    // The same unregistered situation, but on an account record: name and department are left
    // empty, and the text 用户未登记 from the previous call must be gone.
    QCOMPARE(hd.m_CurUser.UserName, QString());
    QCOMPARE(hd.m_CurUser.Dept, QString());
    QCOMPARE(hd.m_CurUser.jfStyle, 0);
}

// Here the caller is found by jxhao, kahao and lnum, since the record brings no caller number. 1,
// 2, 3 leads to 张三 with number 8001.
void TestRating::directDialLines()
{
    TQUONHuaDan hd(*SqlFunc);
    TvlFetchedHd rec = makeRecord("", "01088886666", "2023-10-03 10:00:00", 60);
    rec.jxhao = 1;
    rec.kahao = 2;
    rec.lnum = 3;
    hd.Rate(rec);
    QCOMPARE(hd.m_CurUser.UserName, QStringLiteral("张三"));
    QCOMPARE(hd.m_CallerNum, QStringLiteral("8001"));  // a box record takes the line's number
    // Only the line changes, to one without an extension. The three numbers joined by hyphens then
    // stand in for the phone number, 1-2-15, both for the user and for the caller.
    rec.lnum = 15;
    hd.Rate(rec);
    QCOMPARE(hd.m_CurUser.PhoneNum, QStringLiteral("1-2-15"));
    QCOMPARE(hd.m_CallerNum, QStringLiteral("1-2-15"));
    QCOMPARE(hd.m_CurUser.UserName, QStringLiteral("用户未登记"));
    QCOMPARE(hd.m_CurUser.Dept, QStringLiteral("部门未登记"));
    // The rater is reused after a registered caller, so the user fields must be set anew for the
    // unregistered line.
    QCOMPARE(hd.m_CurUser.AgreeNum, QString());
}

namespace {
// Makes the lookup callable from the test, as it is not public in THuaDan, and takes over the
// constructors unchanged.
class RateCodeProbe : public TPBXHuaDan {
public:
    using TPBXHuaDan::TPBXHuaDan;
    using THuaDan::LookupRateCode;
};
} // namespace

// SqlFunc must refer to the fixture database again at this point, since earlier tests opened
// databases of their own and two of them removed rates or tables.
void TestRating::rateCodeTexts()
{
    // A rate code is found by its characters, whether its text is the table's own or a copy.
    RateCodeProbe hd(*SqlFunc);
    // QString shares its buffer when copied, so this value has the same characters in memory as
    // the table's entry. The other cases hold equal text in separate buffers, which would expose a
    // lookup that compares addresses.
    const QString tableFj = [&] {
        for (const TFeiLvDaiMa &d : hd.DaiMaArray())
            if (d.strDaiMa == QLatin1String("FJ"))
                return d.strDaiMa;
        // Without an FJ entry the first case gets an empty code and fails on its expected 1.0, so
        // a missing fixture row is noticed.
        return QString();
    }();
    // Unlike account codes, rate codes are matched with regard to case: fj finds nothing and ends
    // in the fallback, just like an empty code.
    const struct {
        QString code;
        double feiLv;
        double hdFJ;
    } cases[] = {{tableFj, 1.0, 0.1},
                 {QString::fromLatin1("FJ"), 1.0, 0.1},
                 {QString::fromLatin1("FJX").left(2), 1.0, 0.1},
                 {QStringLiteral("GN1"), 0.07, 0},
                 {QString::fromLatin1("GN1"), 0.07, 0},
                 {QString::fromLatin1("fj"), 0.18, 0},  // none: the defaults of a local call
                 {QString(), 0.18, 0}};
    for (const auto &c : cases) {
        // Set before the lookup because the fallback depends on the kind: 0.18 is the rate for a
        // local call. The cases without a match follow GN1 with 0.07, so a rate left over from it
        // would show.
        hd.m_CallKind = 4;
        hd.LookupRateCode(c.code);
        QCOMPARE(hd.FeiLv, c.feiLv);
        QCOMPARE(hd.hdFJ, c.hdFJ);
    }
}

// Halves are rounded away from zero on the decimal value as written, not on its binary form.
void TestRating::moneyRounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("text");
    QTest::newRow("half up 2.675") << 2.675 << 2 << "2.68";  // binary 2.67499999...
    // The double nearest to 1.005 lies slightly below it, so plain rounding of the binary value
    // would give 1.00.
    QTest::newRow("half up 1.005") << 1.005 << 2 << "1.01";
    // -0.125 is exact in binary, so this row tests only the direction: away from zero, to -0.13.
    QTest::newRow("negative half") << -0.125 << 2 << "-0.13";
    // The carry runs through all the nines and adds a digit before the point.
    QTest::newRow("carry") << 9.9995 << 3 << "10.000";
    QTest::newRow("percent 85") << 0.85 * 100 << 0 << "85";
    QTest::newRow("percent 57.5") << 57.5 << 0 << "58";
    QTest::newRow("sum of tenths") << 0.1 + 0.2 << 4 << "0.3000";
    // A negative value that rounds to zero must lose its sign and not appear as -0.00.
    QTest::newRow("tiny negative") << -0.0001 << 2 << "0.00";
}

void TestRating::moneyRounding()
{
    QFETCH(double, value);
    QFETCH(int, places);
    QTEST(RoundDecimalText(value, places), "text");
}

// Nothing here opens a window, so an application object without the GUI is enough and the test
// needs no display.
QTEST_GUILESS_MAIN(TestRating)
#include "tst_rating.moc"
