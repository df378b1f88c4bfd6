// The locked SQL executor on both dialects: texts of its errors, parameters, dates and money,
// per-thread connections.
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/vlsqlfunction.h"

#include <QSqlRecord>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

using namespace wdorn;

// Drives the SQL executor from the parsing of named parameters up to switching databases under a
// running thread. Named parameters become question marks plus a list of names, and the execution
// tests bind values through those names. Most tests run once per dialect on a test database of
// their own; the last needs PostgreSQL. The threaded tests depend on each thread getting its own
// connection, and they carry worker errors back as text for the main thread to check after the
// join.
class TestVlSqlFunction : public QObject {
    Q_OBJECT
private slots:
    // Qt reports these connection mistakes as warnings and not as errors, so without this a test
    // could pass in spite of them. The setting lasts for one test function, hence init.
    void init()
    {
        // A connection used from the wrong thread or removed while in use is a fault.
        QTest::failOnWarning(QRegularExpression("does not belong to the calling thread|is still in use"));
    }
    void parseParams_data();
    void parseParams();
    void execAndScalars_data() { test::addDialectRows(); }
    void execAndScalars();
    void errorTexts_data() { test::addDialectRows(); }
    void errorTexts();
    void datesAndMoney_data() { test::addDialectRows(); }
    void datesAndMoney();
    void fillStrings_data() { test::addDialectRows(); }
    void fillStrings();
    void transactions_data() { test::addDialectRows(); }
    void transactions();
    void workerThreadHasItsOwnConnection_data() { test::addDialectRows(); }
    void workerThreadHasItsOwnConnection();
    void useDatabaseReconnectsEveryThread();
};

void TestVlSqlFunction::parseParams_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("positional");
    QTest::addColumn<QStringList>("names");
    // Names keep the spelling of the statement; case is ignored later, when values are looked up.
    QTest::newRow("two") << " where a = :p1 and b = :P2 " << " where a = ? and b = ? " << QStringList{"p1", "P2"};
    // One entry per question mark, repeats included, so the position in names is the position to
    // bind.
    QTest::newRow("repeat") << ":a + :a" << "? + ?" << QStringList{"a", "a"};
    // The double colon is a PostgreSQL cast and must pass through, while the parameter before it
    // is still found.
    QTest::newRow("cast") << "select :v::int" << "select ?::int" << QStringList{"v"};
    QTest::newRow("literal time") << "select '10:20:30', :x" << "select '10:20:30', ?" << QStringList{"x"};
    // A doubled quote does not end the literal. Taking it as the end would turn :no into a
    // parameter.
    QTest::newRow("quoted quote") << "select 'it''s :no', :yes" << "select 'it''s :no', ?" << QStringList{"yes"};
    QTest::newRow("identifier") << "select \":no\" from t where c=:c" << "select \":no\" from t where c=?"
                                << QStringList{"c"};
    // The line comment ends at the line break and the block comment at its closing mark, so only
    // :c counts.
    QTest::newRow("comments") << "-- :a\nselect /* :b */ :c" << "-- :a\nselect /* :b */ ?" << QStringList{"c"};
    // A dollar-quoted body is passed on untouched, even where :y looks like a parameter.
    QTest::newRow("dollar") << "do $$ begin x := :y; end $$" << "do $$ begin x := :y; end $$" << QStringList{};
    // A colon followed by an equals sign or a digit starts no name.
    QTest::newRow("assign and slice") << "a := 1, b[1:2]" << "a := 1, b[1:2]" << QStringList{};
    QTest::newRow("unicode name") << "where 名称 = :名称" << "where 名称 = ?" << QStringList{"名称"};
}

void TestVlSqlFunction::parseParams()
{
    QFETCH(QString, sql);
    QFETCH(QString, positional);
    QFETCH(QStringList, names);
    const ParsedSql p = ParseSqlParams(sql);
    QCOMPARE(p.positional, positional);
    QCOMPARE(p.names, names);
}

