// Tariff and extension records: the row checks of every billing table through the data module,
// the extension loads, text handlers and row round trip, and the call-record column lists.
#include "billing/callrecordfields.h"
#include "billing/dmodule.h"
#include "billing/vljfclasses.h"
#include "billingtestenv.h"
#include "common/testdb.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::billingtest;

namespace {

// Builds a record from name and value pairs. QVariantMap iterates in key order, so the fields end
// up sorted by name rather than in the order written, and have to be read by name.
QSqlRecord makeRow(const QVariantMap &values)
{
    QSqlRecord r;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The field takes its type from the value. A default QVariant() therefore gives an untyped
        // field that reads as null, which is how the tables below express a missing value.
        QSqlField f(it.key(), it.value().metaType());
        f.setValue(it.value());
        r.append(f);
    }
    return r;
}

} // namespace

// Qt Test runs the slots in declaration order, between initTestCase and cleanupTestCase. The row
// checks work on the SQLite fixture loaded once at the start, while phoneUserLoads opens and fills
// a database of its own for each dialect.
class TestTariffRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowChecks_data();
    void rowChecks();
    void weekdayClamped();
    void captions();
    void phoneUserRowRoundTrip();
    void textHandlers();
    void phoneUserLoads_data() { test::addDialectRows(); }
    void phoneUserLoads();
    void callRecordFields();

private:
    std::unique_ptr<test::TestDatabase> m_db;
};

// The schema must exist before the fixture is loaded into it. If the database does not open, the
// failed check here makes Qt Test skip the test functions.
void TestTariffRecords::initTestCase()
{
    m_db = std::make_unique<test::TestDatabase>(QStringLiteral("sqlite"));
    QVERIFY2(m_db->isOpen(), qPrintable(m_db->errorText()));
    createSchema(*m_db);
    loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
}

void TestTariffRecords::cleanupTestCase()
{
    m_db.reset();
}

