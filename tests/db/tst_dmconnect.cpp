// The connection module on both dialects: existence tests, column upgrades, table rebuilds that never
// lose rows, field lists, server time, and the display handlers.
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/recvmark.h"
#include "db/sqlscripts.h"
#include "db/vlsqlfunction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wdorn;

namespace {

// Tests the connection module on real SQLite and PostgreSQL databases, in many cases with the same
// test run once for each dialect. A test opens a database, often writes small table scripts into a
// temporary folder, lets dmConnect create or rebuild tables from them, and checks the outcome
// through the global SqlFunc. The rebuild tests share one rule: a script that fails must leave the
// old tables and rows in place. The rest covers SQLite's side files and locks, the maintenance
// database, triggers and procedures, the server time, and the static functions that turn field
// values into texts. The helper here supplies the auto-increment column type, which differs
// between the dialects.
QString idColumn(const test::TestDatabase &db)
{
    return db.isPostgres() ? "serial primary key" : "integer primary key";
}

} // namespace

class TestDmConnect : public QObject {
    Q_OBJECT
private slots:
    // Set again before each test and data row, so a misused connection fails the very row that
    // caused it.
    void init()
    {
        // A connection used from the wrong thread or removed while in use is a fault.
        QTest::failOnWarning(QRegularExpression("does not belong to the calling thread|is still in use"));
    }
    void existenceAndColumns_data() { test::addDialectRows(); }
    void existenceAndColumns();
    void fieldListAndSetClause_data() { test::addDialectRows(); }
    void fieldListAndSetClause();
    void identityAfterExplicitIds_data() { test::addDialectRows(); }
    void identityAfterExplicitIds();
    void recreateTable_data() { test::addDialectRows(); }
    void recreateTable();
    void removeDuplicateRows_data() { test::addDialectRows(); }
    void removeDuplicateRows();
    void rebuildAllTables_data() { test::addDialectRows(); }
    void rebuildAllTables();
    void rebuildRefusesMaintenanceDatabase();
    void rebuildKeepsJournalMark_data() { test::addDialectRows(); }
    void rebuildKeepsJournalMark();
    void unwritableSideFileIsRefused();
    void newConnectionKeepsLocksOfOpenOnes();
    void triggersAndProcedures();
    void serverTime_data() { test::addDialectRows(); }
    void serverTime();
    void currencyText_data();
    void currencyText();
    void otherTexts();
};

void TestDmConnect::existenceAndColumns()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    SqlFunc->ExecSql("create table gjhd (PhoneNum varchar(20))");
    QVERIFY(dmConnect->TableExists("GJHD"));
    // Outer blanks and letter case do not count in a lookup. PostgreSQL makes the latter
    // necessary, since it stores unquoted names in lower case.
    QVERIFY(dmConnect->TableExists(" gjhd "));
    QVERIFY(!dmConnect->TableExists("gnhd"));
    QVERIFY(dmConnect->FieldExists("Gjhd", "phonenum"));
    QVERIFY(!dmConnect->FieldExists("gjhd", "AccountUser"));
    // Missing column added once; a second run changes nothing.
    dmConnect->AddFieldIfMissing("gjhd", "AccountUser", " varchar(100)  ");
    QVERIFY(dmConnect->FieldExists("gjhd", "accountuser"));
    dmConnect->AddFieldIfMissing("gjhd", "ACCOUNTUSER", " varchar(100)  ");
    SqlFunc->ExecSql("insert into gjhd (PhoneNum) values ('1')");
    // The table already has a row, so the default in the type text is required: a not null column
    // without one cannot be added to a filled table. The old row then reads 0.
    dmConnect->AddFieldIfMissing("gjhd", "RoomState", " Int Default 0 not null ");
    QCOMPARE(SqlFunc->GetScalarInt("select RoomState from gjhd"), 0);
    dmConnect->DropTableIfExists("GJHD");
    QVERIFY(!dmConnect->TableExists("gjhd"));
    dmConnect->DropTableIfExists("gjhd");  // nothing to drop, no error
}