void TestVlSqlFunction::execAndScalars()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    QVERIFY(bool(SqlFunc));
    QVERIFY(SqlFunc->ExecSql(QString("create table VlDBAccount (Id %1, AccountId int, AccountName varchar(100))")
                                 .arg(db.isPostgres() ? "serial primary key" : "integer primary key")));
    // No row: 0; max over an empty table (NULL): 0.
    QCOMPARE(SqlFunc->GetScalarInt(" select max(AccountId) as maxid from VlDBAccount "), 0);
    QCOMPARE(SqlFunc->GetScalarFloat(" select AccountId from VlDBAccount where AccountId = 5 "), 0.0);
    TvlSqlParams p;
    // The value is given as text although the column is an int; the scalar read below must still
    // return the number 7.
    p.CreateParam(TvlSqlParam::ftString, "AccountId", TvlSqlParam::ptInput)->setAsString("7");
    p.CreateParam(TvlSqlParam::ftString, "AccountName", TvlSqlParam::ptInput)->setAsString("帐套 A");
    // The second placeholder is spelled unlike its parameter, which must match without regard to
    // case.
    QVERIFY(SqlFunc->ExecSql("insert into VlDBAccount(AccountId, AccountName) values (:AccountId, :accountname)", p));
    QCOMPARE(SqlFunc->GetScalarInt(" select max(AccountId) as maxid from VlDBAccount "), 7);
    QCOMPARE(SqlFunc->CountRows("VlDBAccount"), 1);
    TvlSqlParams q;
    q.add("name", "帐套 A");
    QCOMPARE(SqlFunc->GetScalarInt("select AccountId from VlDBAccount where AccountName = :NAME", q), 7);
    // Extra parameters are ignored.
    q.add("unused", 1);
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from VlDBAccount where AccountName = :name", q), 1);
    // A kept prepared statement follows a table rebuilt with other columns.
    const QString ins = "insert into VlDBAccount(AccountId, AccountName) values (:AccountId, :AccountName)";
    // The first run of this text gives the executor a statement to keep; the table beneath it is
    // then replaced.
    SqlFunc->ExecSql(ins, TvlSqlParams().add("AccountId", 20).add("AccountName", "x"));
    SqlFunc->ExecSql("drop table VlDBAccount");
    // The column order changes, so a stale statement would show up. The not null is what makes the
    // null AccountId fail further down.
    SqlFunc->ExecSql("create table VlDBAccount (AccountName varchar(100), Extra int, AccountId int not null)");
    SqlFunc->ExecSql(ins, TvlSqlParams().add("AccountId", 21).add("AccountName", "y"));
    SqlFunc->ExecSql(ins, TvlSqlParams().add("AccountId", 22).add("AccountName", "z"));
    // 21 + 22 = 43; the row with 20 went with the dropped table.
    QCOMPARE(SqlFunc->GetScalarInt("select sum(AccountId) from VlDBAccount"), 43);
    // A failed statement is not kept; the next one with the same text works.
    QVERIFY_THROWS_EXCEPTION(EvlDbError, SqlFunc->ExecSql(ins, TvlSqlParams().add("AccountId", QVariant()).add("AccountName", "w")));
    // Clears the two rows left, so the final count is one row from the next insert plus two from
    // the double insert, 3 in all.
    SqlFunc->ExecSql("delete from VlDBAccount");
    SqlFunc->ExecSql(ins, TvlSqlParams().add("AccountId", 7).add("AccountName", "帐套 A"));
    // Several statements without parameters run in one call.
    QVERIFY(SqlFunc->ExecSql("insert into VlDBAccount(AccountId) values (8); insert into VlDBAccount(AccountId) values (9);"));
    QCOMPARE(SqlFunc->CountRows("VlDBAccount"), 3);
}

