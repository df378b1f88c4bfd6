// The money records of the guest-room module on both dialects, through the module's own data sets:
// agreement customers and their prices, expenses, payment styles, deposits, room changes and the
// display texts of the data sets.
#include "admin/loginuser.h"
#include "app/hotelservices.h"
#include "common/testdb.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/vlsqlfunction.h"
#include "hotel/dmtolm.h"
#include "hotel/hoteldisplay.h"
#include "hotel/hotelmoney.h"
#include "ui/frmselfieldvalue.h"
#include "ui/programcomposition.h"

#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace wdorn;

namespace {

// Parses a stored-form time such as "2026-03-01 14:00:00". The room-change test uses it both to
// bind the inserted values and to state the expected ones, so both sides pass through the same
// parser. The text goes through fromLatin1, so keep it to plain ASCII.
VlDateTime at(const char *text)
{
    return VlDateTime::fromStoredText(QString::fromLatin1(text));
}

// The guest-room module as the start-up creates it, over a database with every table.
class Module {
public:
    // The database has to be open already, and the tables come before the module, whose data sets
    // read them. Only the name is taken from db; the work itself goes through the global dmConnect
    // and hotelServices(). Tests declare the Module after the database, so it is destroyed first.
    explicit Module(test::TestDatabase &db)
    {
        dmConnect->CreateMissingTables(db.databaseName());
        hotelServices().CreateGuestRoomModule();
    }
    // Runs at the end of each data row, also when a failed QVERIFY or QCOMPARE returns early, so
    // the next row can create the module anew.
    ~Module() { hotelServices().DestroyGuestRoomModule(); }
    TDataSet *FindDataSet(const QString &name) const { return dmtolm->FindDataSet(name); }
};

// Arranges rows by plain SQL, past the module's data sets, so none of their handlers or checks
// run. A set that is already open has to be reopened before the tests look for such rows in it.
void exec(const QString &sql, const TvlSqlParams &params = {})
{
    SqlFunc->ExecSql(sql, params);
}

// The code goes through QLatin1String and must be ASCII; the name is a QString because the tests
// use Chinese names.
void addCustomer(const char *code, const QString &name)
{
    exec(QStringLiteral("insert into AgreementCustomer (AgreementCode, JDDX) values (:c, :n)"),
         TvlSqlParams().add(QStringLiteral("c"), QLatin1String(code)).add(QStringLiteral("n"), name));
}

void addPrice(const char *code, const char *level, double price)
{
    exec(QStringLiteral("insert into AgreementRoomPrice (AgreementCode, RoomLevel, FangJia) values (:c, :l, :p)"),
         TvlSqlParams().add(QStringLiteral("c"), QLatin1String(code)).add(QStringLiteral("l"), QLatin1String(level))
             .add(QStringLiteral("p"), price));
}

int count(const char *sql)
{
    return SqlFunc->GetScalarInt(QLatin1String(sql));
}

// Turns the outcome of Post() into a string, so that a data row can hold it as a plain column: the
// exception's text when the row is refused, an empty string when nothing is thrown. The return
// value of Post() is not looked at here, so callers also check what the table holds.
QString postError(TDataSet &ds)
{
    try {
        ds.Post();
    } catch (const std::exception &e) {
        return ExceptionMessage(e);
    }
    return QString();
}

// One row per dialect and case.
template <class F>
void dialectCases(F addCases)
{
    // addCases runs once for each dialect and adds its whole list of cases. It has to stream the
    // dialect name first, because "dialect" is the first column in the data functions that use
    // this.
    for (const QString &dialect : test::testDialects())
        addCases(dialect);
}

} // namespace