void TestDmConnect::fieldListAndSetClause()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    SqlFunc->ExecSql(QString("create table a (Id %1, PhoneNum varchar(20), UserName varchar(20))").arg(idColumn(db)));
    // PostgreSQL reports unquoted names in lower case, SQLite as they were written. The
    // auto-increment Id is left out on both.
    QCOMPARE(dmConnect->GetFieldList("a"), db.isPostgres() ? QString("phonenum,username") : QString("PhoneNum,UserName"));
    SqlFunc->ExecSql("create table b (PhoneNum varchar(20), UserName varchar(20), id int)");
    // Here id is an ordinary int and the last column, yet it is left out too: the name alone is
    // enough.
    QCOMPARE(dmConnect->GetFieldList("b").toLower(), QString("phonenum,username"));
    // The text has no where clause. Run as it stands it would update every row of b, so a caller
    // has to add the condition.
    QCOMPARE(dmConnect->BuildUpdateSetClause("b").toLower(),
             QString(" update b set phonenum = :phonenum , username = :username "));
    // An auto-increment column under another name is left out too.
    SqlFunc->ExecSql(QString("create table c (RecNo %1, Memo varchar(20))").arg(idColumn(db)));
    QCOMPARE(dmConnect->GetFieldList("c").toLower(), QString("memo"));
}

void TestDmConnect::identityAfterExplicitIds()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    SqlFunc->ExecSql(QString("create table BuMenSheZhi (Id %1, BuMenName varchar(50))").arg(idColumn(db)));
    SetIdentityInsert("BuMenSheZhi", true);
    SqlFunc->ExecSql("insert into BuMenSheZhi (Id, BuMenName) values (:Id, :n)", TvlSqlParams().add("Id", 41).add("n", "a"));
    // Has to come after the insert. On PostgreSQL an explicit id does not advance the sequence
    // behind a serial column, so without catching up the next row would get 1 instead of 42.
    // SQLite continues after the highest row id by itself.
    SetIdentityInsert("BuMenSheZhi", false);
    // The next row numbered by the database follows the highest explicit id.
    SqlFunc->ExecSql("insert into BuMenSheZhi (BuMenName) values (:n)", TvlSqlParams().add("n", "b"));
    QCOMPARE(SqlFunc->GetScalarInt("select Id from BuMenSheZhi where BuMenName = 'b'"), 42);
}

void TestDmConnect::recreateTable()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, dialect, o);
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "JzStyle.sql",
                          "create table JzStyle (StyleId int, StyleName varchar(50))");
    SqlFunc->ExecSql("create table jzstyle (old int)");
    QVERIFY(dmConnect->RecreateTable("jzStyle"));  // script found without case
    QVERIFY(dmConnect->FieldExists("JzStyle", "StyleName"));
    // The old column is gone, so the table was dropped and made anew, not altered.
    QVERIFY(!dmConnect->FieldExists("JzStyle", "old"));
    // Without a script the table stays dropped and the result is false.
    SqlFunc->ExecSql("create table noscript (a int)");
    // False does not mean that nothing happened: the drop stands. This differs from the failing
    // script below, where an exception is thrown and the table stays.
    QVERIFY(!dmConnect->RecreateTable("noscript"));
    QVERIFY(!dmConnect->TableExists("noscript"));
    // A failing script leaves the table as it was.
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "broken.sql", "create table broken (a int)\ngo\nthis is not sql");
    SqlFunc->ExecSql("create table broken (keep int)");
    SqlFunc->ExecSql("insert into broken values (42)");
    // The word go splits the script into two batches. The first one makes a new table under the
    // same name and only the second fails, so the drop of the old table and the first batch must
    // be undone together for 42 to survive.
    QVERIFY_THROWS_EXCEPTION(EvlDbError, dmConnect->RecreateTable("broken"));
    QCOMPARE(SqlFunc->GetScalarInt("select keep from broken"), 42);
}

