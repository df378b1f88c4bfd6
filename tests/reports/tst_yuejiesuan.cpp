// Monthly settlement on both dialects: a table of months (rent, subsidy, carry-over, subsidy left
// dropped, free directions, local calls, the start of monthly statistics, calls exactly at the
// settlement day's midnight, January from December), recompute without doubling, refusals, the
// rule written to one phone, one user's phones or all, and the runner's jobs.
#include "acquisition/yuetongji.h"
#include "billing/vljfclasses.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dmconnect.h"
#include "reports/ui/frmaddyuetongji.h"
#include "reports/ui/frmyuetongjirule.h"
#include "reports/yuejiesuan.h"
#include "ui/dornshell.h"
#include "ui/programcomposition.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <QSqlQuery>
#include <QtTest>

using namespace wdorn;

namespace {

struct Call {
    const char *table;
    const char *callNum;
    int account;
    const char *start;
    double money;
};

// All calls belong to 8001. With settlement day 21, March 2024 runs from 2024-02-21 to 2024-03-21,
// both midnights included, and totals 41.45: 30 + (1.25 + 4 + 2.5) + 0.5 + (2 + 1) + 0.2. The call
// with account 1 (0.30) and the one in nxhd (0.70) stay out of every sum, so either would show in
// the total if it were counted.
const Call kCalls[] = {
    {"gnhd", "02155556666", 0, "2023-12-25 08:00:00", 3.0},
    {"gnhd", "01088886666", 0, "2024-02-21 00:00:00", 1.25},
    {"pthd", "88886666", 0, "2024-03-01 09:00:00", 0.2},
    {"teshuhuadan", "96000", 0, "2024-03-02 09:00:00", 0.5},
    {"IPhd", "179090106666", 0, "2024-03-03 09:00:00", 2.0},
    {"gnhd", "08001234567", 0, "2024-03-04 09:00:00", 4.0},
    {"IPhd", "179090107777", 0, "2024-03-05 10:00:00", 1.0},
    {"pthd", "88880000", 1, "2024-03-06 09:00:00", 0.3},
    {"nxhd", "8002", 0, "2024-03-07 09:00:00", 0.7},
    {"gjhd", "0016505551234", 0, "2024-03-10 10:00:00", 30.0},
    {"gnhd", "02166667777", 0, "2024-03-21 00:00:00", 2.5},
};

// Fills the database behind the global dmConnect and SqlFunc, so a test opens its database first.
// The tables must exist before the inserts, hence CreateMissingTables at the top.
void loadCalls(const QString &database)
{
    dmConnect->CreateMissingTables(database);
    SqlTransaction trans(*SqlFunc);
    // 8001 and 8002 share a user name and department, making them one user with two phones, while
    // 8003 belongs to someone else; ruleScopes relies on this. The three deposits differ so that
    // an overwritten one can be told apart.
    const QString ext = QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, YaJin) values (:p, :u, :d, :y)");
    SqlFunc->ExecSql(ext, TvlSqlParams().add(QStringLiteral("p"), QStringLiteral("8001")).add(QStringLiteral("u"), QStringLiteral("张三"))
                              .add(QStringLiteral("d"), QStringLiteral("财务部")).add(QStringLiteral("y"), 100.0));
    SqlFunc->ExecSql(ext, TvlSqlParams().add(QStringLiteral("p"), QStringLiteral("8002")).add(QStringLiteral("u"), QStringLiteral("张三"))
                              .add(QStringLiteral("d"), QStringLiteral("财务部")).add(QStringLiteral("y"), 200.0));
    SqlFunc->ExecSql(ext, TvlSqlParams().add(QStringLiteral("p"), QStringLiteral("8003")).add(QStringLiteral("u"), QStringLiteral("李四"))
                              .add(QStringLiteral("d"), QStringLiteral("销售部")).add(QStringLiteral("y"), 300.0));
    // A table name can't be bound as a parameter, so it is put into the text; the values are
    // bound.
    for (const Call &c : kCalls)
        SqlFunc->ExecSql(QStringLiteral("insert into %1 (PhoneNum, UserName, callNum, BAccount, startDateTime, callMoney) "
                                        "values ('8001', '张三', :n, :b, :s, :m)")
                             .arg(QLatin1String(c.table)),
                         TvlSqlParams().add(QStringLiteral("n"), QString::fromLatin1(c.callNum)).add(QStringLiteral("b"), c.account)
                             .add(QStringLiteral("s"), VlDateTime::fromStoredText(QString::fromLatin1(c.start)))
                             .add(QStringLiteral("m"), c.money));
    // The prefix 0800 covers the call to 08001234567, worth 4.00, which drops out when free
    // directions are filtered.
    SqlFunc->ExecSql(QStringLiteral("insert into MianFeiJuXiang (Juxiang) values ('0800')"));
    trans.commit();
}