// Qt Test calls each slot's _data() function first and then the slot once per row. Every run opens
// a database in the row's dialect, builds a Module over it and writes the rows it needs, so the
// cases don't build on each other's data. What does outlive a run is the logged-in operator, which
// init() sets again, and m_program.
class tst_HotelMoney : public QObject {
    Q_OBJECT
private slots:
    // Called before every data row. expenses() switches the operator to 李四, and without this reset
    // the deposit test, which expects 张三 as the default operator, would depend on the order of the
    // tests.
    void init() { LoginUser().SetName(QStringLiteral("张三")); }
    void customerChecks_data();
    void customerChecks();
    void customerCloseAndDelete_data() { test::addDialectRows(); }
    void customerCloseAndDelete();
    void roomPrices_data() { test::addDialectRows(); }
    void roomPrices();
    void expenses_data() { test::addDialectRows(); }
    void expenses();
    void displays_data();
    void displays();
    void texts_data();
    void texts();
    void paymentStylesDepositsRoomChanges_data() { test::addDialectRows(); }
    void paymentStylesDepositsRoomChanges();

private:
    // Not used by name anywhere in the class; it is here for its lifetime. It is constructed with
    // the test object, so before the first init() and the first Module, and lasts until all tests
    // have run.
    ProgramComposition m_program;
};

// An empty message means that the post must succeed. Blanks alone count as no code or no name. The
// edit cases pin down the duplicate check: A01 may keep its own code, may move to the free A09,
// but may not take A02, which the other row holds.
void tst_HotelMoney::customerChecks_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("edit");  // the code of the row edited; empty: a new row
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    const QString empty = QStringLiteral("会员(协议)编号不能为空。");
    const QString noName = QStringLiteral("会员(协议)客户名称不能为空。");
    dialectCases([&](const QString &d) {
        // Returns a pointer because a lambda with a deduced return type would drop the reference
        // and try to copy the QTestData, which can't be copied. The caller dereferences it and
        // streams the remaining columns; the dialect is already in.
        auto row = [&](const char *tag) { return &(QTest::newRow(qPrintable(d + QLatin1Char('/') + QLatin1String(tag))) << d); };
        *row("new without code") << QString() << QString() << QStringLiteral("甲") << empty;
        *row("new code of blanks") << QString() << QStringLiteral("   ") << QStringLiteral("甲") << empty;
        *row("new without name") << QString() << QStringLiteral("A03") << QStringLiteral("  ") << noName;
        *row("new existing code") << QString() << QStringLiteral("A02") << QStringLiteral("丙")
                                  << QStringLiteral("会员(协议)编号 A02 已经存在。");
        *row("new code") << QString() << QStringLiteral("A03") << QStringLiteral("丙") << QString();
        *row("edit keeping its code") << QStringLiteral("A01") << QStringLiteral("A01") << QStringLiteral("甲乙") << QString();
        *row("edit to another's code") << QStringLiteral("A01") << QStringLiteral("A02") << QStringLiteral("甲")
                                       << QStringLiteral("会员(协议)编号 A02 已经存在。");
        *row("edit to a free code") << QStringLiteral("A01") << QStringLiteral("A09") << QStringLiteral("甲") << QString();
        *row("edit clearing the name") << QStringLiteral("A01") << QStringLiteral("A01") << QString() << noName;
    });
}

void tst_HotelMoney::customerChecks()
{
    QFETCH(QString, dialect);
    QFETCH(QString, edit);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, message);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module module(db);
    // Both customers are stored before the set opens, so Locate can find A01 and the duplicate
    // cases have A02 to collide with.
    addCustomer("A01", QStringLiteral("甲"));
    addCustomer("A02", QStringLiteral("乙"));
    TDataSet *ds = module.FindDataSet(QStringLiteral("tbAgreementCustomer"));
    ds->Open();
    if (edit.isEmpty()) {
        ds->Append();
    } else {
        QVERIFY(ds->Locate(QStringLiteral("AgreementCode"), edit));
        ds->Edit();
    }
    ds->FieldByName(QStringLiteral("AgreementCode"))->SetValue(code);
    ds->FieldByName(QStringLiteral("JDDX"))->SetValue(name);
    // Compares the full text, so a refusal for another reason, or with another code in the
    // message, fails as well.
    QCOMPARE(postError(*ds), message);
    if (!message.isEmpty()) {
        QVERIFY(ds->State() != TDataSetState::dsBrowse);  // the row stays for correction
        // Drops the refused row. Left pending, it would be posted again by the next Close().
        ds->Cancel();
    }
    // Looks for the row as it should be stored: the code without outer blanks, the name as given.
    // After a refusal nothing may match. "edit to another's code", for example, looks for A02 with
    // 甲, while the stored A02 still has 乙, giving 0.
    const int stored = SqlFunc->GetScalarInt(QStringLiteral("select count(*) from AgreementCustomer where AgreementCode = :c and JDDX = :n"),
                                             TvlSqlParams().add(QStringLiteral("c"), code.trimmed()).add(QStringLiteral("n"), name));
    QCOMPARE(stored, message.isEmpty() ? 1 : 0);
    // Only an accepted new row raises the total, from 2 to 3. An accepted edit must change its row
    // in place and leave 2, which catches an edit that is written as an insert.
    QCOMPARE(count("select count(*) from AgreementCustomer"), 2 + (message.isEmpty() && edit.isEmpty() ? 1 : 0));
}