void TestDmConnect::removeDuplicateRows()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, dialect, o);
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "pthd.sql",
                          QString("create table pthd (Id %1, PhoneNum varchar(20), callMoney %2)")
                              .arg(idColumn(db), db.isPostgres() ? "numeric(19,4)" : "real"));
    QVERIFY(dmConnect->RecreateTable("pthd"));
    for (int i = 0; i < 3; ++i)
        SqlFunc->ExecSql("insert into pthd (PhoneNum, callMoney) values ('8001', 1.5); insert into pthd (PhoneNum, callMoney) values ('8002', 2)");
    // The loop left six rows with six different ids, three for each number. The comparison must
    // therefore ignore the auto-increment column; two rows remain, and their sum is 1.5 + 2 = 3.5.
    dmConnect->RemoveDuplicateRows("pthd");
    QCOMPARE(SqlFunc->CountRows("pthd"), 2);
    QCOMPARE(SqlFunc->GetScalarFloat("select sum(callMoney) from pthd"), 3.5);
    QVERIFY(dmConnect->TableExists("pthd"));
    // Counts all tables, so a leftover copy shows up whatever its name is.
    const QStringList tables = db::ConnectionProvider::dialect().tables(SqlFunc->Database());
    QCOMPARE(tables.size(), 1);  // the temporary copy is gone

    // The table script breaks: the rows are kept (the original dropped its only copy here).
    SqlFunc->ExecSql("insert into pthd (PhoneNum, callMoney) values ('8001', 1.5)");
    // The first batch still creates pthd correctly and the second fails, so the error strikes when
    // the old table has already been replaced.
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "pthd.sql",
                          QString("create table pthd (Id %1, PhoneNum varchar(20), callMoney %2)\ngo\nnot sql at all")
                              .arg(idColumn(db), db.isPostgres() ? "numeric(19,4)" : "real"));
    QVERIFY_THROWS_EXCEPTION(EvlDbError, dmConnect->RemoveDuplicateRows("pthd"));
    // The two rows kept before plus the new duplicate make 3. A count of 2 would mean that
    // duplicates were removed in spite of the error, 0 that the rows were lost.
    QCOMPARE(SqlFunc->CountRows("pthd"), 3);
    QCOMPARE(db::ConnectionProvider::dialect().tables(SqlFunc->Database()).size(), 1);
}

void TestDmConnect::rebuildAllTables()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, dialect, o);
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "a.sql", "create table a (x int)");
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "b.sql", "create table b (y int)\ngo\ninsert into b values (1)");
    SqlFunc->ExecSql("create table a (old int); create table stray (z int); create table \"USER\" (u int)");
    QVERIFY(dmConnect->RebuildAllTables(db.databaseName()));
    QVERIFY(!dmConnect->TableExists("stray"));
    // Neither stray nor USER has a script, yet only stray is dropped; USER is exempt. The name is
    // quoted at creation because user is a reserved word in PostgreSQL, and the quotes also keep
    // its capitals.
    QVERIFY(dmConnect->TableExists("USER"));
    QVERIFY(dmConnect->FieldExists("a", "x"));
    // The row comes from the second batch of b.sql, so it shows that the rebuild runs a script to
    // its end.
    QCOMPARE(SqlFunc->CountRows("b"), 1);
    // A failing script rolls everything back: the tables stay as they were.
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "c.sql", "not sql");
    SqlFunc->ExecSql("insert into a values (5)");
    QVERIFY_THROWS_EXCEPTION(EvlDbError, dmConnect->RebuildAllTables(db.databaseName()));
    // The value 5 is in no script. It can be read only if the old table came back, not if a fresh
    // one was made.
    QCOMPARE(SqlFunc->GetScalarInt("select x from a"), 5);
}

// The received-call journal's mark is a table of the schema, made with the others, and a rebuild
// keeps its value; so are the billing box's handled lines.
void TestDmConnect::rebuildKeepsJournalMark()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    dmConnect->CreateMissingTables(db.databaseName());
    QVERIFY(dmConnect->TableExists(QStringLiteral("HdRecvMark")));
    QCOMPARE(ReadStoredMark(*SqlFunc), 0);
    // Written twice so that reading 42 later shows that a second mark takes the place of the
    // first.
    WriteStoredMark(*SqlFunc, 41);
    WriteStoredMark(*SqlFunc, 42);
    // The billing box's handled call-file lines stay handled too: a rebuild bills none again.
    SqlFunc->ExecSql(QStringLiteral("insert into BoxCallHandled (LineKey, CallFile) values "
                                    "(-9000000000000000001, '/srv/calls.txt'), (7, null)"));
    QVERIFY(dmConnect->RebuildAllTables(db.databaseName()));
    QCOMPARE(ReadStoredMark(*SqlFunc), 42);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BoxCallHandled")), 2);
    // This key needs the full width of a 64-bit integer. A double holds 53 bits exactly and would
    // lose the final 1, so the rebuild must carry the key over without such a conversion.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BoxCallHandled where "
                                                  "LineKey = -9000000000000000001 and CallFile = '/srv/calls.txt'")), 1);
}