// The month rule as test data. The defaults describe the plain case, and each test changes only
// the fields it is about; an empty init stands for a rule without a start time.
struct Rule {
    int ri = 21;
    double rent = 10, subsidy = 25;
    bool toZero = false, guolv = false, shihua = true;
    QString init = QStringLiteral("2020-01-01 00:00:00");
};

// Reads the extension afresh from the database. A user loaded before writeRule still carries the
// old rule, so callers load again after changing it.
TPhoneUser storedUser(const QString &phone)
{
    TPhoneUser u;
    u.LoadByPhoneNum(phone, *SqlFunc);
    return u;
}

// Loads the stored user first, so that rule fields not listed in Rule keep their stored values,
// and then writes with scope 0, which reaches phone 8001 alone.
void writeRule(const Rule &r)
{
    TPhoneUser u = storedUser(QStringLiteral("8001"));
    u.Rule.Ri = r.ri;
    u.Rule.YueZuJin = r.rent;
    u.Rule.YueBuZhu = r.subsidy;
    u.Rule.BLeftBuZhuToZero = r.toZero;
    u.Rule.BGuoLvJuXiang = r.guolv;
    u.Rule.BShiHua = r.shihua;
    u.Rule.InitDateTime = VlDateTime::fromStoredText(r.init);
    u.UpdateMonthRule(0, *SqlFunc);
}

// "gj,gn,bd,ip,pt|sum|last|due|left|from|to" of a stored row.
QString settlement(int year, int month, const QString &phone = QStringLiteral("8001"))
{
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select * from YueJieSuan where Nian = :n and Yue = :y and PhoneNum = :p"),
                                     TvlSqlParams().add(QStringLiteral("n"), year).add(QStringLiteral("y"), month)
                                         .add(QStringLiteral("p"), phone));
    if (!q.next())
        return QStringLiteral("none");
    TYueJieSuan s;
    s.ReadFromDataSet(q.record());
    // Two fixed decimals hide floating-point noise from summing the calls, such as a total a hair
    // away from 41.45.
    auto m = [](double v) { return QString::number(v, 'f', 2); };
    return QStringLiteral("%1,%2,%3,%4,%5|%6|%7|%8|%9|%10|%11")
        .arg(s.gjCS).arg(s.gnCS).arg(s.bdCS).arg(s.ipCS).arg(s.ptCS)
        .arg(m(s.sumMoney), m(s.LastLeftBuZhu), m(s.YingJiaoHuaFei), m(s.LeftBuZhu), s.QSSJ.toStoredText(), s.ZZSJ.toStoredText());
}

QStringList monthIndexes()
{
    // PostgreSQL folds unquoted names to lower case, while SQLite keeps them as created, hence the
    // two spellings of the table name.
    const bool pg = SqlFunc->Database().driverName() == QLatin1String("QPSQL");
    QSqlQuery q = SqlFunc->OpenQuery(pg ? QStringLiteral("select indexname from pg_indexes where tablename = 'yuejiesuan'")
                                        : QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = 'YueJieSuan'"));
    QStringList names;
    while (q.next())
        if (q.value(0).toString().startsWith(QLatin1String("ux_")))
            names << q.value(0).toString();
    return names;
}

int rowCount(const QString &where = {})
{
    return SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YueJieSuan ") + where);
}

} // namespace

// Lets Rule be used with addColumn and QFETCH. The macro specialises a Qt template, so it has to
// stand outside the namespace above.
Q_DECLARE_METATYPE(Rule)

class tst_YueJieSuan : public QObject {
    Q_OBJECT
    ProgramComposition m_program;  // installs the runner's settlement as the program does

private slots:
    // The pattern is part of the warning Qt prints when a database connection is used from a
    // thread other than the one it belongs to.
    void initTestCase() { QTest::failOnWarning(QRegularExpression(QStringLiteral("QSqlDatabasePrivate::database"))); }
    void months_data();
    void months();
    void refusals_data();
    void refusals();
    void recomputeReplaces_data() { test::addDialectRows(); }
    void recomputeReplaces();
    void batchOfUsers_data() { test::addDialectRows(); }
    void batchOfUsers();
    void keyOfOlderDatabase_data() { test::addDialectRows(); }
    void keyOfOlderDatabase();
    void ruleScopes_data();
    void ruleScopes();
    void runnerJobs_data() { test::addDialectRows(); }
    void runnerJobs();
    void addDialog_data();
    void addDialog();
    void ruleDialog_data();
    void ruleDialog();
};

