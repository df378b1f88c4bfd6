// The billing module's data sets on the data-set layer: captions after opening, row checks before a
// post (named by the set's Tag), the extension table posting on close, the coefficient tables' fields.
#include "billing/dmodule.h"
#include "billing/dmodulesets.h"
#include "formats/vlhdgsclasses.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/dbservices.h"
#include "db/vlsqlfunction.h"

#include <QtTest>

using namespace wdorn;

// Checks the billing module's data sets without any window, from the shown text of a field down to
// the stored row. The database tests create the schema, build a Tdmodule and fetch its sets by
// name; the sets then bring their own captions, masks, checks and closing behaviour. Constructing
// the module also sets the global dmodule and destroying it clears that again, so each test keeps
// its module local. oneModuleForAllSets() depends on this, as it begins by expecting that no
// module exists.
class tst_DmoduleSets : public QObject {
    Q_OBJECT
private slots:
    void rateAreaCaptionsAndTag_data() { test::addDialectRows(); }
    void rateAreaCaptionsAndTag();
    void extensionTablePostsOnClose_data() { test::addDialectRows(); }
    void extensionTablePostsOnClose();
    void coefficientFields_data() { test::addDialectRows(); }
    void coefficientFields();
    void extensionTexts_data();
    void extensionTexts();
    void serviceColumns_data();
    void serviceColumns();
    void oneModuleForAllSets();
};

// Billing mode, line type and wake time: the stored value, its shown text, a typed text and what it
// stores.
void tst_DmoduleSets::extensionTexts_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("field");
    // Pasted into the insert as it stands, so a time carries its own quotes and null has none.
    QTest::addColumn<QString>("stored");  // SQL literal
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("typedShown");
    for (const QString &d : test::testDialects()) {
        // Puts the dialect in front of the row name, which keeps the names distinct when the same
        // cases run on several dialects.
        auto row = [&d](const char *name, const char *field, const char *stored, const QString &shown,
                        const QString &typed, const QString &typedShown) {
            QTest::newRow(qPrintable(d + QLatin1Char(' ') + QLatin1String(name)))
                << d << QString::fromLatin1(field) << QString::fromLatin1(stored) << shown << typed << typedShown;
        };
        // The typed text does not come back: after storing, the field reads 延时计费, just as it does
        // for a stored 1.
        row("mode 1 shown as delay", "jfStyle", "1", QStringLiteral("延时计费"), QStringLiteral("延时+反极"), QStringLiteral("延时计费"));
        row("mode 2", "jfStyle", "2", QStringLiteral("反极计费"), QStringLiteral("反极计费"), QStringLiteral("反极计费"));
        row("line 7", "LineType", "7", QStringLiteral("虚拟网电话"), QStringLiteral("直拨电话"), QStringLiteral("直拨电话"));
        row("line typed virtual", "LineType", "0", QStringLiteral("直拨电话"), QStringLiteral("虚拟网电话"), QStringLiteral("虚拟网电话"));
        // The column holds a date and time; the day part 1899-12-30 is dropped and 07:30 remains.
        row("wake 07:30", "WakeTime", "'1899-12-30 07:30:00'", QStringLiteral("07:30"), QStringLiteral("22:05"), QStringLiteral("22:05"));
        // A lone colon holds no time, so the field stays empty instead of becoming midnight.
        row("wake none", "WakeTime", "null", QString(), QStringLiteral(":"), QString());
        // 25:00 is no time of day. It clears the field; the earlier 06:00 is not kept.
        row("wake cleared", "WakeTime", "'1899-12-30 06:00:00'", QStringLiteral("06:00"), QStringLiteral("25:00"), QString());
    }
}

void tst_DmoduleSets::extensionTexts()
{
    QFETCH(QString, dialect);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, typedShown);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, %1) values ('8001', 'A', 'B', %2)")
                         .arg(field, stored));
    Tdmodule module;
    TDataSet *ext = module.FindDataSet(QStringLiteral("tbjixiangpeizhi"));
    ext->Open();
    TField *f = ext->FieldByName(field);
    QCOMPARE(f->DisplayText(), shown);
    ext->Edit();
    f->SetText(typed);
    ext->Post();
    // Closing and opening again makes the text compared below come from the stored value, not from
    // what was typed.
    ext->Close();
    ext->Open();
    QCOMPARE(ext->FieldByName(field)->DisplayText(), typedShown);
    if (field == QLatin1String("WakeTime"))
        QCOMPARE(ext->FieldByName(field)->EditMask(), QStringLiteral("99:99;_"));
    ext->Close();
}