// SQLite maps its shared-memory file; one that cannot be written is refused with the reason before
// SQLite maps it (a write through such a mapping ends the program with SIGBUS).
void TestDmConnect::unwritableSideFileIsRefused()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    // An open connection would simply be handed out again below; only a new one goes through the
    // check of the side file.
    db::ConnectionProvider::closeThreadConnections();
    const QString shm = db.databaseName() + QStringLiteral("-shm");
    // Frees the name for the folder made next. The result is ignored because the file may already
    // be gone after the close.
    QFile::remove(shm);
    QVERIFY(QDir().mkdir(shm));  // open for writing fails, also for root
    try {
        db::ConnectionProvider::threadConnection();
        QFAIL("opened");
    } catch (const EvlDbError &e) {
        QVERIFY2(ExceptionMessage(e).startsWith(QStringLiteral("数据库文件 ") + shm + QStringLiteral(" 不能写入")),
                 qPrintable(ExceptionMessage(e)));
    }
    QVERIFY(QDir().rmdir(shm));
    // The same thread must be able to connect once the obstacle is gone, so the refused attempt
    // may not leave a broken connection behind.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select 1")), 1);
}

// Another process that finds no lock on the shared-memory file takes it as its own and truncates it
// under the open connections (they end with SIGBUS). Opening one more connection keeps the locks the
// open ones hold.
void TestDmConnect::newConnectionKeepsLocksOfOpenOnes()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    SqlFunc->ExecSql(QStringLiteral("create table lockprobe (x int)"));
    // SQLite opens its shared-memory file and locks it when the database is first accessed, not
    // when the connection is opened, so a real query is needed before the first probe.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from lockprobe")), 0);
    const QByteArray shm = QFile::encodeName(db.databaseName() + QStringLiteral("-shm"));
    // Whether another process sees a lock on the file.
    const auto lockedForOthers = [&shm] {
        // The question has to come from another process, because F_GETLK does not report locks
        // held by the process that asks. A forked child does not inherit its parent's locks.
        const pid_t child = ::fork();
        if (child == 0) {
            // Opened in the child on purpose. When a process closes any descriptor of a file, it
            // loses all its POSIX locks on that file, so a probe in the parent would destroy what
            // it is meant to observe.
            const int fd = ::open(shm.constData(), O_RDWR);
            struct flock fl {};
            // Asks whether a write lock on the whole file could be placed; start and length are 0,
            // which reaches to the end of the file. A write lock also conflicts with shared locks,
            // so these are found too. If nothing is in the way, fcntl sets l_type to F_UNLCK.
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK ? 0 : 1);
        }
        int status = 0;
        // A failed fork, a child ended by a signal and exit code 1 all count as not locked, so
        // trouble with the probe fails the test instead of passing it.
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    QVERIFY(lockedForOthers());
    {
        // The inner block ends the life of this handle before removeDatabase is called. Qt warns
        // about a connection still in use while a copy exists, and init() turns that warning into
        // a failure.
        QSqlDatabase second = db::ConnectionProvider::openDedicated(db::ConnectionProvider::accountSetDescriptor(),
                                                                    QStringLiteral("tst-second-connection"));
        QVERIFY(second.isOpen());
        second.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst-second-connection"));
    // The first connection has stayed open all the time. Had opening or closing the second one
    // closed a stray descriptor of the side file in this process, the locks would be gone now.
    QVERIFY(lockedForOthers());
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from lockprobe")), 0);
}

void TestDmConnect::rebuildRefusesMaintenanceDatabase()
{
    test::TestDatabase::Options o;
    o.scratchMaintenance = true;
    WDORN_OPEN_TEST_DB(db, QStringLiteral("postgresql"), o);
    // Gives the maintenance database a table that a rebuild must not touch. It has to survive both
    // refused calls.
    MasterSqlFunc->ExecSql("create table vldbaccount (id serial primary key, accountid int)");
    // Run option 13: the connection is on the maintenance database.
    db::ConnectionProvider::setRunOptions(false, true);
    QCOMPARE(SqlFunc->Database().databaseName(), db.maintenanceDatabase());
    // The name is that of the account set, but the connection is on the maintenance database. The
    // second attempt below turns this round: the right connection with the wrong name. Each
    // mismatch must be refused before tables are dropped.
    QVERIFY_THROWS_EXCEPTION(EvlDbError, dmConnect->RebuildAllTables(db.databaseName()));
    QVERIFY(dmConnect->TableExists("VlDBAccount"));
    db::ConnectionProvider::setRunOptions(true, false);
    QVERIFY_THROWS_EXCEPTION(EvlDbError, dmConnect->RebuildAllTables(db.maintenanceDatabase()));
    // SqlFunc is back on the account set by now, so the lookup goes through the maintenance
    // connection itself.
    QVERIFY(db::ConnectionProvider::dialect().tableExists(db::ConnectionProvider::threadMaintenanceConnection(), "vldbaccount"));
}