void tst_YueJieSuan::months_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<Rule>("rule");
    // Months are settled in the order listed and only the last one is compared, so an earlier
    // entry serves to leave a subsidy behind for the next.
    QTest::addColumn<QStringList>("months");
    // The amount due is calls + rent - subsidy - carried subsidy, and a negative result becomes
    // subsidy left over. For March that is 41.45 + 10 - 25 = 26.45. February has 1.25 + 10 - 25 =
    // -13.75, so 0 is due and 13.75 is left; settled before March, it lowers March to 12.70.
    QTest::addColumn<QString>("expected");
    Rule plain;
    Rule guolv = plain;
    // Drops the 0800 call: 41.45 - 4.00 = 37.45, and the second count falls from 3 to 2.
    guolv.guolv = true;
    Rule noLocal = plain;
    // Drops the call in pthd worth 0.20: the last count becomes 0 and the sum 41.25.
    noLocal.shihua = false;
    Rule toZero = plain;
    // February's 13.75 isn't carried over, so March comes out as if it had been settled on its
    // own.
    toZero.toZero = true;
    Rule lateStart = plain;
    // Exactly the time of the IP call worth 1.00, so the start is shown to be inclusive. March
    // keeps only the calls from then on: 1 + 30 + 2.50 = 33.50. February's period collapses to
    // this single instant and still counts that one call.
    lateStart.init = QStringLiteral("2024-03-05 10:00:00");
    Rule small = plain;
    // Too large to be used up: February leaves 50 - 11.25 = 38.75, and March leaves 50 + 38.75 -
    // 51.45 = 37.30 with nothing due.
    small.subsidy = 50;
    const struct {
        const char *name;
        Rule rule;
        QStringList months;
        const char *expected;
    } rows[] = {
        {"march", plain, {"2024-3"}, "1,3,1,2,1|41.45|0.00|26.45|0.00|2024-02-21 00:00:00|2024-03-21 00:00:00"},
        {"free directions left out", guolv, {"2024-3"}, "1,2,1,2,1|37.45|0.00|22.45|0.00|2024-02-21 00:00:00|2024-03-21 00:00:00"},
        {"without local calls", noLocal, {"2024-3"}, "1,3,1,2,0|41.25|0.00|26.25|0.00|2024-02-21 00:00:00|2024-03-21 00:00:00"},
        {"midnight call in february too", plain, {"2024-2"}, "0,1,0,0,0|1.25|0.00|0.00|13.75|2024-01-21 00:00:00|2024-02-21 00:00:00"},
        {"midnight call in april too", plain, {"2024-4"}, "0,1,0,0,0|2.50|0.00|0.00|12.50|2024-03-21 00:00:00|2024-04-21 00:00:00"},
        {"carry-over", plain, {"2024-2", "2024-3"}, "1,3,1,2,1|41.45|13.75|12.70|0.00|2024-02-21 00:00:00|2024-03-21 00:00:00"},
        {"carry-over kept", small, {"2024-2", "2024-3"}, "1,3,1,2,1|41.45|38.75|0.00|37.30|2024-02-21 00:00:00|2024-03-21 00:00:00"},
        {"subsidy left dropped", toZero, {"2024-2", "2024-3"}, "1,3,1,2,1|41.45|0.00|26.45|0.00|2024-02-21 00:00:00|2024-03-21 00:00:00"},
        {"start of statistics clips", lateStart, {"2024-3"}, "1,1,0,1,0|33.50|0.00|18.50|0.00|2024-03-05 10:00:00|2024-03-21 00:00:00"},
        {"month before the start", lateStart, {"2024-2"}, "0,0,0,1,0|1.00|0.00|0.00|14.00|2024-03-05 10:00:00|2024-03-05 10:00:00"},
        {"january from december", plain, {"2023-12", "2024-1"}, "0,1,0,0,0|3.00|15.00|0.00|27.00|2023-12-21 00:00:00|2024-01-21 00:00:00"},
    };
    // Every case runs on each dialect, with the dialect in the row name so that a failure on one
    // database is recognisable.
    for (const QString &dialect : test::testDialects())
        for (const auto &r : rows)
            QTest::addRow("%s %s", qPrintable(dialect), r.name) << dialect << r.rule << r.months << QString::fromLatin1(r.expected);
}