void tst_HotelMoney::customerCloseAndDelete()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module module(db);
    addCustomer("A01", QStringLiteral("甲"));
    addCustomer("A02", QStringLiteral("乙"));
    // A01 gets two prices and A02 one, so the counts further down show both a delete that misses a
    // row and one that reaches too far.
    addPrice("A01", "标准间", 180);
    addPrice("A01", "套间", 380);
    addPrice("A02", "标准间", 200);
    TDataSet *ds = module.FindDataSet(QStringLiteral("tbAgreementCustomer"));

    // Closing posts a pending row; a refused one keeps the set open with the row.
    ds->Open();
    ds->Append();
    ds->FieldByName(QStringLiteral("AgreementCode"))->SetValue(QStringLiteral("A01"));
    ds->FieldByName(QStringLiteral("JDDX"))->SetValue(QStringLiteral("重复"));
    // A01 is taken, so the post inside Close() is refused and the exception has to reach the
    // caller.
    QVERIFY_THROWS_EXCEPTION(std::exception, ds->Close());
    QVERIFY(ds->Active());
    QCOMPARE(ds->State(), TDataSetState::dsInsert);
    // Correcting the one field is enough: the name typed before is still in the pending row, and
    // the next Close() posts it.
    ds->FieldByName(QStringLiteral("AgreementCode"))->SetValue(QStringLiteral("A03"));
    ds->Close();
    QCOMPARE(count("select count(*) from AgreementCustomer where AgreementCode = 'A03'"), 1);

    // Deleting a customer removes its prices first; the others keep theirs.
    ds->Open();
    QVERIFY(ds->Locate(QStringLiteral("AgreementCode"), QStringLiteral("A01")));
    ds->Delete();
    QCOMPARE(count("select count(*) from AgreementCustomer where AgreementCode = 'A01'"), 0);
    QCOMPARE(count("select count(*) from AgreementRoomPrice where AgreementCode = 'A01'"), 0);
    QCOMPARE(count("select count(*) from AgreementRoomPrice where AgreementCode = 'A02'"), 1);

    // A delete the database refuses keeps the customer and its prices.

    QSqlQuery q(SqlFunc->Database());
    // Makes the database itself refuse the delete. PostgreSQL needs a trigger function for this,
    // which has no return because the exception ends it; the other dialect raises the error inside
    // the trigger. The trigger fires for any customer, not just A02, so it must be created after
    // A01 has been deleted.
    if (db.isPostgres()) {
        QVERIFY2(q.exec(QStringLiteral("create function keep_a02() returns trigger language plpgsql as $$ begin "
                                       "raise exception 'kept'; end $$")),
                 qPrintable(q.lastError().text()));
        QVERIFY2(q.exec(QStringLiteral("create trigger keep_a02 before delete on AgreementCustomer for each row "
                                       "execute function keep_a02()")),
                 qPrintable(q.lastError().text()));
    } else {
        QVERIFY(q.exec(QStringLiteral("create trigger keep_a02 before delete on AgreementCustomer "
                                      "begin select raise(abort, 'kept'); end")));
    }
    QVERIFY(ds->Locate(QStringLiteral("AgreementCode"), QStringLiteral("A02")));
    QVERIFY_THROWS_EXCEPTION(std::exception, ds->Delete());
    QCOMPARE(count("select count(*) from AgreementCustomer where AgreementCode = 'A02'"), 1);
    // The prices go before the customer, so by the time the trigger fires the price of A02 has
    // already been removed. A count of 1 is reached only if that first delete is undone along with
    // the refused one.
    QCOMPARE(count("select count(*) from AgreementRoomPrice where AgreementCode = 'A02'"), 1);
}

