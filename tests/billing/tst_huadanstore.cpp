// Storing rated records on both dialects: the call table per kind, the business-hall row with its
// serial, the monthly job, the printed record line and receipt, and the transaction of both rows.
#include "billing/huadan.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "platform/rawprinter.h"
#include "platform/textcodec.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace wdorn;
using namespace wdorn::billingtest;

namespace {

// The fixtures are kept as UTF-8 and converted to GB18030, the encoding of the bytes sent to the
// printer. The file is opened without text mode, so its line ends reach the comparison unchanged.
// A file that can't be opened gives an empty array, which then fails against a job that has data.
QByteArray fixtureBytes(const QString &name)
{
    QFile f(QStringLiteral(WDORN_TEST_DATA "/billing/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return toGb18030(QString::fromUtf8(f.readAll()));
}

// The table name is put into the statement as text, because SQL can't bind an identifier as a
// parameter. Pass fixed names only.
int count(const QString &table)
{
    return SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1").arg(table));
}

// Services installed for one test, removed at the end.
struct Services {
    // The installed services are pointers to these members, so they have to stay alive until the
    // destructor has taken them out again.
    RecordingAcquisition acq;
    FixedOperator op;
    CaptureRawPrinter printer;
    QList<std::tuple<QString, int, int>> jobs;
    Services()
    {
        // The blanks are deliberate: businessHall expects 值班员 without them in the stored rows,
        // which shows that the operator's name is trimmed.
        op.name = QStringLiteral("  值班员 ");
        // Jobs are handed to the sink only while this is true; businessHall switches it off to
        // show that.
        acq.monthlyRunning = true;
        installAcquisitionServices(&acq);
        installAdminServices(&op);
        installRawPrinter(&printer);
        // The lambda captures this, so the sink must be cleared before the object goes. Each job
        // is kept as extension, year and month.
        SetMonthlyJobSink([this](const TPhoneUser &u, int y, int m) {
            jobs.append({u.PhoneNum, y, m});
            return true;
        });
    }
    // Takes the services out in the reverse order of installation, while the members they point to
    // still exist.
    ~Services()
    {
        SetMonthlyJobSink({});
        installRawPrinter(nullptr);
        installAdminServices(nullptr);
        installAcquisitionServices(nullptr);
    }
};

} // namespace

class TestHuaDanStore : public QObject {
    Q_OBJECT
private slots:
    // Qt runs init() before each data row and forgets the warning patterns after each test
    // function, so they are set again here.
    void init()
    {
        QTest::failOnWarning(QRegularExpression("does not belong to the calling thread|is still in use"));
    }
    void tablesByKind_data() { test::addDialectRows(); }
    void tablesByKind();
    void businessHall_data() { test::addDialectRows(); }
    void businessHall();
    void failuresStoreNothingHalf_data() { test::addDialectRows(); }
    void failuresStoreNothingHalf();
    void monthlyJobMonth_data();
    void monthlyJobMonth();
    void accountUserColumns();
};

void TestHuaDanStore::tablesByKind()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createSchema(db);
    loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    Services services;
    TPBXHuaDan hd(*SqlFunc);
    // The call type counts before the dialled digits: 01088886666 goes to gnhd as type 0 but to
    // Cominghd as type 1. Each table appears once, so every count below has to be exactly 1.
    struct Case {
        const char *called;
        int callType;
        bool charged;
        const char *table;
    } cases[] = {{"0085261234567", 0, true, "gjhd"}, {"01088886666", 0, true, "gnhd"},
                 {"114", 0, true, "teshuhuadan"},     {"1795101088886666", 0, true, "IPhd"},
                 {"88886666", 0, true, "pthd"},        {"8002", 2, false, "nxhd"},
                 {"01088886666", 1, false, "Cominghd"}, {"8001", 3, false, "Wakehd"}};
    for (const Case &c : cases) {
        hd.Rate(makeRecord("8001", c.called, "2023-10-03 10:00:00", 60, c.callType, c.charged));
        hd.SaveHuaDan(*SqlFunc);
        QCOMPARE(count(QString::fromLatin1(c.table)), 1);
    }
    QCOMPARE(count("YinYeTingHD"), 0);
    // Printing runs through a queue in the background. Without this wait, of at most 30 seconds, a
    // late job could be missed and the empty list would prove nothing.
    QVERIFY(WaitRawPrintQueueIdle(30000));
    QVERIFY(services.printer.jobs().isEmpty());

    // Kinds outside 0..7 are filed under pthd.
    for (int kind : {9, -1}) {
        hd.Rate(makeRecord("8001", "88886666", "2023-10-03 10:00:00", 60));
        // Set after Rate, which works out the kind itself and would overwrite it. SaveHuaDan then
        // files by this field.
        hd.m_CallKind = kind;
        hd.SaveHuaDan(*SqlFunc);
    }
    // One row from the cases above and one for each of the two odd kinds make 3.
    QCOMPARE(count("pthd"), 3);

    // Every column of one row, an account record from an unregistered extension.
    TvlFetchedHd rec = makeRecord("9998", "01088886666", "2023-10-03 10:00:00", 61);
    rec.BAccount = true;
    rec.Account = QStringLiteral("A100");
    hd.Rate(rec);
    hd.SaveHuaDan(*SqlFunc);
    QSqlQuery q = SqlFunc->OpenQuery("select * from gnhd where PhoneNum = '9998'");
    QVERIFY(q.next());
    const QSqlRecord r = q.record();
    QCOMPARE(RowText(r, "Account"), QStringLiteral("A100"));
    QCOMPARE(RowText(r, "AccountUser"), QStringLiteral("王经理"));
    QCOMPARE(r.value("BAccount").toInt(), 1);
    // 9998 is not a registered extension, so the user name stays empty while the account's user is
    // still filled in.
    QCOMPARE(RowText(r, "UserName"), QString());
    QCOMPARE(RowText(r, "Trk"), QStringLiteral("01"));
    QCOMPARE(RowText(r, "callNum"), QStringLiteral("01088886666"));
    QCOMPARE(RowText(r, "callPlace"), QStringLiteral("北京"));
    QCOMPARE(RowDateTime(r, "startDateTime").toStoredText(), QStringLiteral("2023-10-03 10:00:00"));
    // 61 seconds are stored as hours, minutes and seconds: 00:01:01.
    QCOMPARE(RowText(r, "Duration"), QStringLiteral("00:01:01"));
    QCOMPARE(RowText(r, "coefficient"), QStringLiteral("100%"));
    // In businessHall 60 seconds to the same number from 8003 cost 0.70; here the one extra second
    // brings the charge to 0.77.
    QCOMPARE(RowMoney(r, "callMoney"), 0.77);
    // Releases the result set. A query that outlives its connection's removal makes Qt warn that
    // the connection is still in use, and init() turns that warning into a failure.
    q = QSqlQuery();
    // A registered extension's user, department and contract number.
    hd.Rate(makeRecord("8001", "0085261234567", "2023-10-03 10:00:00", 6));
    hd.SaveHuaDan(*SqlFunc);
    // The test for BAccount = 0 also shows that the account flag of the previous record does not
    // stick to the reused object.
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from gjhd where UserName = '张三' and Dept = '销售部' "
                                   "and AgreeNum = 'HT-01' and BAccount = 0"),
             2);  // this one and the international row of the kinds above
}