void tst_YueJieSuan::months()
{
    QFETCH(QString, dialect);
    QFETCH(Rule, rule);
    QFETCH(QStringList, months);
    QFETCH(QString, expected);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    writeRule(rule);
    const TPhoneUser user = storedUser(QStringLiteral("8001"));
    // The order matters: settling a month takes over the subsidy left in the row of the month
    // before, which must be stored by then. December 2023 before January 2024 covers the change of
    // year.
    for (const QString &ym : months)
        SettlePhoneMonth(user, ym.section(u'-', 0, 0).toInt(), ym.section(u'-', 1, 1).toInt());
    const QString last = months.last();
    QCOMPARE(settlement(last.section(u'-', 0, 0).toInt(), last.section(u'-', 1, 1).toInt()), expected);
    // Each settled month adds one row; the month it carries over from isn't created on the side.
    QCOMPARE(rowCount(), int(months.size()));
}

void tst_YueJieSuan::refusals_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("error");
    Rule day30;
    // March would start on 30 February, which doesn't exist even in the leap year 2024, so the
    // failure comes from building the period and not from the rule itself.
    day30.ri = 30;
    Rule noDay;
    noDay.ri = 0;
    Rule noStart;
    noStart.init.clear();
    for (const QString &dialect : test::testDialects()) {
        QTest::addRow("%s day beyond february", qPrintable(dialect)) << dialect << day30 << 3 << QStringLiteral("'2024-2-30 00:00:00' is not a valid date and time");
        QTest::addRow("%s no settlement day", qPrintable(dialect)) << dialect << noDay << 3 << QStringLiteral("没有设置电话: 8001 的月统计结算日。");
        QTest::addRow("%s no start", qPrintable(dialect)) << dialect << noStart << 3 << QStringLiteral("没有设置电话: 8001 的月统计初始时间。");
    }
}

void tst_YueJieSuan::refusals()
{
    QFETCH(QString, dialect);
    QFETCH(Rule, rule);
    QFETCH(int, month);
    QFETCH(QString, error);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    writeRule(rule);
    // Stays empty if nothing is thrown, so a settlement that wrongly succeeds fails the comparison
    // with the expected text.
    QString message;
    try {
        SettlePhoneMonth(storedUser(QStringLiteral("8001")), 2024, month);
    } catch (const std::exception &e) {
        message = ExceptionMessage(e);
    }
    QCOMPARE(message, error);
    // A refused settlement must not leave a partly filled row behind.
    QCOMPARE(rowCount(), 0);
    // the lock was released: a valid rule settles at once
    writeRule(Rule());
    SettlePhoneMonth(storedUser(QStringLiteral("8001")), 2024, month);
    QCOMPARE(rowCount(), 1);
}

void tst_YueJieSuan::recomputeReplaces()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    writeRule(Rule());
    SettlePhoneMonth(storedUser(QStringLiteral("8001")), 2024, 3);
    Rule dearer;
    // The second run must use the new rent: 41.45 + 20 - 25 = 36.45, where the first gave 26.45.
    dearer.rent = 20;
    writeRule(dearer);
    SettlePhoneMonth(storedUser(QStringLiteral("8001")), 2024, 3);
    QCOMPARE(rowCount(), 1);
    // Fields between the bars count from 0, so 3 picks the amount due.
    QCOMPARE(settlement(2024, 3).section(u'|', 3, 3), QStringLiteral("36.45"));
    // a second station's row for the same month is refused by the database's key
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (PhoneNum, Nian, Yue) values ('8001', 2024, 3)")));
    QCOMPARE(rowCount(), 1);
    TYueJieSuan s;
    s.Nian = 2024;
    s.Yue = 3;
    QVERIFY(s.HasMonthRows());
    QVERIFY(!s.IsTableEmpty());
    QCOMPARE(s.GetMaxNian(), 2024);
    QCOMPARE(s.GetMaxYue(2024), 3);
}