void TestDmConnect::triggersAndProcedures()
{
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, QStringLiteral("postgresql"), o);
    test::writeTestScript(scripts.path(), "postgresql", "ScriptData", "FangJianSheZhi.sql",
                          "create table FangJianSheZhi (RoomNo varchar(10), Changed int default 0)");
    // The function must exist before a trigger can refer to it, hence the two batches. The
    // semicolons inside the function body must not split it; only the line with go does.
    test::writeTestScript(scripts.path(), "postgresql", "TriggerScript", "Trigger_FangJianSheZhi.sql",
                          "create or replace function fjsz_changed() returns trigger language plpgsql as $$\n"
                          "begin\n  new.Changed := 1;\n  return new;\nend\n$$;\n"
                          "go\n"
                          "create trigger trFangJianSheZhi before insert on FangJianSheZhi for each row execute function fjsz_changed()\n");
    test::writeTestScript(scripts.path(), "postgresql", "StoredProcScript", "vlGetMaxTeamId.sql",
                          "create or replace function vlGetMaxTeamId() returns int language sql as $$ select 7 $$");
    QVERIFY(dmConnect->RecreateTable("FangJianSheZhi"));  // network edition: trigger script too
    QVERIFY(TriggerExists(db.databaseName(), "trFangJianSheZhi"));
    // An empty database name stands for the current database, and the trigger name is compared
    // without regard to case.
    QVERIFY(TriggerExists("", "TRFANGJIANSHEZHI"));
    SqlFunc->ExecSql("insert into FangJianSheZhi (RoomNo) values ('101')");
    // The insert names only RoomNo and the column default is 0, so the 1 can come only from the
    // trigger.
    QCOMPARE(SqlFunc->GetScalarInt("select Changed from FangJianSheZhi"), 1);
    QVERIFY(!StoredProcExists(db.databaseName(), "vlGetMaxTeamId"));
    QVERIFY(dmConnect->CreateStoredProcIfMissing(db.databaseName(), "vlGetMaxTeamId"));
    QVERIFY(StoredProcExists(db.databaseName(), "VLGETMAXTEAMID"));
    // The second call finds the procedure in place and still returns true. True means that it
    // exists now, not that this call made it.
    QVERIFY(dmConnect->CreateStoredProcIfMissing(db.databaseName(), "vlGetMaxTeamId"));
    // There is no script for this name in the folder, which is reported as false and not as an
    // exception.
    QVERIFY(!dmConnect->CreateStoredProcIfMissing(db.databaseName(), "vlGetMaxRoomDjlsh"));
    QCOMPARE(SqlFunc->GetScalarInt("select vlGetMaxTeamId()"), 7);
    // Existence tests on another database use their own connection; the current one stays.
    const QString other = db.createScratchDatabase();
    QVERIFY(!TriggerExists(other, "trFangJianSheZhi"));
    QCOMPARE(SqlFunc->Database().databaseName(), db.databaseName());
    // DatabaseExists runs on the maintenance database and leaves the account-set connection alone.
    QVERIFY(DatabaseExists(other));
    QVERIFY(!DatabaseExists("wdorn_no_such_db"));
    QCOMPARE(SqlFunc->Database().databaseName(), db.databaseName());
}

void TestDmConnect::serverTime()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    // Two seconds of slack on either side, because timestamp(0) rounds to whole seconds: 10.6
    // becomes 11, which may be later than the client's clock.
    const VlDateTime before = VlDateTime::currentDateTime().addSecs(-2);
    const VlDateTime t = dmConnect->GetServerDateTime();
    const VlDateTime after = VlDateTime::currentDateTime().addSecs(2);
    QVERIFY(before <= t && t <= after);
    if (db.isPostgres())
        QCOMPARE(t.msecs() % 1000, 0);  // timestamp(0)
}