void TestHuaDanStore::businessHall()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createSchema(db);
    loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    Services services;
    TPBXHuaDan hd(*SqlFunc);
    // A fixed clock keeps the printed bytes the same on every run, so they can be compared with a
    // fixture.
    hd.SetPrintClock([] { return VlDateTime::fromStoredText("2023-10-03 12:00:00"); });

    // Print style 1: the record line.
    hd.Rate(makeRecord("8003", "01088886666", "2023-10-03 10:00:00", 60));
    hd.SaveHuaDan(*SqlFunc);
    QVERIFY(WaitRawPrintQueueIdle(30000));
    QCOMPARE(services.printer.jobs().size(), 1);
    QCOMPARE(services.printer.jobs().at(0).title, QStringLiteral("话单"));
    QCOMPARE(services.printer.jobs().at(0).data, fixtureBytes("recordline.txt"));

    // Print style 2: the receipt (a start at midnight is shown without its time).
    hd.Rate(makeRecord("8004", "075588886666", "2023-10-01 00:00:00", 60));
    hd.SaveHuaDan(*SqlFunc);
    QVERIFY(WaitRawPrintQueueIdle(30000));
    QCOMPARE(services.printer.jobs().size(), 2);
    QCOMPARE(services.printer.jobs().at(1).data, fixtureBytes("receipt.txt"));

    // Print style 0 with automatic monthly statistics: no print, a job for the next month.
    hd.Rate(makeRecord("8005", "88886666", "2023-12-25 10:00:00", 60));
    hd.SaveHuaDan(*SqlFunc);
    QVERIFY(WaitRawPrintQueueIdle(30000));
    QCOMPARE(services.printer.jobs().size(), 2);
    QCOMPARE(services.jobs.size(), 1);
    // The call of 25 December falls in the next billing month, which carries into January 2024.
    QCOMPARE(services.jobs.at(0), std::make_tuple(QStringLiteral("8005"), 2024, 1));
    services.acq.monthlyRunning = false;
    // Saves the last rated record again without a new Rate. That adds a second row for 8005,
    // serial 4 below, but no second job because monthly statistics are off.
    hd.SaveHuaDan(*SqlFunc);
    QCOMPARE(services.jobs.size(), 1);

    QSqlQuery q = SqlFunc->OpenQuery("select LSH, CZY, PhoneNum, UserName, callPlace, coefficient, callMoney "
                                     "from YinYeTingHD order by LSH");
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                    .arg(q.value(0).toInt())
                    .arg(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
                         q.value(5).toString(), RoundDecimalText(q.value(6).toDouble(), 2));
    q = QSqlQuery();
    // Serials run from 1 in the order of saving. The 50% coefficient shows in the charge: 0.35
    // against 0.70 for the same 60 seconds at 100%.
    QCOMPARE(rows, QStringList({"1 值班员 8003 营业厅一号 北京 100% 0.70", "2 值班员 8004 营业厅二号 深圳 50% 0.35",
                                "3 值班员 8005 营业厅三号 市话 100% 0.20", "4 值班员 8005 营业厅三号 市话 100% 0.20"}));

    // Gaps below are ignored; a failing printer is reported and the row stays.
    SqlFunc->ExecSql("insert into YinYeTingHD (LSH, CZY) values (7, 'x')");
    services.printer.setFailing(true, QStringLiteral("没有打印机"));
    hd.Rate(makeRecord("8003", "01088886666", "2023-10-03 10:00:00", 60));
    hd.SaveHuaDan(*SqlFunc);
    // The serial is the highest one plus 1: after 1 to 4 and the inserted 7 comes 8, not the free
    // 5.
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from YinYeTingHD where LSH = 8 and PhoneNum = '8003'"), 1);
    QVERIFY(WaitRawPrintQueueIdle(30000));
    // The report comes from the print queue, so it can be read only after the wait above.
    QCOMPARE(services.acq.infos.size(), 1);
    QVERIFY(services.acq.infos.at(0).contains(QStringLiteral("没有打印机")));
    // The serial is unique in the table.
    QVERIFY_THROWS_EXCEPTION(std::exception, SqlFunc->ExecSql("insert into YinYeTingHD (LSH, CZY) values (8, 'y')"));
}