void tst_HotelMoney::roomPrices()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module module(db);
    TDataSet *customers = module.FindDataSet(QStringLiteral("tbAgreementCustomer"));
    TDataSet *prices = module.FindDataSet(QStringLiteral("tbAgreeRoomPrice"));
    customers->Open();
    prices->Open();
    // Without a customer no price row can be made.
    for (auto start : {&TDataSet::Append, &TDataSet::Edit}) {
        try {
            (prices->*start)();
            // QFAIL records the failure and returns from the test, so the catch below deals only
            // with the exception from the data set.
            QFAIL("price row started without a customer");
        } catch (const std::exception &e) {
            QCOMPARE(ExceptionMessage(e), QStringLiteral("请先设置会员.协议客户"));
        }
        // The refusal must come before the state changes; otherwise a half-started row would stay
        // pending and be posted by a later Close().
        QCOMPARE(prices->State(), TDataSetState::dsBrowse);
    }
    QCOMPARE(count("select count(*) from AgreementRoomPrice"), 0);

    // A customer still being typed is posted first; the price row belongs to it.
    customers->Append();
    // The blanks around the code are deliberate: the price is looked up below under 'B01', which
    // works only if the customer's post trims the code and the price row takes over the trimmed
    // value.
    customers->FieldByName(QStringLiteral("AgreementCode"))->SetValue(QStringLiteral(" B01 "));
    customers->FieldByName(QStringLiteral("JDDX"))->SetValue(QStringLiteral("某公司"));
    // Starting the price row is what posts the customer, since a price needs a stored code to
    // belong to. The next line checks that the customer set is back in browse state.
    prices->Append();
    QCOMPARE(customers->State(), TDataSetState::dsBrowse);
    prices->FieldByName(QStringLiteral("RoomLevel"))->SetValue(QStringLiteral("标准间"));
    prices->FieldByName(QStringLiteral("FangJia"))->SetValue(168.5);
    prices->Close();  // posts the pending price
    // The test never sets AgreementCode on the price row. Finding 168.5 under B01 shows that the
    // set filled it in from the current customer.
    QCOMPARE(SqlFunc->GetScalarFloat(QStringLiteral("select FangJia from AgreementRoomPrice where AgreementCode = 'B01'")), 168.5);

    // The prices follow the current customer.
    addCustomer("B02", QStringLiteral("另一家"));
    addPrice("B02", "套间", 300);
    addPrice("B02", "单间", 120);
    // B02 was inserted behind the sets, so the customers are read again. The price set was closed
    // above and needs its own Open().
    customers->Close();
    customers->Open();
    prices->Open();
    // B01 is the current customer after opening and has one price. Moving to B02 must give two
    // without the price set being reopened by hand.
    QCOMPARE(prices->RecordCount(), 1);
    QVERIFY(customers->Locate(QStringLiteral("AgreementCode"), QStringLiteral("B02")));
    QCOMPARE(prices->RecordCount(), 2);
    QCOMPARE(prices->FieldByName(QStringLiteral("FangJia"))->DisplayLabel(), QStringLiteral("会员房价"));
    QVERIFY(!prices->FieldByName(QStringLiteral("AgreementCode"))->Visible());
    // Closing the customers has to close the prices too, as without a current customer they have
    // nothing to follow.
    customers->Close();
    QVERIFY(!prices->Active());
}