// Settling many users in batches gives each the rows settling them one by one gives, February's
// subsidy carried into March; the users differ in their periods, free directions and local calls.
void tst_YueJieSuan::batchOfUsers()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    // Gives 8003 copies of 8001's calls at three times the price, so mixing up the two phones'
    // sums would change the amounts. The marker %1 occurs twice and both are replaced by the table
    // name.
    for (const char *table : {"gnhd", "pthd", "IPhd", "gjhd", "teshuhuadan"})
        SqlFunc->ExecSql(QStringLiteral("insert into %1 (PhoneNum, UserName, callNum, BAccount, startDateTime, callMoney) "
                                        "select '8003', UserName, callNum, BAccount, startDateTime, callMoney * 3 from %1 "
                                        "where PhoneNum = '8001'").arg(QLatin1String(table)));
    const QStringList phones{QStringLiteral("8001"), QStringLiteral("8002"), QStringLiteral("8003")};
    // The rules are changed only on these copies and never written to the database; settlement
    // works from the user object it is given.
    QList<TPhoneUser> users;
    for (const QString &p : phones) {
        users << storedUser(p);
        users.last().Rule.InitDateTime = VlDateTime::fromStoredText(QStringLiteral("2020-01-01 00:00:00"));
        users.last().Rule.YueBuZhu = 25;
    }
    users[0].Rule.BGuoLvJuXiang = true;
    users[0].Rule.BShiHua = false;
    // With day 5, March runs from 5 February to 5 March, and the start on 1 February cuts into the
    // February period. This user's periods therefore differ from those of the users with day 21.
    users[2].Rule.Ri = 5;
    users[2].Rule.InitDateTime = VlDateTime::fromStoredText(QStringLiteral("2024-02-01 00:00:00"));
    users[2].Rule.YueBuZhu = 40;
    // Enough users for the run to read every number's sums at once.
    for (int i = 0; i < 20; ++i) {
        // These numbers have no extension row and no calls; they only add to the size of the
        // batch, bringing it to 23 users.
        users << storedUser(QString::number(9100 + i));
        users.last().Rule.Ri = 21;
        users.last().Rule.InitDateTime = VlDateTime::fromStoredText(QStringLiteral("2020-01-01 00:00:00"));
    }
    QStringList oneByOne;
    // All of February comes before March, so each user's subsidy left is stored when March needs
    // it. The batched runs below keep the same order.
    for (int month : {2, 3})
        for (const TPhoneUser &u : users)
            SettlePhoneMonth(u, 2024, month);
    for (const QString &p : phones)
        oneByOne << settlement(2024, 2, p) + u';' + settlement(2024, 3, p);
    // Calls fall in the periods compared.
    QVERIFY(!oneByOne[0].section(u';', 1).startsWith(QStringLiteral("0,0,0,0,0|")));
    QVERIFY(!oneByOne[2].section(u';', 1).startsWith(QStringLiteral("0,0,0,0,0|")));
    QVERIFY(oneByOne[0] != oneByOne[2]);
    // The three users alone (their own numbers' sums), then with the others (every number's sums).
    for (const qsizetype count : {qsizetype(3), users.size()}) {
        // Removes the rows of the previous round, so that a match can't come from results already
        // there.
        SqlFunc->ExecSql(QStringLiteral("delete from YueJieSuan"));
        SettleUsersMonth(users.mid(0, count), 2024, 2);
        SettleUsersMonth(users.mid(0, count), 2024, 3);
        QStringList batched;
        for (const QString &p : phones)
            batched << settlement(2024, 2, p) + u';' + settlement(2024, 3, p);
        QCOMPARE(batched, oneByOne);
        // Two months for each user: 6 rows for the three users alone, 46 for all 23.
        QCOMPARE(rowCount(), int(2 * count));
    }
}

// A database of an older layout: no key and two rows of one month, or the key under an earlier name.
// The first settlement keeps the newest row and leaves one key.
void tst_YueJieSuan::keyOfOlderDatabase()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    QCOMPARE(monthIndexes(), QStringList{QStringLiteral("ux_yuejiesuan_phone_month")});
    // The key has to go first, or it would refuse the second of the two February rows inserted
    // next.
    SqlFunc->ExecSql(QStringLiteral("drop index ux_yuejiesuan_phone_month"));
    for (int money : {10, 20})
        SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (PhoneNum, Nian, Yue, sumMoney) values ('8001', 2024, 2, %1)").arg(money));
    writeRule(Rule());
    SettlePhoneMonth(storedUser(QStringLiteral("8001")), 2024, 3);
    // One February row and the new March row: the duplicate is gone. The February row left holds
    // 20, the amount inserted last.
    QCOMPARE(rowCount(), 2);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select sumMoney from YueJieSuan where Yue = 2")), 20);
    QCOMPARE(monthIndexes(), QStringList{QStringLiteral("ux_yuejiesuan_phone_month")});

    // The key under its earlier name goes when the index script runs (every start).
    SqlFunc->ExecSql(QStringLiteral("create unique index ux_yuejiesuan_month on YueJieSuan (Nian, Yue, PhoneNum)"));
    dmConnect->RunIndexScripts(QStringLiteral("YueJieSuan"));
    QCOMPARE(monthIndexes(), QStringList{QStringLiteral("ux_yuejiesuan_phone_month")});
}