// Service columns follow the format's services only under run option 0 or 1.
void tst_DmoduleSets::serviceColumns_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<int>("runOpt");
    QTest::addColumn<QList<int>>("services");
    QTest::addColumn<QStringList>("hidden");
    // Same order as the field names in serviceColumns(), since the two lists are compared element
    // by element.
    const QStringList all{QStringLiteral("CallRight"), QStringLiteral("strKTState"), QStringLiteral("WakeTime"),
                          QStringLiteral("BFreeDisturb"), QStringLiteral("BLockPhone")};
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" none offered"))) << d << 0 << QList<int>{} << all;
        // Wake and lock are offered, so WakeTime and BLockPhone stay visible; entries 0, 1 and 3
        // of the list, CallRight, strKTState and BFreeDisturb, are hidden.
        QTest::newRow(qPrintable(d + QStringLiteral(" wake and lock"))) << d << 1 << QList<int>{svWakeCall, svLockPhone}
                                                                         << QStringList{all[0], all[1], all[3]};
        // With -1 neither option 0 nor option 1 is on, so nothing is hidden although the format
        // offers no service.
        QTest::newRow(qPrintable(d + QStringLiteral(" no run option"))) << d << -1 << QList<int>{} << QStringList{};
    }
}

void tst_DmoduleSets::serviceColumns()
{
    QFETCH(QString, dialect);
    QFETCH(int, runOpt);
    QFETCH(QList<int>, services);
    QFETCH(QStringList, hidden);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    // The application's run options as the billing code sees them.
    struct RunOption : DbServices {
        int option = 0;
        bool HasRunOpt(int o) const override { return o == option; }
        // Runs also when a failing check leaves the test early, so the global pointer does not
        // outlive this local object.
        ~RunOption() override { installDbServices(nullptr); }
    } runOption;
    runOption.option = runOpt;
    installDbServices(&runOption);
    auto format = std::make_shared<ThdgsBase>();
    for (int s : services)
        format->PbxServices.insert(TPbxService(s));
    Tdmodule module;
    // The format is handed over before the table opens; the visibility of the columns is read from
    // the open table.
    module.PhoneUser().SetFormat(format);
    TDataSet *ext = module.FindDataSet(QStringLiteral("tbjixiangpeizhi"));
    ext->Open();
    QStringList hiddenNow;
    for (const char *f : {"CallRight", "strKTState", "WakeTime", "BFreeDisturb", "BLockPhone"})
        if (!ext->FieldByName(QLatin1String(f))->Visible())
            hiddenNow << QLatin1String(f);
    ext->Close();
    // Compared after Close(), so that a mismatch does not leave the test with the table open.
    QCOMPARE(hiddenNow, hidden);
}

// The global module's sets are the ones every form reaches; without a module there are none.
void tst_DmoduleSets::oneModuleForAllSets()
{
    // Without a module the lookup throws; callers never get a null set back from it.
    QVERIFY_THROWS_EXCEPTION(BillingError, BillingDataSet(QStringLiteral("tbgjfeilv")));
    {
        Tdmodule module;
        QCOMPARE(dmodule, &module);
        QCOMPARE(BillingDataSet(QStringLiteral("tbgjfeilv")), module.FindDataSet(QStringLiteral("tbgjfeilv")));
        // The upper-case name finds the same set, so the case of a name does not matter in a
        // lookup.
        QCOMPARE(BillingDataSource(QStringLiteral("dsgjfeilv"))->DataSet(), BillingDataSet(QStringLiteral("TBGJFEILV")));
        QVERIFY_THROWS_EXCEPTION(BillingError, BillingDataSet(QStringLiteral("tbnothing")));
    }
    // The inner scope has ended, and the module's destructor has cleared the global pointer.
    QVERIFY(!dmodule);
}