void tst_HotelMoney::expenses()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module module(db);
    TDataSet *ds = module.FindDataSet(QStringLiteral("adoDanWeiZhiChu"));
    ds->Open();
    // Taken from the server clock before the row is started, so that this value and a second
    // reading after the post enclose the stamped time.
    const VlDateTime before = dmConnect->GetServerDateTime();
    ds->Append();
    ds->FieldByName(QStringLiteral("PayItemName"))->SetValue(QStringLiteral("办公用品"));
    QVERIFY(ds->Post());
    // Reads the row back from the table rather than from the data set, so the checks see what was
    // really stored. The column list is pasted into the statement and must be a constant, as in
    // the calls below.
    auto stored = [](const char *column) {
        return SqlFunc->OpenQuery(QStringLiteral("select %1 from DanWeiZhiChu where PayItemName = '办公用品'").arg(QLatin1String(column)));
    };
    QSqlQuery q = stored("djNum, djYuan, djTime");
    QVERIFY(q.next());
    // The table was empty, so numbering starts at 1.
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("张三"));
    const VlDateTime first = db::variantToDateTime(q.value(2));
    // One second of slack on both sides allows for fractions lost in storage: a time of
    // 12:00:00.700 kept as 12:00:00 lies 700 ms before the first reading and still passes.
    QVERIFY(first.msecs() >= before.msecs() - 1000 && first.msecs() <= dmConnect->GetServerDateTime().msecs() + 1000);

    // An edited row keeps its number and gets the editing operator.
    LoginUser().SetName(QStringLiteral("李四"));
    ds->Edit();
    ds->FieldByName(QStringLiteral("PayOutMoney"))->SetValue(12.5);
    QVERIFY(ds->Post());
    q = stored("djNum, djYuan");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("李四"));

    // A number another station takes between the stamping and the insert is not reused.
    const TDataSet::Handler stamp = ds->BeforePost;
    ds->BeforePost = [stamp](TDataSet &set) {
        stamp(set);
        // Row 1 exists, so the stamp gives 2 and the other row takes 2 just before the insert. The
        // test for 2 keeps this to a single collision: if the handler runs again with 3, it adds
        // nothing and the post can succeed.
        if (set.State() == TDataSetState::dsInsert && set.FieldByName(QStringLiteral("djNum"))->AsInteger() == 2)
            exec(QStringLiteral("insert into DanWeiZhiChu (djNum, PayItemName) values (2, '另一台')"));
    };
    ds->Append();
    ds->FieldByName(QStringLiteral("PayItemName"))->SetValue(QStringLiteral("水电"));
    QVERIFY(ds->Post());
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select djNum from DanWeiZhiChu where PayItemName = '水电'")), 3);
    // The numbers are now 1 for 办公用品, 2 for 另一台 and 3 for 水电. Two rows sharing a number would give
    // fewer than 3.
    QCOMPARE(count("select count(distinct djNum) from DanWeiZhiChu"), 3);
}

// An empty label means that the label is not checked, as for Age; visibility and width are
// compared in every row. Labels are compared exactly, so the blank at the end of "会员Email "
// belongs to the expected text.
void tst_HotelMoney::displays_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("width");
    struct Row {
        const char *set, *field;
        QString label;
        bool visible;
        int width;
    };
    const QList<Row> rows{
        {"tbzhusudengji", "zsDays", QStringLiteral("住宿天数或钟点"), true, 12},
        {"tbzhusudengji", "djTime", QStringLiteral("登记时间"), true, 20},
        {"tbzhusudengji", "LeftYaJin", QStringLiteral("剩余押金"), false, 10},
        {"tbzhusudengji", "sdPrice", QStringLiteral("钟点房价设置|首段价格"), false, 12},
        {"tbzhusudengji", "Age", QString(), true, 5},
        {"tbzhusudengji", "Id", QString(), false, 12},
        {"tblvkejiezhangjilu", "drDhFei", QStringLiteral("当日电话费"), true, 12},
        {"tblvkejiezhangjilu", "hfCiShu", QStringLiteral("换房次数"), true, 8},
        {"tbqitashoufei", "WareCode", QStringLiteral("商品编码"), true, 0},
        {"tbqitashoufei", "UnitName", QStringLiteral("计量单位"), true, 4},
        {"tbqitashoufei", "Id", QString(), false, 0},
        {"tbFuKuanJiLu", "FuKuanMoney", QStringLiteral("付款金额"), true, 0},
        {"tbFuKuanJiLu", "TuanduiId", QString(), false, 0},
        {"tbAgreementCustomer", "jddxEmail", QStringLiteral("会员Email "), true, 0},
        {"tbAgreementCustomer", "lxEmail", QStringLiteral("联系 Email"), true, 0},
        {"tbAgreeRoomPrice", "RoomLevel", QStringLiteral("客房等级"), true, 30},
        {"tbRewardJiLu", "djlsh", QStringLiteral("销售记录|流水号"), true, 0},
        {"tbRewardJiLu", "Id", QString(), false, 0},
        {"adoAgreeReward", "RewardStyle", QStringLiteral("返点方式"), true, 0},
        {"adoAgreeReward", "JDDX", QStringLiteral("会员名称"), false, 0},
        {"adoDanWeiZhiChu", "PayItemName", QStringLiteral("支出项目"), true, 20},
        {"adoDanWeiZhiChu", "StrMemo", QStringLiteral("备注"), false, 0},
        {"adoDanWeiZhiChu", "PayTime", QStringLiteral("支付日期"), true, 10},
        {"adoMoneyHandOver", "TakeOverPerson", QStringLiteral("接管人"), true, 0},
    };
    dialectCases([&](const QString &d) {
        for (const Row &r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1/%2.%3").arg(d, QLatin1String(r.set), QLatin1String(r.field))))
                << d << QString::fromLatin1(r.set) << QString::fromLatin1(r.field) << r.label << r.visible << r.width;
    });
}