// Each row gives a data set, the edited values and, for an edit, the row as stored before. A
// refusal shows up either as a raised error or as a cancelled edit with a warning, so at most one
// of the last two columns is filled.
void TestTariffRecords::rowChecks_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("error");    // raised message, "" none
    QTest::addColumn<QString>("warning");  // cancelled edit's warning, "" none

    // Inserts have no earlier row, so they pass this empty map as the stored one.
    const QVariantMap none;
    // Builds a rate code row. The seconds default to 0, which is accepted, so a row that leaves
    // them out can only fail on the fields it sets.
    auto code = [](const QVariant &c, const QVariant &sd, const QVariant &j, const QVariant &secs = 0) {
        return QVariantMap{{"strDaiMa", c}, {"sdJCMS", sd}, {"JCMS", j}, {"sdSeconds", secs}};
    };
    // A space and a tab count as empty, so the code has to hold something besides white space.
    QTest::newRow("code empty") << "tbfeilvdaima" << true << code(" \t", 60, 60) << none << "\"费率代码\"不能为空." << "";
    QTest::newRow("code exists") << "tbfeilvdaima" << true << code("GJ1", 60, 6) << none << "费率代码 'GJ1' 已经存在." << "";
    // The same duplicate is handled in two ways: inserting GJ1 again raises an error, while
    // renaming T60 to GJ1 cancels the edit and returns the text as a warning.
    QTest::newRow("code renamed to existing") << "tbfeilvdaima" << false << code("GJ1", 60, 6) << code("T60", 60, 30)
                                             << "" << "费率代码 'GJ1' 已经存在.";
    // An edit that keeps its own key must not be taken for a duplicate of itself.
    QTest::newRow("code kept on edit") << "tbfeilvdaima" << false << code("GJ1", 60, 6) << code("GJ1", 60, 6) << "" << "";
    QTest::newRow("first unit 0") << "tbfeilvdaima" << true << code("NEW", 0, 60) << none << "\"首段 秒数/次\" 不能为 0" << "";
    QTest::newRow("first unit -5") << "tbfeilvdaima" << true << code("NEW", -5, 60) << none << "\"首段 秒数/次\" 不能为 0" << "";
    // Null is refused with the same message as 0 and -5, so only a positive first unit passes.
    QTest::newRow("first unit null") << "tbfeilvdaima" << true << code("NEW", QVariant(), 60) << none
                                     << "\"首段 秒数/次\" 不能为 0" << "";
    QTest::newRow("unit 0") << "tbfeilvdaima" << true << code("NEW", 60, 0) << none << "\" 秒数/次 \"不能为 0" << "";
    QTest::newRow("negative first segment") << "tbfeilvdaima" << true << code("NEW", 60, 60, -1) << none
                                            << "\"首段 时长（秒）\" 不能为负数" << "";
    QTest::newRow("new code") << "tbfeilvdaima" << true << code("NEW", 60, 60) << none << "" << "";

    // Builds an area row whose delay defaults to 0, the lowest accepted value.
    auto area = [](const QVariant &c, const QVariant &delay = 0) { return QVariantMap{{"AreaCode", c}, {"Delay", delay}}; };
    QTest::newRow("area empty") << "tbgjfeilv" << true << area("  ") << none << "区号不能为空,表名:GjFeiLv" << "";
    QTest::newRow("area exists") << "tbgnfeilv" << true << area("010") << none << "区号 010 已经存在." << "";
    QTest::newRow("area renamed to existing") << "tbgnfeilv" << false << area("010") << area("021") << ""
                                             << "区号 010 已经存在.";
    // Area codes are unique per table: 010 is refused in tbgnfeilv above but accepted here.
    QTest::newRow("area in other table") << "tbipfeilv" << true << area("010") << none << "" << "";
    QTest::newRow("negative delay") << "tbgnfeilv" << true << area("0999", -1) << none << "\"延时计费\" 不能为负数" << "";

    // Builds a discount band. Each of the four rows below blanks one field and keeps the others
    // valid, so the message shows which check fired.
    auto band = [](const QVariant &c, const QVariant &q, const QVariant &z, const QVariant &x) {
        return QVariantMap{{"AreaCode", c}, {"QSSJ", q}, {"ZZSJ", z}, {"XiShu", x}};
    };
    QTest::newRow("band area") << "tbsjdyouhui" << true << band("", "00:00:00", "07:00:00", 0.5) << none
                               << "时间段优惠的区号不能为空." << "";
    QTest::newRow("band start") << "tbsjdyouhui" << true << band("0", QVariant(), "07:00:00", 0.5) << none
                                << "时间段优惠的起始时间不能为空." << "";
    // The end time is blank as an empty string while the start time above is null; both count as
    // missing.
    QTest::newRow("band end") << "tbsjdyouhui" << true << band("0", "00:00:00", "", 0.5) << none
                              << "时间段优惠的终止时间不能为空." << "";
    QTest::newRow("band coefficient") << "tbsjdyouhui" << true << band("0", "00:00:00", "07:00:00", QVariant()) << none
                                      << "时间段优惠的收费系数不能为空." << "";
    // Extends a valid band with month and day. It captures band by reference, which is fine
    // because it is only called inside this function.
    auto date = [&](const QVariant &m, const QVariant &d) {
        QVariantMap v = band("0", "00:00:00", "23:59:59", 0.9);
        v["Yue"] = m;
        v["Ri"] = d;
        return v;
    };
    QTest::newRow("date month") << "tbriqiyouhui" << true << date(QVariant(), 1) << none << "日期段优惠的月份不能为空." << "";
    QTest::newRow("date day") << "tbriqiyouhui" << true << date(1, QVariant()) << none << "日期段优惠的日期不能为空." << "";
    QTest::newRow("30 February") << "tbriqiyouhui" << true << date(2, 30) << none
                                 << "2月30日可能是无效日期.\r\n没有这个日期。" << "";
    // The row carries no year, so 29 February has to pass although 30 February is refused.
    QTest::newRow("29 February in any year") << "tbriqiyouhui" << true << date(2, 29) << none << "" << "";
    QTest::newRow("month 13") << "tbriqiyouhui" << true << date(13, 1) << none << "13月1日可能是无效日期.\r\n没有这个日期。"
                              << "";
    QVariantMap week = band("0", "00:00:00", "23:59:59", 0.85);
    week["Week"] = QVariant();
    QTest::newRow("week empty") << "tbxinqiyouhui" << true << week << none << "星期优惠的星期不能为空." << "";

    auto user = [](const QVariant &phone, const QVariant &name, const QVariant &dept) {
        return QVariantMap{{"PhoneNum", phone}, {"UserName", name}, {"Dept", dept}};
    };
    QTest::newRow("phone blank") << "tbjixiangpeizhi" << true << user("   ", "a", "b") << none << "电话号码不能为空值。" << "";
    // The number is trimmed before the lookup, so " 8001 " collides with 8001 and the message
    // quotes it without the spaces.
    QTest::newRow("phone exists") << "tbjixiangpeizhi" << true << user(" 8001 ", "a", "b") << none
                                  << "电话号码 8001 已经存在。" << "";
    QTest::newRow("phone kept on edit") << "tbjixiangpeizhi" << false << user("8001", "新名字", "b")
                                        << user("8001", "张三", "b") << "" << "";
    // Unlike rate codes and areas, renaming an extension to an existing number raises an error
    // instead of cancelling with a warning.
    QTest::newRow("phone renamed to existing") << "tbjixiangpeizhi" << false << user("8002", "a", "b")
                                               << user("8001", "a", "b") << "电话号码 8002 已经存在。" << "";
    QTest::newRow("user name") << "tbjixiangpeizhi" << true << user("8100", " ", "b") << none << "用户名称不能为空。" << "";
    QTest::newRow("department") << "tbjixiangpeizhi" << true << user("8100", "a", "") << none << "部门名称不能为空。" << "";
}