// Two rate tables show two behaviours: tbmrfeilv has its captions once it is open, and tbipfeilv
// refuses a row without an area code. The refusal names the table, IpFeiLv, which goes with Tag 3.
void tst_DmoduleSets::rateAreaCaptionsAndTag()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    Tdmodule module;
    TdmoduleSets &sets = *module.Sets();
    QVERIFY(sets.DataSource(QStringLiteral("dsmrfeilv")));
    QCOMPARE(sets.DataSource(QStringLiteral("dsmrfeilv"))->DataSet(), sets.DataSet(QStringLiteral("tbmrfeilv")));

    TDataSet *mr = sets.DataSet(QStringLiteral("tbmrfeilv"));
    mr->Open();
    QStringList labels;
    for (const char *f : {"AreaCode", "AreaName", "strDaiMa", "strDaiMa2", "Delay"})
        labels << mr->FieldByName(QLatin1String(f))->DisplayLabel();
    QCOMPARE(labels, (QStringList{QStringLiteral("区号"), QStringLiteral("地名"), QStringLiteral("费率代码"),
                                  QStringLiteral("费率代码2"), QStringLiteral("延时计费")}));
    mr->Close();

    TDataSet *ip = sets.DataSet(QStringLiteral("tbipfeilv"));
    QCOMPARE(ip->Tag, 3);
    ip->Open();
    ip->Append();
    try {
        ip->Post();
        // Reached when Post() accepts the row; QFAIL then ends the test, so a missing exception
        // cannot pass unnoticed.
        QFAIL("an empty area code was posted");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("区号不能为空,表名:IpFeiLv"));
    }
    // The refused row is still pending, so it is dropped with Cancel() before the set is closed.
    QCOMPARE(ip->State(), TDataSetState::dsInsert);
    ip->Cancel();
    ip->Close();
}

// Closing this table saves a pending edit without a call of Post(), and a row that fails the check
// stops the closing instead of being lost. Both are confirmed by counting rows through SQL, past
// the data set.
void tst_DmoduleSets::extensionTablePostsOnClose()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    // Leaves exactly one extension to work on, whatever the schema came with.
    SqlFunc->ExecSql(QStringLiteral("delete from JiXiangPeiZhi"));
    SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept) values ('8001', '张三', '财务部')"));
    Tdmodule module;
    TdmoduleSets &sets = *module.Sets();
    TDataSet *ext = sets.DataSet(QStringLiteral("tbjixiangpeizhi"));
    ext->Open();
    QCOMPARE(ext->RecordCount(), 1);
    ext->Edit();
    ext->FieldByName(QStringLiteral("UserName"))->SetValue(QStringLiteral("李四"));
    // No Post() before this: the count below is 1 because Close() itself has written the new name.
    ext->Close();
    QVERIFY(!ext->Active());
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from JiXiangPeiZhi where UserName = '李四'")), 1);

    // A row the check refuses keeps the table open and in edit.
    ext->Open();
    ext->Edit();
    ext->FieldByName(QStringLiteral("UserName"))->SetValue(QString());
    try {
        ext->Close();
        QFAIL("the refused row was dropped");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("用户名称不能为空。"));
    }
    QVERIFY(ext->Active());
    QCOMPARE(ext->State(), TDataSetState::dsEdit);
    // Needed before the second Close(), which would otherwise try to post the empty name again and
    // throw once more.
    ext->Cancel();
    ext->Close();
    // Still 1: the refused edit has left the stored name as it was.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from JiXiangPeiZhi where UserName = '李四'")), 1);
}

// The three coefficient tables follow the same field rules, so one loop checks them. Their time
// mask has three groups of digits, where WakeTime has two.
void tst_DmoduleSets::coefficientFields()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    Tdmodule module;
    TdmoduleSets &sets = *module.Sets();
    for (const char *name : {"tbsjdyouhui", "tbriqiyouhui", "tbxinqiyouhui"}) {
        TDataSet *ds = sets.DataSet(QLatin1String(name));
        ds->Open();
        QCOMPARE(ds->FieldByName(QStringLiteral("QSSJ"))->EditMask(), QStringLiteral("09:99:99;_"));
        QCOMPARE(ds->FieldByName(QStringLiteral("ZZSJ"))->EditMask(), QStringLiteral("09:99:99;_"));
        QCOMPARE(ds->FieldByName(QStringLiteral("XiShu"))->DisplayWidth(), 8);
        ds->Close();
    }
}

QTEST_GUILESS_MAIN(tst_DmoduleSets)
#include "tst_dmodulesets.moc"