void TestVlSqlFunction::errorTexts()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    SqlFunc->ExecSql("create table t (a int, b int)");

    // A missing parameter: the name of the one missing, wrapped by ExecSql.
    const QString sql = "insert into t(a, b) values (:p1, :p2)";
    // Only p1 is supplied, so the error must name p2 and not the first parameter of the statement.
    TvlSqlParams only1;
    only1.add("p1", 1);
    try {
        SqlFunc->ExecSql(sql, only1);
        QFAIL("no exception");
    } catch (const EvlDbError &e) {
        // The wrapped form is a heading line, the statement as passed, an empty line and then the
        // reason.
        QCOMPARE(e.message(), "Error occured when executing sql sentence:\r\n" + sql
                     + "\r\n\r\nParamName: p2 in sql not found.");
    }
    // Unwrapped in the reading operations.
    try {
        SqlFunc->GetScalarInt("select a from t where a = :p1 and b = :p2", only1);
        QFAIL("no exception");
    } catch (const EvlDbError &e) {
        QCOMPARE(e.message(), QStringLiteral("ParamName: p2 in sql not found."));
    }
    // A database error keeps the statement and the driver's text.
    try {
        SqlFunc->ExecSql("insert into missing_table values (1)");
        QFAIL("no exception");
    } catch (const EvlDbError &e) {
        // Only the start is compared, since the text after it comes from the driver and differs
        // between dialects.
        QVERIFY(e.message().startsWith("Error occured when executing sql sentence:\r\ninsert into missing_table values (1)\r\n\r\n"));
        QVERIFY(e.message().size() > 80);
    }
    QVERIFY_THROWS_EXCEPTION(EvlDbError, SqlFunc->GetScalarInt("select nothing from missing_table"));
    try {
        // An empty table name is refused, unlike an empty trigger name, which stands for all
        // triggers of the table.
        SqlFunc->EnableTrigger("", "x", true);
        QFAIL("no exception");
    } catch (const EvlDbError &e) {
        QCOMPARE(e.message(), QStringLiteral("请指定 EnableTrigger()函数的表名称."));
    }
    // The locks were released on every path: the executor still works.
    QVERIFY(SqlFunc->ExecSql(sql, TvlSqlParams().add("p1", 1).add("P2", 2)));
    QCOMPARE(SqlFunc->GetScalarInt("select b from t where a = 1"), 2);
    if (db.isPostgres()) {
        // The function must exist before the trigger that names it; both go in one call, and the
        // semicolons inside the dollar quotes belong to the body.
        SqlFunc->ExecSql("create function trg_t() returns trigger language plpgsql as $$ begin return new; end $$;"
                         "create trigger tr_t before insert on t for each row execute function trg_t();");
        SqlFunc->EnableTrigger("t", "", false);  // " all "
        SqlFunc->EnableTrigger("t", "tr_t", true);
        // PostgreSQL marks a normally enabled trigger with O in tgenabled. The call before
        // switched off every trigger of the table, this one included.
        QCOMPARE(SqlFunc->GetScalarInt("select count(*) from pg_trigger where tgname = 'tr_t' and tgenabled = 'O'"), 1);
    } else {
        SqlFunc->EnableTrigger("t", "", false);  // nothing to switch in the embedded edition
    }
}

void TestVlSqlFunction::datesAndMoney()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    // SQLite has no date-time type, so the value is kept as text that sorts in time order;
    // PostgreSQL keeps whole seconds.
    const QString dt = db.isPostgres() ? "timestamp(0)" : "text";
    const QString money = db.isPostgres() ? "numeric(19,4)" : "real";
    SqlFunc->ExecSql(QString("create table gjhd (PhoneNum varchar(20), startDateTime %1, callMoney %2, BAccount %3)")
                         .arg(dt, money, db.isPostgres() ? "smallint" : "integer"));
    const VlDateTime t1 = VlDateTime::fromDateTime(QDate(2026, 3, 1), QTime(8, 5, 9));
    // The half second matters: timestamp(0) rounds, so an uncut value would become 00:00:00 of the
    // next day and leave the range tested below. The fraction has to be dropped before the value
    // is bound.
    const QDateTime t2(QDate(2026, 3, 1), QTime(23, 59, 59, 500));
    SqlFunc->ExecSql("insert into gjhd values (:p, :t, :m, :b)",
                     TvlSqlParams().add("p", "8001").add("t", t1).add("m", 12.3456).add("b", true));
    // A plain QDateTime in a QVariant takes another way in than VlDateTime, yet must be stored in
    // the same form.
    SqlFunc->ExecSql("insert into gjhd values (:p, :t, :m, :b)",
                     TvlSqlParams().add("p", "8002").add("t", QVariant(t2)).add("m", 0.5).add("b", false));
    SqlFunc->ExecSql("insert into gjhd values (:p, :t, :m, :b)",
                     TvlSqlParams().add("p", "8003").add("t", VlDateTime()).add("m", 1).add("b", false));
    // Both forms of a date-time compare in one range; the empty date-time is NULL.
    TvlSqlParams range;
    // Both ends belong to the range: midnight as the start, the last second of the day as the end.
    // 8001 at 08:05:09 and 8002 at 23:59:59 match; the null of 8003 matches no range.
    range.add("time1", VlDateTime::fromDate(2026, 3, 1)).add("time2", VlDateTime::fromDateTime(QDate(2026, 3, 1), QTime(23, 59, 59)));
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from gjhd where startDateTime between :time1 and :time2", range), 2);
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from gjhd where startDateTime is null"), 1);
    QSqlQuery q = SqlFunc->OpenQuery("select startDateTime, callMoney, BAccount from gjhd where PhoneNum = :p",
                                     TvlSqlParams().add("p", "8001"));
    QVERIFY(q.next());
    // The drivers hand the column back in different types, text from SQLite, so it is converted
    // before comparing.
    QCOMPARE(db::variantToDateTime(q.value(0)), t1);
    QCOMPARE(q.value(1).toDouble(), 12.3456);
    QVERIFY(q.value(2).toBool());
    // 12.3456 + 0.5 + 1 = 13.8456. QCOMPARE allows doubles a small relative difference, which the
    // binary sum in SQLite may need.
    QCOMPARE(SqlFunc->GetScalarFloat("select sum(callMoney) from gjhd"), 13.8456);
    // A bound bool must match the stored whole number in both dialects; 8002 and 8003 hold false.
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from gjhd where BAccount = :b", TvlSqlParams().add("b", false)), 2);
    // Stored text form in SQLite: exactly "yyyy-MM-dd HH:mm:ss".
    if (!db.isPostgres()) {
        QStringList s;
        SqlFunc->FillStrings("select startDateTime from gjhd where PhoneNum = '8002'", "startDateTime", s);
        // The text has no fraction and no letter T between date and time. Range checks on SQLite
        // compare these strings, so one form throughout keeps the order right.
        QCOMPARE(s, QStringList{"2026-03-01 23:59:59"});
    }
}