void TestHuaDanStore::failuresStoreNothingHalf()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    createSchema(db);
    loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    Services services;
    TPBXHuaDan hd(*SqlFunc);

    // The business-hall insert fails: the call row is rolled back with it.
    SqlFunc->ExecSql("drop table YinYeTingHD");
    hd.Rate(makeRecord("8003", "01088886666", "2023-10-03 10:00:00", 60));
    try {
        hd.SaveHuaDan(*SqlFunc);
        // Reached only if the save did not throw; QFAIL then records the failure and leaves the
        // test function.
        QFAIL("no error");
    } catch (const BillingError &e) {
        // Only the start of the message is compared, and the full text is printed if it doesn't
        // match.
        QVERIFY2(e.message().startsWith(QStringLiteral("追加营业厅话单，")), qPrintable(e.message()));
    }
    QCOMPARE(count("gnhd"), 0);
    // 8003 prints when it is stored, as businessHall shows, so an empty printer means that a
    // failed save sends nothing to paper.
    QVERIFY(WaitRawPrintQueueIdle(30000));
    QVERIFY(services.printer.jobs().isEmpty());

    // The call insert fails.
    SqlFunc->ExecSql("drop table nxhd");
    // Call type 2 is filed under nxhd, so this time the first insert fails, and the message names
    // the extension.
    hd.Rate(makeRecord("8001", "8002", "2023-10-03 10:00:00", 60, 2, false));
    try {
        hd.SaveHuaDan(*SqlFunc);
        QFAIL("no error");
    } catch (const BillingError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("追加话单时出错，电话号码:8001,\r\n")), qPrintable(e.message()));
    }
    // The connection is usable afterwards.
    hd.Rate(makeRecord("8001", "01088886666", "2023-10-03 10:00:00", 60));
    hd.SaveHuaDan(*SqlFunc);
    // The row of the first attempt was rolled back, so this is the only one. It also shows that
    // neither failure left a transaction open.
    QCOMPARE(count("gnhd"), 1);
}