void tst_HotelMoney::displays()
{
    QFETCH(QString, dialect);
    QFETCH(QString, set);
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(bool, visible);
    QFETCH(int, width);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module module(db);
    TDataSet *ds = module.FindDataSet(set);
    ds->Open();
    // Opening must not leave the controls disabled, or bound views would no longer follow the set.
    QVERIFY(!ds->ControlsDisabled());
    const TField *f = ds->FieldByName(field);
    if (!label.isEmpty())
        QCOMPARE(f->DisplayLabel(), label);
    QCOMPARE(f->Visible(), visible);
    QCOMPARE(f->DisplayWidth(), width);
}

void tst_HotelMoney::texts_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("insert");  // rows of the set's table
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("texts");  // display text per row
    // Besides the known values, most cases have one at the edge. States 4 and -1 and rebate style
    // 2 get an "unknown" text, while rent style 5 gets none. A zero stay or count shows as blank,
    // and a tax rate of 17.4 shows as "17%". The texts are listed in the order in which the set
    // returns the rows.
    dialectCases([&](const QString &d) {
        // Returns a pointer for the same reason as in customerChecks_data(): the QTestData can't
        // be copied out of the lambda.
        auto row = [&](const char *tag) { return &(QTest::newRow(qPrintable(d + QLatin1Char('/') + QLatin1String(tag))) << d); };
        *row("reward states") << QStringLiteral("tbRewardJiLu")
                              << QStringLiteral("insert into RewardJiLu (SalesMan, RewardState) values "
                                                "('王', 0), ('王', 3), ('王', 4)")
                              << QStringLiteral("RewardState")
                              << QStringList{QStringLiteral("等待审核"), QStringLiteral("提成已兑现"), QStringLiteral("未知状态")};
        *row("rebate states") << QStringLiteral("adoAgreeReward")
                              << QStringLiteral("insert into AgreeReward (AuditState, djTime) values "
                                                "(2, '2026-01-01 00:00:00'), (-1, '2026-01-02 00:00:00')")
                              << QStringLiteral("AuditState")
                              << QStringList{QStringLiteral("审核已通过"), QStringLiteral("未知状态")};
        *row("rebate styles") << QStringLiteral("adoAgreeReward")
                              << QStringLiteral("insert into AgreeReward (RewardStyle, djTime) values "
                                                "(1, '2026-01-01 00:00:00'), (2, '2026-01-02 00:00:00')")
                              << QStringLiteral("RewardStyle")
                              << QStringList{QStringLiteral("另行处理"), QStringLiteral("未知方式")};
        *row("rent styles") << QStringLiteral("tbzhusudengji")
                            << QStringLiteral("insert into RuZhuDengJi (djlsh, RentStyle) values (1, 0), (2, 1), (3, 5)")
                            << QStringLiteral("RentStyle")
                            << QStringList{QStringLiteral("全日租"), QStringLiteral("钟点房"), QString()};
        *row("stay lengths by each row's rent style")
            << QStringLiteral("tbzhusudengji")
            << QStringLiteral("insert into RuZhuDengJi (djlsh, RentStyle, zsDays) values (1, 0, 2.5), (2, 1, 3), (3, 0, 0), (4, 7, 2)")
            << QStringLiteral("zsDays")
            << QStringList{QStringLiteral("2.5天"), QStringLiteral("3小时"), QString(), QStringLiteral("2")};
        *row("room-state counts") << QStringLiteral("adoRoomStateTongJi")
                                  << QStringLiteral("insert into RoomStateTongJi (KeFangDengJi, EmptyCnt) values "
                                                    "('套间', 0), ('标准间', 3)")
                                  << QStringLiteral("EmptyCnt") << QStringList{QString(), QStringLiteral("3")};
        *row("other charges") << QStringLiteral("tbqitashoufei")
                              << QStringLiteral("insert into QiTaShouFei (djlsh, TaxRate, UnitCount) values (1, 5, 0), (2, 17.4, 3)")
                              << QStringLiteral("TaxRate") << QStringList{QStringLiteral("5%"), QStringLiteral("17%")};
    });
}

