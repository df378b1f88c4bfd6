// The billing module's data sets on the data-set layer: captions after opening, row checks before a
// post (named by the set's Tag), the extension table posting on close, the coefficient tables' fields.
#include "billing/dmodulesets.h"
#include "billingtestenv.h"
#include "common/testdb.h"
#include "common/testenv.h"
#include "db/vlsqlfunction.h"

#include <QtTest>

using namespace wdorn;

class tst_DmoduleSets : public QObject {
    Q_OBJECT
private slots:
    void rateAreaCaptionsAndTag_data() { test::addDialectRows(); }
    void rateAreaCaptionsAndTag();
    void extensionTablePostsOnClose_data() { test::addDialectRows(); }
    void extensionTablePostsOnClose();
    void coefficientFields_data() { test::addDialectRows(); }
    void coefficientFields();
};

void tst_DmoduleSets::rateAreaCaptionsAndTag()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    TdmoduleSets sets;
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
        QFAIL("an empty area code was posted");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("区号不能为空,表名:IpFeiLv"));
    }
    QCOMPARE(ip->State(), TDataSetState::dsInsert);
    ip->Cancel();
    ip->Close();
}

void tst_DmoduleSets::extensionTablePostsOnClose()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    SqlFunc->ExecSql(QStringLiteral("delete from JiXiangPeiZhi"));
    SqlFunc->ExecSql(QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept) values ('8001', '张三', '财务部')"));
    TdmoduleSets sets;
    TDataSet *ext = sets.DataSet(QStringLiteral("tbjixiangpeizhi"));
    ext->Open();
    QCOMPARE(ext->RecordCount(), 1);
    ext->Edit();
    ext->FieldByName(QStringLiteral("UserName"))->SetValue(QStringLiteral("李四"));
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
    ext->Cancel();
    ext->Close();
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from JiXiangPeiZhi where UserName = '李四'")), 1);
}

void tst_DmoduleSets::coefficientFields()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    billingtest::createSchema(db);
    TdmoduleSets sets;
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