// A call on day ri or later belongs to the next month, an earlier one to its own month. With ri
// 21, 21 March gives April, while the last second of 20 March still gives March. December carries
// into the next year.
void TestHuaDanStore::monthlyJobMonth_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("ri");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::newRow("on the day") << "2023-03-21 08:00:00" << 21 << 2023 << 4;
    QTest::newRow("before the day") << "2023-03-20 23:59:59" << 21 << 2023 << 3;
    QTest::newRow("December") << "2023-12-25 08:00:00" << 21 << 2024 << 1;
    QTest::newRow("ri 28 on 28th") << "2023-05-28 08:00:00" << 28 << 2023 << 6;
    QTest::newRow("ri 28 on 27th") << "2023-05-27 08:00:00" << 28 << 2023 << 5;
}

void TestHuaDanStore::monthlyJobMonth()
{
    QFETCH(QString, start);
    QFETCH(int, ri);
    int y = 0;
    int m = 0;
    MonthlyJobMonth(VlDateTime::fromStoredText(start), ri, y, m);
    // QTEST compares the variable with the data column of that name, so no separate QFETCH is
    // needed for year and month.
    QTEST(y, "year");
    QTEST(m, "month");
}

void TestHuaDanStore::accountUserColumns()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    createSchema(db);
    SqlFunc->ExecSql("drop table nxhd");
    // Built without AccountUser on purpose, so that the call below has a column to add.
    SqlFunc->ExecSql("create table nxhd (id integer primary key, PhoneNum varchar(50))");
    AddAccountUserColumns();
    QVERIFY(dmConnect->FieldExists("nxhd", "AccountUser"));
    AddAccountUserColumns();  // a second run changes nothing
}

// Starts a plain QCoreApplication, since nothing here needs a window. The moc file is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestHuaDanStore)
#include "tst_huadanstore.moc"