void tst_HotelMoney::texts()
{
    QFETCH(QString, dialect);
    QFETCH(QString, set);
    QFETCH(QString, insert);
    QFETCH(QString, field);
    QFETCH(QStringList, texts);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module module(db);
    TDataSet *ds = module.FindDataSet(set);
    // This set is filtered by a salesman parameter, which must be there before Open() and match
    // the 王 of the inserted rows. Clearing first avoids a second parameter of the same name. It is
    // set once and has to survive the Close() and Open() below.
    if (set == QLatin1String("tbRewardJiLu")) {
        ds->Params().Clear();
        ds->Params().CreateParam(TvlSqlParam::ftString, QStringLiteral("SalesMan"))->setAsString(QStringLiteral("王"));
    }
    ds->Open();
    const TField *f = ds->FieldByName(field);
    // Asking for row 0 of an empty set must give an empty text rather than fail.
    QCOMPARE(f->TextOfRow(0, true), QString());  // no rows
    exec(insert);
    // The rows were inserted by SQL, so the set is reopened to read them. The field is looked up
    // again afterwards instead of using f.
    ds->Close();
    ds->Open();
    QStringList got;
    // Reads every row without moving the set, so a text that depends on a second field must take
    // it from row r. In the stay-length case row 2 has rent style 1 and gives "3小时"; with the
    // style of the current first row, 0, it would wrongly become "3天".
    for (int r = 0; r < ds->RecordCount(); ++r)
        got << ds->FieldByName(field)->TextOfRow(r, true);  // the current row stays the first
    QCOMPARE(got, texts);
}