// Passes one table row through BeforePost and compares the outcome, whether it returns or throws,
// with the expected texts.
void TestTariffRecords::rowChecks()
{
    QFETCH(QString, dataSet);
    QFETCH(bool, insert);
    QFETCH(QVariantMap, values);
    QFETCH(QVariantMap, stored);
    QFETCH(QString, error);
    QFETCH(QString, warning);
    Tdmodule module;
    TRowEdit row;
    row.state = insert ? TRowEdit::Insert : TRowEdit::Edit;
    row.values = makeRow(values);
    row.stored = makeRow(stored);
    try {
        // The time is passed in, so the result does not depend on the clock.
        const TRowCheckResult result = module.BeforePost(dataSet, row, *SqlFunc, VlDateTime::fromStoredText("2023-10-03 10:00:00"));
        // Reached only when nothing was raised, so it fails for a row that expects an error.
        QCOMPARE(QString(), error);
        QCOMPARE(result.cancelEdit, !warning.isEmpty());
        QCOMPARE(result.warning, warning);
    } catch (const BillingError &e) {
        // An unexpected error fails here as well, because its message is compared with the empty
        // expected text.
        QCOMPARE(e.message(), error);
    }
}

void TestTariffRecords::weekdayClamped()
{
    Tdmodule module;
    // Weekdays are clamped to 0 to 6: 9 becomes 6, -1 becomes 0 and 3 stays.
    for (auto [week, stored] : {std::pair{9, 6}, std::pair{-1, 0}, std::pair{3, 3}}) {
        TRowEdit row;
        row.values = makeRow({{"AreaCode", "0"}, {"Week", week}, {"QSSJ", "00:00:00"}, {"ZZSJ", "23:59:59"}, {"XiShu", 0.8}});
        // The mixed-case name reaches the same checks as the lower-case one used in the table
        // above.
        module.BeforePost("tbXinQiYouHui", row, *SqlFunc);
        QCOMPARE(row.values.value("Week").toInt(), stored);
    }
    // A new extension row gets its insert defaults.
    TRowEdit row;
    // The defaults replace values already present: BShiHua goes from 1 to 0 and Ri from 5 to 21.
    // InitDateTime is included as a null date because QSqlRecord ignores a value set for a field
    // it does not have.
    row.values = makeRow({{"PhoneNum", "8100"}, {"UserName", "a"}, {"Dept", "b"}, {"BShiHua", 1}, {"Ri", 5},
                          {"InitDateTime", QVariant(QMetaType::fromType<QDateTime>())}});
    module.BeforePost("tbjixiangpeizhi", row, *SqlFunc, VlDateTime::fromStoredText("2023-10-03 10:00:00"));
    QCOMPARE(row.values.value("BShiHua").toInt(), 0);
    QCOMPARE(row.values.value("Ri").toInt(), 21);
    QCOMPARE(RowDateTime(row.values, "InitDateTime").toStoredText(), QStringLiteral("2023-10-03 10:00:00"));
}