// Each row has a value, the text for display and the text for editing. Display adds the currency
// sign and thousands separators and stays empty for zero and null; the edit text is plain and
// gives 0.00 for both.
void TestDmConnect::currencyText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("edit");
    QTest::newRow("1234.5") << QVariant(1234.5) << "￥1,234.50" << "1234.50";
    QTest::newRow("zero") << QVariant(0.0) << "" << "0.00";
    QTest::newRow("null") << QVariant() << "" << "0.00";
    QTest::newRow("millions") << QVariant(1234567.891) << "￥1,234,567.89" << "1234567.89";
    // 0.125 is exact in binary, so the row tests the rounding rule itself: a half goes up to 0.13,
    // where rounding to even would give 0.12.
    QTest::newRow("half cent up") << QVariant(0.125) << "￥0.13" << "0.13";
    // Whether the display stays empty is decided before rounding: 0.0001 is not zero and shows two
    // zero decimals, while 0.0 shows nothing.
    QTest::newRow("below a cent") << QVariant(0.0001) << "￥0.00" << "0.00";
    // Rounded once from the millionths, not first to four places.
    QTest::newRow("just below a half fen") << QVariant(0.004999) << "￥0.00" << "0.00";
    // 7392120.655 has no exact binary form and may be stored slightly below the half. Taken as
    // 7392120655000 millionths it is a true half again and goes up to .66.
    QTest::newRow("half fen of millions") << QVariant(7392120.655) << "￥7,392,120.66" << "7392120.66";
    QTest::newRow("negative") << QVariant(-1234.5) << "-￥1,234.50" << "-1234.50";
    QTest::newRow("text from numeric") << QVariant(QString("12.3400")) << "￥12.34" << "12.34";
}

void TestDmConnect::currencyText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, display);
    QFETCH(QString, edit);
    // Starts as left-aligned so that an untouched value can be recognised: the alignment is
    // changed only when there is a text to show.
    Qt::Alignment a = Qt::AlignLeft;
    QCOMPARE(TdmConnect::CurrencyGetText(value, true, &a), display);
    QCOMPARE(a, display.isEmpty() ? Qt::Alignment(Qt::AlignLeft) : (Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(TdmConnect::MoneyGetText(value, false), edit);
}

void TestDmConnect::otherTexts()
{
    QCOMPARE(TdmConnect::IntegerGetText(0, true), QString());
    QCOMPARE(TdmConnect::IntegerGetText(0, false), QString("0"));
    QCOMPARE(TdmConnect::CountGetText(42, true), QString("42"));
    Qt::Alignment a;
    QCOMPARE(TdmConnect::BooleanGetText(true, true, &a), QString("√"));
    QCOMPARE(a, Qt::AlignHCenter | Qt::AlignVCenter);
    QCOMPARE(TdmConnect::FlagGetText(false, true), QString("×"));
    // Without the display flag a boolean gives no text at all, even when it is true.
    QCOMPARE(TdmConnect::BooleanGetText(true, false), QString());
    // Dates: the empty date and 1900-01-01 00:00:00 show nothing.
    QCOMPARE(TdmConnect::DateGetText(QVariant(), true), QString());
    QCOMPARE(TdmConnect::DateGetText(QString("1900-01-01 00:00:00"), true), QString());
    // One second later the text appears in full, so the blank belongs to that exact moment and not
    // to the whole day.
    QCOMPARE(TdmConnect::DateGetText(QString("1900-01-01 00:00:01"), true), QString("1900-01-01 00:00:01"));
    QCOMPARE(TdmConnect::DateGetText(QDateTime(QDate(1900, 1, 1), QTime(0, 0)), true), QString());
    // A time of midnight is left out of the text. With 08:00:05, as in the next check, date and
    // time both appear.
    QCOMPARE(TdmConnect::DateTimeGetText(QDateTime(QDate(2026, 5, 4), QTime(0, 0)), true), QString("2026-05-04"));
    QCOMPARE(TdmConnect::DateGetText(QDateTime(QDate(2026, 5, 4), QTime(8, 0, 5)), false), QString("2026-05-04 08:00:05"));
    // A number counts days, with the time of day in its fraction: 0.5 is half a day, shown as
    // 12:00:00 without a date because the whole part is 0. Plain 0.0 counts as the empty date.
    QCOMPARE(TdmConnect::DateGetText(0.5, true), QString("12:00:00"));
    QCOMPARE(TdmConnect::DateGetText(0.0, true), QString());
    QCOMPARE(TdmConnect::DateGetText(QTime(7, 8, 9), true), QString("07:08:09"));
}

QTEST_GUILESS_MAIN(TestDmConnect)
#include "tst_dmconnect.moc"