void tst_HotelMoney::paymentStylesDepositsRoomChanges()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    Module module(db);

    QList<TJzStyle> styles;
    ListJzStyles(styles);
    QStringList names;
    // The star marks a style whose BZeroYingBu is false, so one list checks names, order and flag
    // together. Only 挂帐 carries it.
    for (const TJzStyle &s : styles)
        names << s.JzStyle + (s.BZeroYingBu ? QString() : QStringLiteral("*"));
    QCOMPARE(names, (QStringList{QStringLiteral("现金"), QStringLiteral("信用卡"), QStringLiteral("支票"), QStringLiteral("挂帐*")}));
    // Listing the styles must not leave the data set named query open.
    QVERIFY(!module.FindDataSet(QStringLiteral("query"))->Active());
    // The field-value picker of a check-in's payment style offers only these.
    TDataSet *checkIns = module.FindDataSet(QStringLiteral("tbzhusudengji"));
    checkIns->Open();
    TfrmSelFieldValue picker(nullptr, checkIns->FieldByName(QStringLiteral("jzStyle")),
                             dmtolm->FindDataSource(QStringLiteral("dszhusudengji")));
    QStringList offered;
    for (int i = 0; i < picker.DBComboBox->count(); ++i)
        offered << picker.DBComboBox->itemText(i);
    QCOMPARE(offered, (QStringList{QStringLiteral("现金"), QStringLiteral("信用卡"), QStringLiteral("支票"), QStringLiteral("挂帐")}));
    QVERIFY(!picker.DBComboBox->isEditable());
    checkIns->Close();
    // With the table gone, listing must give an empty list instead of an error, and the table must
    // exist again afterwards. The list is cleared by hand in between, so the styles from the first
    // call can't be mistaken for a result.
    exec(QStringLiteral("drop table JzStyle"));
    styles.clear();
    ListJzStyles(styles);
    QVERIFY(styles.isEmpty());
    QVERIFY(dmConnect->TableExists(QStringLiteral("JzStyle")));

    // Deposits: a team room sums the team's, an individual room its registration's.
    for (const auto &[djlsh, team, money] : {std::tuple{1, 7, 100.0}, std::tuple{2, 7, 250.5}, std::tuple{3, 0, 80.0},
                                             std::tuple{3, 0, 20.25}, std::tuple{4, 8, 999.0}})
        exec(QStringLiteral("insert into YaJinJiLu (djlsh, Tuandui_id, YaJin) values (:d, :t, :m)"),
             TvlSqlParams().add(QStringLiteral("d"), djlsh).add(QStringLiteral("t"), team).add(QStringLiteral("m"), money));
    // Room 1 belongs to team 7, so its total takes in registration 2 as well: 100 + 250.5 = 350.5.
    // The 999 of team 8 must not show up in any sum.
    TRoomOption room;
    room.djlsh = 1;
    room.RoomNum = QStringLiteral("8101");
    room.Tuandui_id = 7;
    room.JDDX = QStringLiteral("旅行团");
    room.Guest.LvKeName = QStringLiteral("赵六");
    TYaJinOption deposit;
    // A new deposit starts with defaults before any room is assigned: cash as the style, the
    // logged-in operator set by init(), and a registration time.
    QCOMPARE(deposit.StyleName, QStringLiteral("现金"));
    QCOMPARE(deposit.CaoZuoYuan, QStringLiteral("张三"));
    QVERIFY(!deposit.RegTime.isEmpty());
    deposit.AssignFromRoom(room);
    QCOMPARE(deposit.LvKeName, QStringLiteral("赵六"));
    QCOMPARE(deposit.SumDeposits(), 350.5);
    room.djlsh = 3;
    // Team 0 stands for a room without a team, so the sum goes by registration: 80 + 20.25 =
    // 100.25. The same deposit object is used again, so assigning must also replace the earlier
    // team 7.
    room.Tuandui_id = 0;
    deposit.AssignFromRoom(room);
    QCOMPARE(deposit.SumDeposits(), 100.25);
    // Registration 9 has no deposits. An SQL sum over no rows is null, and it has to come out as
    // 0.
    room.djlsh = 9;
    deposit.AssignFromRoom(room);
    QCOMPARE(deposit.SumDeposits(), 0.0);

    // A room change read from its row.
    exec(QStringLiteral("insert into HuanFangJiLu (RegNumber, Tuandui_id, OldRoom, OldRentStyle, OldRegTime, OldFangJia, ZhuSuTS, "
                        "ZhuSuFei, DianHuaFei, HuanFangFei, NewRoom, NewRegTime, HuanFangMemo, CaoZuoYuan) values "
                        "(5, 0, ' 8100 ', 1, :o, 188.8, 2.5, 377.6, 3.2, 20, '8101', :n, ' 空调坏 ', '张三')"),
         TvlSqlParams().add(QStringLiteral("o"), at("2026-03-01 14:00:00")).add(QStringLiteral("n"), at("2026-03-03 09:00:00")));
    // A plain data set with its own statement, not one of the module's, shows that LoadFromDataSet
    // needs only the column names. It reads the current row, which after Open() is the single one
    // inserted.
    TDataSet changes;
    changes.SetSql(QStringLiteral("select * from HuanFangJiLu"));
    changes.Open();
    TvlHfJiLu change;
    change.LoadFromDataSet(changes);
    QCOMPARE(change.RegNumber, 5);
    // The row was stored as ' 8100 ', so the loader trims text; the memo checked below was stored
    // with blanks around it too.
    QCOMPARE(change.OldRoom, QStringLiteral("8100"));
    QCOMPARE(change.OldRentStyle, 1);
    QCOMPARE(change.OldRegTime, at("2026-03-01 14:00:00"));
    QCOMPARE(change.OldFangJia, 188.8);
    QCOMPARE(change.ZhuSuTS, 2.5);
    QCOMPARE(change.HuanFangFei, 20.0);
    QCOMPARE(change.NewRegTime, at("2026-03-03 09:00:00"));
    QCOMPARE(change.HuanFangMemo, QStringLiteral("空调坏"));
}

// The picker in the last test is a widget and needs the QApplication that QTEST_MAIN creates in a
// build with Qt Widgets. The moc include has to follow because the Q_OBJECT class is defined in a
// source file, not in a header.
QTEST_MAIN(tst_HotelMoney)
#include "tst_hotelmoney.moc"
