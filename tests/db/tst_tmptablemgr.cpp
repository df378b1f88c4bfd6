// Temporary result tables: names, creation from the base script, dropping.
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>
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
    void fillingLeavesCallTablesFree_data() { test::addDialectRows(); }
    void fillingLeavesCallTablesFree();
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

// A query's copy into its result table runs on a thread of its own while reception stores calls on
// another connection: the store must not wait for the copy's transaction, and the result is read on
// the window's connection once the copy has ended.
void TestTmpTableMgr::fillingLeavesCallTablesFree()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, dialect, o);
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "HDChaXun.sql",
                          "create table HDChaXun (id integer primary key, PhoneNum varchar(20));\n"
                          "create index HDChaXun_order on HDChaXun (PhoneNum, id)");
    SqlFunc->ExecSql("create table pthd (id integer primary key, PhoneNum varchar(20))");
    SqlFunc->ExecSql("insert into pthd values (1, '8001'), (2, '8002')");
    TTmpTableMgr mgr;
    const QString result = mgr.CreateTmpTable("HDChaXun");
    QVERIFY(!db::ConnectionProvider::dialect().tables(db::ConnectionProvider::threadConnection())
                 .contains(result, Qt::CaseInsensitive) || dialect == "postgresql");

    QMutex m;
    QWaitCondition cv;
    int phase = 0;
    QString error;
    QThread *copier = QThread::create([&] {
        try {
            SqlFunc->BeginTrans();
            SqlFunc->ExecSql(QString("insert into %1 (id, PhoneNum) select id, PhoneNum from pthd").arg(result));
            {
                QMutexLocker l(&m);
                phase = 1;
                cv.wakeAll();
                while (phase != 2)
                    cv.wait(&m);
            }
            SqlFunc->CommitTrans();
        } catch (const EvlDbError &e) {
            error = e.message();
            QMutexLocker l(&m);
            phase = 1;
            cv.wakeAll();
        }
    });
    copier->start();
    {
        QMutexLocker l(&m);
        while (phase != 1)
            cv.wait(&m);
    }
    // The copy's transaction is open: a call is stored now, not after it.
    QString storeError;
    try {
        SqlFunc->ExecSql("insert into pthd values (3, '8003')");
    } catch (const EvlDbError &e) {
        storeError = e.message();
    }
    {
        QMutexLocker l(&m);
        phase = 2;
        cv.wakeAll();
    }
    QVERIFY(copier->wait(60000));
    delete copier;
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(storeError.isEmpty(), qPrintable(storeError));
    QCOMPARE(SqlFunc->CountRows("pthd"), 3);
    QCOMPARE(SqlFunc->CountRows(result), 2);
    QVERIFY(dmConnect->TableExists(result));
    QVERIFY(dmConnect->FieldExists(result, "PhoneNum"));
    mgr.DropAll();
    QVERIFY(!dmConnect->TableExists(result));
}

QTEST_GUILESS_MAIN(TestTmpTableMgr)
#include "tst_tmptablemgr.moc"
