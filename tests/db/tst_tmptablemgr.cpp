// Temporary result tables: names, creation from the base script, dropping.
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace wdorn;

class TestTmpTableMgr : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // A connection used from the wrong thread or removed while in use is a fault.
        QTest::failOnWarning(QRegularExpression("does not belong to the calling thread|is still in use"));
    }
    void names();
    void createAndDrop_data() { test::addDialectRows(); }
    void createAndDrop();
    void errors_data() { test::addDialectRows(); }
    void errors();
};

void TestTmpTableMgr::names()
{
    const QString a = TTmpTableMgr::MakeTmpTableName("HDChaXun");
    const QString b = TTmpTableMgr::MakeTmpTableName("HDChaXun");
    QVERIFY(a != b);
    QCOMPARE(a.size(), 8 + 36);
    QVERIFY(QRegularExpression("^HDChaXun[0-9A-F]{8}_[0-9A-F]{4}_[0-9A-F]{4}_[0-9A-F]{4}_[0-9A-F]{12}$").match(a).hasMatch());
    QVERIFY(TTmpTableMgr::MakeTmpTableName("YinYeTinghd").size() <= 63);
}

void TestTmpTableMgr::createAndDrop()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, dialect, o);
    // The file is found without case; the base name is replaced in any case, also inside other
    // identifiers (as the original did).
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "YinYeTingHD.sql",
                          "create table YINYETINGHD (PhoneNum varchar(20), yinyetinghdNote varchar(10))");
    QStringList created;
    {
        TTmpTableMgr mgr;
        QCOMPARE(mgr.Count(), 0);
        mgr.DropAll();  // nothing to drop
        const QString t1 = mgr.CreateTmpTable("YinYeTinghd");
        const QString t2 = mgr.CreateTmpTable("YinYeTinghd");
        QVERIFY(t1 != t2);
        QCOMPARE(mgr.Count(), 2);
        QVERIFY(dmConnect->TableExists(t1));
        QVERIFY(dmConnect->TableExists(t2));
        QVERIFY(dmConnect->FieldExists(t1, t1 + "Note"));
        SqlFunc->ExecSql(QString("insert into %1 (PhoneNum) values ('8001')").arg(t1));
        QCOMPARE(SqlFunc->CountRows(t1), 1);
        // A table dropped by someone else is skipped and its entry cleared.
        dmConnect->DropTableIfExists(t2);
        mgr.DropAll();
        QCOMPARE(mgr.Count(), 0);
        QVERIFY(!dmConnect->TableExists(t1));
        created << mgr.CreateTmpTable("YinYeTinghd");
    }
    // The destructor drops what is left.
    QVERIFY(!dmConnect->TableExists(created.first()));
}

void TestTmpTableMgr::errors()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, dialect, o);
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "Bad.sql", "create table Bad (");
    TTmpTableMgr mgr;
    try {
        mgr.CreateTmpTable("HDTongJi");
        QFAIL("no exception");
    } catch (const EvlDbError &e) {
        QCOMPARE(e.message(), scripts.path() + "/" + dialect + "/ScriptData/HDTongJi.sql does not exist.");
    }
    QVERIFY_THROWS_EXCEPTION(EvlDbError, mgr.CreateTmpTable("Bad"));
    QVERIFY_THROWS_EXCEPTION(EvlDbError, mgr.CreateTmpTable("  "));
    QCOMPARE(mgr.Count(), 0);
}

QTEST_GUILESS_MAIN(TestTmpTableMgr)
#include "tst_tmptablemgr.moc"