void tst_YueJieSuan::ruleScopes_data()
{
    QTest::addColumn<QString>("dialect");
    // 0 is the phone itself, 1 every phone with the same user, 2 all phones. With another number,
    // here 5, the rule still goes to all phones but no settlement rows are deleted.
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("rents");       // rent of 8001, 8002, 8003 after the update
    QTest::addColumn<QString>("leftRows");    // settlement phones left after re-initialising
    for (const QString &dialect : test::testDialects()) {
        QTest::addRow("%s this phone", qPrintable(dialect)) << dialect << 0 << "7.50,0.00,0.00" << "8002,8003";
        QTest::addRow("%s this user", qPrintable(dialect)) << dialect << 1 << "7.50,7.50,0.00" << "8003";
        QTest::addRow("%s all users", qPrintable(dialect)) << dialect << 2 << "7.50,7.50,7.50" << "";
        QTest::addRow("%s other scope", qPrintable(dialect)) << dialect << 5 << "7.50,7.50,7.50" << "8001,8002,8003";
    }
}

void tst_YueJieSuan::ruleScopes()
{
    QFETCH(QString, dialect);
    QFETCH(int, scope);
    QFETCH(QString, rents);
    QFETCH(QString, leftRows);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    // Starts from zero, so that a rent of 7.50 afterwards marks exactly the phones the update
    // reached.
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set YueZuJin = 0"));
    // Gives each phone one settlement row, so the rows missing afterwards show which phones were
    // re-initialised.
    for (const char *phone : {"8001", "8002", "8003"})
        SettlePhoneMonth(storedUser(QString::fromLatin1(phone)), 2024, 3);
    TPhoneUser u = storedUser(QStringLiteral("8001"));
    u.Rule.YueZuJin = 7.5;
    // The deposit belongs to the single phone and isn't part of what is written: the stored 100,
    // 200 and 300 have to survive this 999 in every scope.
    u.Rule.YaJin = 999;
    u.InitMonthRule(scope, *SqlFunc);
    QStringList got, deposits, left;
    // Ordered by phone, so the position in the joined text identifies the phone.
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select YueZuJin, YaJin from JiXiangPeiZhi order by PhoneNum"));
    while (q.next()) {
        got << QString::number(q.value(0).toDouble(), 'f', 2);
        deposits << QString::number(q.value(1).toDouble(), 'f', 0);
    }
    QCOMPARE(got.join(u','), rents);
    QCOMPARE(deposits.join(u','), QStringLiteral("100,200,300"));
    QSqlQuery r = SqlFunc->OpenQuery(QStringLiteral("select PhoneNum from YueJieSuan order by PhoneNum"));
    while (r.next())
        left << r.value(0).toString();
    QCOMPARE(left.join(u','), leftRows);
}

void tst_YueJieSuan::runnerJobs()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    writeRule(Rule());
    auto *thread = new TYueTongJiThread;
    const TPhoneUser user = storedUser(QStringLiteral("8001"));
    // Shared between the test and the job, so it is still valid when checked after the thread and
    // its jobs are gone.
    auto event = std::make_shared<TvlEvent>();
    // Both jobs are queued before the thread starts and concern the same month, so the second
    // settles over the result of the first.
    thread->AddJob(new TYTJData(user, 2024, 3));
    thread->InsertJob(new TYTJData(user, 2024, 3, event));
    thread->start();
    thread->Stop();  // queued jobs still run
    // The thread has to finish before the delete below; this waits up to 20 seconds while still
    // handling events.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 20000);
    delete thread;
    QVERIFY(event->IsSet());
    // Two runs leave one row, and its sum isn't doubled.
    QCOMPARE(rowCount(), 1);
    QCOMPARE(settlement(2024, 3).section(u'|', 1, 1), QStringLiteral("41.45"));
}