void TestTariffRecords::captions()
{
    Tdmodule module;
    const auto rate = module.AfterOpenCaptions("tbfeilvdaima");
    QCOMPARE(rate.size(), 10);
    QVERIFY(rate.at(0).hidden);
    QCOMPARE(rate.at(4).label, QStringLiteral("首段|费率（元/次）"));
    QCOMPARE(rate.at(8).displayFormat, QStringLiteral("##0%"));
    QCOMPARE(module.AfterOpenCaptions("tbmrfeilv").at(4).label, QStringLiteral("延时计费"));
    QCOMPARE(module.AfterOpenCaptions("tbriqiyouhui").size(), 6);
    QCOMPARE(module.AfterOpenCaptions("tbxinqiyouhui").last().label, QStringLiteral("星期"));
    QCOMPARE(module.DataSet("tbipfeilv")->tag, 3);
    // The tag of a rate data set doubles as its index into RateTableNames, so the two orders have
    // to stay in step.
    QCOMPARE(RateTableNames().at(module.DataSet("tbmrfeilv")->tag), QStringLiteral("mrFeiLv"));
    // The source name swaps the "tb" prefix for "ds"; a name without that prefix, such as query,
    // just gets "ds" in front.
    QCOMPARE(Tdmodule::DataSourceName("tbgjfeilv"), QStringLiteral("dsgjfeilv"));
    QCOMPARE(Tdmodule::DataSourceName("query"), QStringLiteral("dsquery"));
    const auto users = module.AfterOpenCaptions("tbjixiangpeizhi");
    // Searches the whole list, so the column may move without breaking this check.
    QVERIFY(std::any_of(users.cbegin(), users.cend(), [](const TFieldCaption &c) {
        return c.field == "BYaJinControl" && c.label == QStringLiteral("月统计规则|余额不够锁分机") && c.width == 4;
    }));
}

void TestTariffRecords::phoneUserRowRoundTrip()
{
    QSqlRecord rec;
    {
        // The condition matches no row, but the result still describes the columns, which gives an
        // empty record with the table's own fields. The inner block ends the query before the
        // record is used.
        QSqlQuery q = SqlFunc->OpenQuery("select * from JiXiangPeiZhi where 1=0");
        rec = q.record();
    }
    TPhoneUser u;
    QCOMPARE(u.jfStyle, 0);
    QCOMPARE(u.UserName, QStringLiteral("用户未登记"));
    QCOMPARE(u.Dept, QStringLiteral("部门未登记"));
    QVERIFY(u.BeAddFee && u.bContinueDial && u.Rule.BShiHua);
    QVERIFY_THROWS_EXCEPTION(BillingError, u.WriteToDataSet(rec));  // no phone number
    u.PhoneNum = "8200";
    // A new user starts with a placeholder name, so it must be cleared to reach the name check.
    // The phone number is set first because its absence raises an error too.
    u.UserName.clear();
    try {
        u.WriteToDataSet(rec);
        // Without this, a write that raised nothing would pass unnoticed.
        QFAIL("no error");
    } catch (const BillingError &e) {
        QCOMPARE(e.message(), QStringLiteral("电话用户名称不能为空。"));
    }
    u.UserName = "王五";
    // The time is a fraction of a day: 0.3125 * 24 is 7.5 hours, read back below as 07:30.
    u.WakeTime = VlDateTime::fromDayNumber(0.3125);
    u.BLockPhone = true;
    u.yytPrintStyle = 2;
    u.Rule.Ri = 10;
    u.WriteToDataSet(rec);
    TPhoneUser back;
    // Reading into a fresh object shows that the values travelled through the record.
    back.ReadFromDataSet(rec);
    QCOMPARE(back.PhoneNum, QStringLiteral("8200"));
    QCOMPARE(TPhoneUser::WakeTimeGetText(back.WakeTime), QStringLiteral("07:30"));
    QVERIFY(back.BLockPhone);
    QCOMPARE(back.yytPrintStyle, 2);
    QCOMPARE(back.Rule.Ri, 10);
    TPhoneUser copy(back);
    QCOMPARE(copy.UserName, QStringLiteral("王五"));
    // Assigning an object to itself must leave its fields intact.
    copy.Assign(copy);
    QCOMPARE(copy.UserName, QStringLiteral("王五"));
}

void TestTariffRecords::textHandlers()
{
    QCOMPARE(TPhoneUser::WakeTimeGetText(VlDateTime()), QString());
    QCOMPARE(TPhoneUser::JfStyleGetText(1), QStringLiteral("延时计费"));
    QCOMPARE(TPhoneUser::JfStyleGetText(2), QStringLiteral("反极计费"));
    // The combined caption is stored as 0, next to 1 and 2 for the single styles.
    QCOMPARE(TPhoneUser::JfStyleSetText(QStringLiteral("延时+反极")), 0);
    QCOMPARE(TPhoneUser::JfStyleSetText(QStringLiteral("反极计费")), 2);
    QCOMPARE(TPhoneUser::LineTypeGetText(7), QStringLiteral("虚拟网电话"));
    // Caption and code are not one to one: 7 is shown with this caption, yet the caption is stored
    // as 1, so a 7 sent through both handlers comes back as 1.
    QCOMPARE(TPhoneUser::LineTypeSetText(QStringLiteral("虚拟网电话")), 1);
    QCOMPARE(YytPrintStyleCaptions().at(2), QStringLiteral("√打印收据"));
}