void TestVlSqlFunction::fillStrings()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    SqlFunc->ExecSql("create table users (strName varchar(200), Dept varchar(20))");
    // The blanks around the first name are there to be trimmed on reading.
    SqlFunc->ExecSql("insert into users values ('  张三 ', 'a'); insert into users values ('李四', 'b')");
    QStringList list{"existing"};
    // The list is added to and not cleared, and the column is found without regard to case. The
    // order by makes the sequence of the two names certain.
    SqlFunc->FillStrings("select strName from users order by Dept", "STRNAME", list);
    QCOMPARE(list, (QStringList{"existing", "张三", "李四"}));
    SqlFunc->FillStrings("select strName from users", "NoSuchColumn", list);
    // An unknown column raises nothing and adds nothing: the list keeps its three entries.
    QCOMPARE(list.size(), 3);
}

void TestVlSqlFunction::transactions()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    SqlFunc->ExecSql("create table t (a int)");
    {
        // The table was created before this transaction, so it outlives the rollback and can be
        // counted.
        SqlTransaction outer(*SqlFunc);
        SqlFunc->ExecSql("insert into t values (1)");
        {
            SqlTransaction inner(*SqlFunc);  // joins the outer one
            SqlFunc->ExecSql("insert into t values (2)");
        }  // inner rolled back: the whole transaction must roll back
        // The inner scope ended without commit, so the outer commit must throw; returning normally
        // would let the caller believe both rows were stored.
        QVERIFY_THROWS_EXCEPTION(EvlDbError, outer.commit());
    }
    // Row 1 is gone too, though it was inserted by the outer scope before the inner one began.
    QCOMPARE(SqlFunc->CountRows("t"), 0);
    {
        // A new transaction must work after the failed one, so no nesting count or rollback mark
        // may be left behind.
        SqlTransaction outer(*SqlFunc);
        SqlFunc->ExecSql("insert into t values (1)");
        outer.commit();
    }
    QCOMPARE(SqlFunc->CountRows("t"), 1);
}

void TestVlSqlFunction::workerThreadHasItsOwnConnection()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    SqlFunc->ExecSql("create table hd (n int, who varchar(10))");
    const QString mainName = SqlFunc->Database().connectionName();
    QString workerName;
    QString workerError;
    std::atomic<bool> stop{false};
    // An exception must not leave the thread function, so its text is kept in workerError and
    // checked by the main thread after the wait.
    QThread *worker = QThread::create([&] {
        try {
            workerName = SqlFunc->Database().connectionName();
            for (int i = 0; i < 200; ++i)
                SqlFunc->ExecSql("insert into hd values (:n, 'worker')", TvlSqlParams().add("n", i));
        } catch (const EvlDbError &e) {
            workerError = e.message();
        }
    });
    // Counted before the worker starts, so its connection is not included. The same number after
    // the join shows that the connection was closed.
    const int before = db::ConnectionProvider::openConnectionCount();
    worker->start();
    // Runs at the same time as the worker's loop, so both connections write to one table; neither
    // may fail or lose a row.
    for (int i = 0; i < 200; ++i)
        SqlFunc->ExecSql("insert into hd values (:n, 'main')", TvlSqlParams().add("n", i));
    // The strings written by the worker may be read only after this wait, which also limits a hang
    // to one minute.
    QVERIFY(worker->wait(60000));
    delete worker;
    stop = true;
    QVERIFY2(workerError.isEmpty(), qPrintable(workerError));
    QVERIFY(!workerName.isEmpty());
    QVERIFY(workerName != mainName);
    // The worker's connection went with its thread.
    QCOMPARE(db::ConnectionProvider::openConnectionCount(), before);
    // Counting each writer separately shows whose rows are lost, which a total of 400 would not.
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from hd where who = 'worker'"), 200);
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from hd where who = 'main'"), 200);
}