void tst_YueJieSuan::addDialog_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<bool>("runner");
    QTest::addColumn<QString>("ruleChange");  // run on the rules before the dialog
    // Counts the rows after the run. A missing settlement day ends the run at that extension, so
    // the position of the faulty one decides the number: none if it is the first, two if it is the
    // last. A settlement that fails on its own date is only reported, and the run goes on.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastBox");
    const QString done = QStringLiteral("'2024 年 3 月'的统计记录生成完毕.");
    for (const QString &dialect : test::testDialects()) {
        QTest::addRow("%s every extension", qPrintable(dialect)) << dialect << true << QString() << 3 << done;
        QTest::addRow("%s first without day", qPrintable(dialect))
            << dialect << true << QStringLiteral("update JiXiangPeiZhi set Ri = 0 where PhoneNum = '8001'") << 0
            << QStringLiteral("没有指定电话号码为:8001,用户名称为:张三 的月统计结算日,请在'月统计管理'中指定月统计规则.");
        // The extensions before the one without a rule are settled.
        QTest::addRow("%s last without day", qPrintable(dialect))
            << dialect << true << QStringLiteral("update JiXiangPeiZhi set Ri = 0 where PhoneNum = '8003'") << 2
            << QStringLiteral("没有指定电话号码为:8003,用户名称为:李四 的月统计结算日,请在'月统计管理'中指定月统计规则.");
        // An extension whose settlement fails is named; the others are settled.
        QTest::addRow("%s day the month before lacks", qPrintable(dialect))
            << dialect << true << QStringLiteral("update JiXiangPeiZhi set Ri = 30 where PhoneNum = '8003'") << 2
            << QStringLiteral("'2024 年 3 月'的统计记录没有全部生成：\r\n"
                              "电话号码为:8003 的月统计没有生成：'2024-2-30 00:00:00' is not a valid date and time");
        // Two failures are listed in one box, one line for each phone, and 8001 keeps its row.
        QTest::addRow("%s two fail", qPrintable(dialect))
            << dialect << true << QStringLiteral("update JiXiangPeiZhi set Ri = 30 where PhoneNum <> '8001'") << 1
            << QStringLiteral("'2024 年 3 月'的统计记录没有全部生成：\r\n"
                              "电话号码为:8002 的月统计没有生成：'2024-2-30 00:00:00' is not a valid date and time\r\n"
                              "电话号码为:8003 的月统计没有生成：'2024-2-30 00:00:00' is not a valid date and time");
        QTest::addRow("%s no runner", qPrintable(dialect)) << dialect << false << QString() << 0 << QStringLiteral("后台月统计线程未运行。 ");
    }
}

void tst_YueJieSuan::addDialog()
{
    QFETCH(QString, dialect);
    QFETCH(bool, runner);
    QFETCH(QString, ruleChange);
    QFETCH(int, rows);
    QFETCH(QString, lastBox);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    // Gives every extension a start time, the rent and the subsidy; ruleChange runs afterwards so
    // that it can take the settlement day away from some of them.
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set InitDateTime = :t, YueZuJin = 10, YueBuZhu = 25"),
                     TvlSqlParams().add(QStringLiteral("t"), VlDateTime::fromDate(2020, 1, 1)));
    if (!ruleChange.isEmpty())
        SqlFunc->ExecSql(ruleChange);
    // Without a runner no thread exists at all, and the dialog has to report that instead of
    // waiting for jobs that nobody would run.
    TYueTongJiThread *thread = runner ? new TYueTongJiThread : nullptr;
    if (thread)
        thread->start();
    test::RecordingMessageBoxes boxes;
    TYueJieSuan holder;  // Yue 0: the dialog proposes the current month
    {
        TfrmAddYueTongJi dialog(nullptr, &holder);
        QCOMPARE(dialog.CSpinEditAddNian()->value(), QDate::currentDate().year());
        QCOMPARE(holder.Yue, QDate::currentDate().month());
        dialog.show();
        dialog.CSpinEditAddNian()->setValue(2024);
        // The list counts from 0, so index 2 is March.
        dialog.ComboBoxAddYue()->setCurrentIndex(2);
        // The answer has to be waiting before the click, because the click returns only after the
        // last box of the run has been shown.
        boxes.queueAnswer(MessageBoxes::Yes);
        QTest::mouseClick(dialog.btnBeginTongJi(), Qt::LeftButton);
        QCOMPARE(boxes.last().text, lastBox);
        if (runner) {
            QCOMPARE(boxes.boxes().first().text, QStringLiteral("确定生成'2024 年 3 月'的统计记录吗？"));
            // An extension without a rule ends the run as an error, in the standard exception
            // display; the rest in the dialog's own boxes.
            const bool error = lastBox.startsWith(QStringLiteral("没有指定电话号码为"));
            QCOMPARE(boxes.last().caption, error ? QStringLiteral("Prompt") : QStringLiteral("提示"));
        }
        // The last box comes once the run has ended: every row is there.
        QCOMPARE(rowCount(), rows);
    }
    if (thread) {
        // The dialog is already destroyed here, at the end of the inner block, so the thread is
        // stopped only once the dialog no longer exists.
        thread->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 20000);
        delete thread;
    }
    // Checked again after the thread has ended, so a job still running or queued when the dialog
    // closed would show up as an extra row.
    QCOMPARE(rowCount(), rows);
    // In every case with rows 8001 is among them. February was never settled here, so nothing is
    // carried over and the amount due is the plain 26.45.
    if (rows)
        QCOMPARE(settlement(2024, 3).section(u'|', 1, 3), QStringLiteral("41.45|0.00|26.45"));
}