// Loads by number and by line, first for registered extensions and then for unknown ones, reusing
// one object to show which fields a failed lookup replaces.
void TestTariffRecords::phoneUserLoads()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createSchema(db);
    loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    TPhoneUser u;
    u.LoadByPhoneNum("8001", *SqlFunc);
    QCOMPARE(u.UserName, QStringLiteral("张三"));
    QCOMPARE(u.AgreeNum, QStringLiteral("HT-01"));
    QCOMPARE(u.PortNum, 5);
    // A marker value: the failed lookup below must leave the port alone while it fills in the
    // number, the placeholder names and the style.
    u.PortNum = 42;
    u.LoadByPhoneNum("7777", *SqlFunc);
    QCOMPARE(u.PhoneNum, QStringLiteral("7777"));
    QCOMPARE(u.UserName, QStringLiteral("没有登记"));
    QCOMPARE(u.Dept, QStringLiteral("没有登记"));
    QCOMPARE(u.jfStyle, 2);
    QVERIFY(u.Rule.BShiHua);
    QCOMPARE(u.PortNum, 42);
    u.LoadByLine(1, 2, 4, *SqlFunc);
    QCOMPARE(u.PhoneNum, QStringLiteral("8002"));
    // No extension is on this line, so the number is made up from the three arguments, 3, 2 and
    // 17, as <3-2-17>.
    u.LoadByLine(3, 2, 17, *SqlFunc);
    QCOMPARE(u.PhoneNum, QStringLiteral("<3-2-17>"));

    // The object holds the made-up extension at this point, so a registered one is loaded again
    // before its flags are written.
    u.LoadByPhoneNum("8001", *SqlFunc);
    u.bYingYeTing = true;
    u.yytPrintStyle = 2;
    u.UpdateBusinessHallFlags(*SqlFunc);
    TPhoneUser again;
    // A second object is loaded so that the flags are read from the database and not from the
    // memory of the first.
    again.LoadByPhoneNum("8001", *SqlFunc);
    QVERIFY(again.bYingYeTing);
    QCOMPARE(again.yytPrintStyle, 2);

    QStringList depts;
    TPhoneUser::ListJiXiangFieldValues("dept", depts, *SqlFunc);
    // Sorted so that the comparison does not depend on the order in which the database returns the
    // departments.
    depts.sort();
    QCOMPARE(depts, QStringList({"营业厅", "财务部", "销售部"}));
    // The first argument has to be a plain column name; anything more raises an error instead of
    // returning a list.
    QVERIFY_THROWS_EXCEPTION(BillingError, TPhoneUser::ListJiXiangFieldValues("Dept; drop table x", depts, *SqlFunc));
}

void TestTariffRecords::callRecordFields()
{
    TvlStrItems<TVlCXField> query;
    ListCallRecordQueryFields(query, *SqlFunc);
    QStringList labels;
    for (int i = 0; i < query.Count(); ++i)
        labels << query.List.Strings(i);
    // The comparison covers the order of the labels as well as their text.
    QCOMPARE(labels, QStringList({"主叫号码", "用户名称", "被叫号码", "被叫地点", "部门名称", "中继", "合同号", "帐号", "话费"}));
    TvlStrItems<TVlCXField> group;
    ListCallRecordGroupFields(group, *SqlFunc);
    QCOMPARE(group.Count(), 4);
    // An old table without AccountUser and BAccount is dressed without them.
    QSqlRecord old;
    for (const char *f : {"PhoneNum", "UserName", "Account", "AgreeNum", "Dept", "Trk", "callNum", "callPlace",
                          "startDateTime", "Duration", "coefficient", "callMoney"})
        old.append(QSqlField(f));
    // Twelve fields give twelve captions, so the two absent columns add no entries of their own.
    QCOMPARE(CallRecordFieldCaptions(old).size(), 12);
    old.remove(old.indexOf("Trk"));
    // Trk is required, unlike AccountUser and BAccount, so a record without it raises an error.
    QVERIFY_THROWS_EXCEPTION(BillingError, CallRecordFieldCaptions(old));
    // Columns are found whatever the case of the name, as TRK and callmoney show.
    QCOMPARE(FindCallRecordGridColumn("TRK")->title, QStringLiteral("中继号"));
    QCOMPARE(FindCallRecordGridColumn("callmoney")->footer, TCallRecordGridColumn::SumFooter);
}

QTEST_GUILESS_MAIN(TestTariffRecords)
#include "tst_tariffrecords.moc"