void TestVlSqlFunction::useDatabaseReconnectsEveryThread()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("postgresql"));
    const QString first = db.databaseName();
    const QString second = db.createScratchDatabase();
    // The marker table exists only in the first database, so its presence tells which database a
    // statement really ran in.
    SqlFunc->ExecSql("create table marker (name varchar(100))");
    SqlFunc->ExecSql("insert into marker values ('first')");

    // A worker made its connection on the first database; after the main thread switches, its next
    // statement runs in the new current database.
    QMutex m;
    QWaitCondition cv;
    // Steps the two threads: 1 means the worker has connected to the first database, 2 means the
    // main thread has switched.
    int phase = 0;
    QString before, after, error;
    QThread *worker = QThread::create([&] {
        try {
            // Read before phase becomes 1, so the worker surely holds a connection to the old
            // database when the switch comes.
            before = SqlFunc->Database().databaseName();
            QMutexLocker l(&m);
            phase = 1;
            cv.wakeAll();
            // The wait releases the mutex, and the loop tests phase again because a condition may
            // wake without a signal.
            while (phase != 2)
                cv.wait(&m);
            // The same call as before, without any reconnect by the worker: the executor itself
            // must notice the switch.
            after = SqlFunc->Database().databaseName();
        } catch (const EvlDbError &e) {
            error = e.message();
        }
    });
    worker->start();
    {
        QMutexLocker l(&m);
        while (phase != 1)
            cv.wait(&m);
    }
    SqlFunc->UseDatabase("  " + second + "  ");  // trimmed
    QCOMPARE(SqlFunc->Database().databaseName(), second);
    QCOMPARE(db::ConnectionProvider::currentDatabase(), second);
    // Asks the server's own catalogue; zero shows that statements run in the second database and
    // that not just the reported name changed.
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from pg_tables where tablename = 'marker'"), 0);
    {
        QMutexLocker l(&m);
        phase = 2;
        cv.wakeAll();
    }
    QVERIFY(worker->wait(30000));
    delete worker;
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(before, first);
    QCOMPARE(after, second);

    // A name with a blank or a semicolon names one database (quoted identifier, no injection).
    const QString odd = "wdorn odd; drop table marker";
    // Registered before the create, so the database is removed at the end even if a later check
    // fails.
    db.dropAtEnd(odd);
    MasterSqlFunc->ExecSql(db::ConnectionProvider::dialect().createDatabaseSql(
        db::quotedDatabaseName(odd, db.maintenanceDatabase())));
    SqlFunc->UseDatabase(odd);
    QCOMPARE(SqlFunc->Database().databaseName(), odd);
    SqlFunc->UseDatabase(first);
    // The marker row is still there, so the part of the odd name after the semicolon was never run
    // as a statement.
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from marker"), 1);
    // A database that does not exist: the error names the statement, the current set stays.
    QVERIFY_THROWS_EXCEPTION(EvlDbError, SqlFunc->UseDatabase("wdorn_no_such_database_x"));
    // A failed switch must leave the old database current, or later statements would have nowhere
    // to run.
    QCOMPARE(db::ConnectionProvider::currentDatabase(), first);
    // The maintenance database is refused.
    QVERIFY_THROWS_EXCEPTION(EvlDbError, SqlFunc->UseDatabase(db.maintenanceDatabase()));
    // Names are trimmed first, so blanks alone count as no name.
    QVERIFY_THROWS_EXCEPTION(EvlDbError, SqlFunc->UseDatabase("   "));
    // PostgreSQL identifiers hold at most 63 bytes and longer ones are cut, so a name of 64 could
    // reach another database and is refused.
    QVERIFY_THROWS_EXCEPTION(EvlDbError, SqlFunc->UseDatabase(QString(64, 'x')));
}

QTEST_GUILESS_MAIN(TestVlSqlFunction)
#include "tst_vlsqlfunction.moc"