void tst_YueJieSuan::ruleDialog_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("rent");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("expected");  // "question|Ri|rent|subsidy|scope", or the question and "cancel"
    // The modes are turned into int to match the data column, and ruleDialog casts them back.
    const int modify = TfrmYueTongJiRule::Modify, init = TfrmYueTongJiRule::Initialise;
    const QString askModify = QStringLiteral("确认修改该用户所有电话的月统计规则吗？|");
    const QString askInit = QStringLiteral("月统计初始化将删除该用户所有电话的月统计记录，确认继续吗？|");
    for (const QString &dialect : test::testDialects()) {
        // An empty day or a day of 0 falls back to 21, an empty rent counts as 0, and a day of 31
        // is lowered to 28, the last day that every month has. The 12.50 is the subsidy set in the
        // test, and the final 1 is the scope picked in the list.
        QTest::addRow("%s day empty", qPrintable(dialect)) << dialect << modify << "" << "30" << int(MessageBoxes::Ok) << askModify + "21|30.00|12.50|1";
        QTest::addRow("%s day 0, rent empty", qPrintable(dialect)) << dialect << modify << "0" << "" << int(MessageBoxes::Ok) << askModify + "21|0.00|12.50|1";
        QTest::addRow("%s day 31", qPrintable(dialect)) << dialect << init << "31" << "7" << int(MessageBoxes::Ok) << askInit + "28|7.00|12.50|1";
        QTest::addRow("%s cancelled", qPrintable(dialect)) << dialect << init << "5" << "7" << int(MessageBoxes::Cancel) << askInit + "cancel";
    }
}

void tst_YueJieSuan::ruleDialog()
{
    QFETCH(QString, dialect);
    QFETCH(int, mode);
    QFETCH(QString, day);
    QFETCH(QString, rent);
    QFETCH(int, answer);
    QFETCH(QString, expected);
    WDORN_OPEN_TEST_DB(db, dialect);
    loadCalls(db.databaseName());
    TPhoneUser user = storedUser(QStringLiteral("8001"));
    // Emptied so that the check after construction proves that the dialog filled in the time
    // itself.
    user.Rule.InitDateTime = VlDateTime();
    user.Rule.YueBuZhu = 12.5;
    test::RecordingMessageBoxes boxes;
    TfrmYueTongJiRule dialog(nullptr, &user, TfrmYueTongJiRule::Mode(mode));
    QVERIFY(!user.Rule.InitDateTime.isEmpty());  // the database time, before any answer
    // Only initialising lets the start time be edited; when a rule is merely modified it is shown
    // but locked.
    QCOMPARE(dialog.InitDateTimePicker()->isEnabled(), mode == TfrmYueTongJiRule::Initialise);
    QCOMPARE(dialog.EditYueBuZhu()->text(), QStringLiteral("12.5"));
    dialog.show();
    // Index 1 chooses all phones of this user; the wording of the question depends on it, and
    // Scope returns the same number.
    dialog.ComboBoxRuleRange()->setCurrentIndex(1);
    dialog.EditYueTongJiDay()->setText(day);
    dialog.EditYueZuJin()->setText(rent);
    // Queued before the click, since the question comes up while the click is being handled.
    boxes.queueAnswer(answer);
    QTest::mouseClick(dialog.btnOk(), Qt::LeftButton);
    QString got = boxes.last().text + u'|';
    // A cancelled question leaves the dialog unaccepted, and then only the question is compared,
    // not the rule values.
    if (dialog.result() != QDialog::Accepted)
        got += QStringLiteral("cancel");
    else
        got += QStringLiteral("%1|%2|%3|%4").arg(user.Rule.Ri).arg(user.Rule.YueZuJin, 0, 'f', 2).arg(user.Rule.YueBuZhu, 0, 'f', 2).arg(dialog.Scope());
    QCOMPARE(got, expected);
}

QTEST_MAIN(tst_YueJieSuan)

#include "tst_yuejiesuan.moc"
