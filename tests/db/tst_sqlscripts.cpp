// The script runner: batches at "go" lines, the SQLite statement splitter, Base64 script files,
// the compiled-in resources and the table-script rules of CreateMissingTables.
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/sqlscripts.h"
#include "db/vlsqlfunction.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

using namespace wdorn;

// Checks how script text becomes executed SQL, from the pure text functions up to whole databases.
// Text is cut into batches at go lines, and for SQLite a splitter cuts it into single statements;
// the data tables fix the exact output of both. The later checks write scripts into a temporary
// folder handed over as the script root, or use the compiled-in ones, and then look for the
// resulting tables, procedures and triggers. The dialect chosen in the run options decides which
// script folder is searched.
class TestSqlScripts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and data row. The pattern must be set each
    // time, as it is dropped when the test function ends.
    void init()
    {
        // A connection used from the wrong thread or removed while in use is a fault.
        QTest::failOnWarning(QRegularExpression("does not belong to the calling thread|is still in use"));
    }
    void batches_data();
    void batches();
    void sqliteSplit_data();
    void sqliteSplit();
    void loadScriptText();
    void compiledInResources();
    void runScript_data() { test::addDialectRows(); }
    void runScript();
    void createMissingTables_data() { test::addDialectRows(); }
    void createMissingTables();
    void compiledInScriptsBuildADatabase_data() { test::addDialectRows(); }
    void compiledInScriptsBuildADatabase();
};

void TestSqlScripts::batches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("batches");
    // A batch closed by a go line starts with an extra line break; the rest after the last go has
    // none. Here the first batch gets it and the second does not.
    QTest::newRow("GO between, none at end")
        << "create table a (x int)\r\nGO\r\ncreate table b (x int)"
        << QStringList{"\r\ncreate table a (x int)", "create table b (x int)"};
    // The number is not a repeat count: s1 comes out once.
    QTest::newRow("go with a number") << "s1\ngo 5\ns2\n" << QStringList{"\r\ns1", "s2"};
    // Without a separator the whole text is one batch, its line ends rewritten from LF to CR LF.
    QTest::newRow("goto stays") << "s1\ngoto label\ns2" << QStringList{"s1\r\ngoto label\r\ns2"};
    QTest::newRow("gone ends a batch") << "s1\ngone\ns2" << QStringList{"\r\ns1", "s2"};
    // Nothing stands between the repeated go lines, so they give no empty batches, and case does
    // not matter.
    QTest::newRow("consecutive go") << "go\nGo\n\ngO\ns1\ngo\ngo" << QStringList{"\r\ns1"};
    // Blanks and tabs before go are skipped, and a lone CR counts as a line end.
    QTest::newRow("indented go and CR only") << "s1\r   \tgo\rs2" << QStringList{"\r\ns1", "s2"};
    QTest::newRow("blank lines kept inside") << "s1\n\ns2" << QStringList{"s1\r\n\r\ns2"};
    QTest::newRow("only blanks") << "\n  \n\t" << QStringList{};
}

void TestSqlScripts::batches()
{
    QFETCH(QString, text);
    QFETCH(QStringList, batches);
    QCOMPARE(SplitScriptBatches(text), batches);
}

void TestSqlScripts::sqliteSplit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("statements");
    // The last statement is returned even without a semicolon, and the line break between the two
    // belongs to neither.
    QTest::newRow("two") << "create table a(x);\r\ncreate table b(y)" << QStringList{"create table a(x);", "create table b(y)"};
    QTest::newRow("semicolon in string") << "insert into a values ('x;y'); select 1;"
                                         << QStringList{"insert into a values ('x;y');", "select 1;"};
    // A semicolon inside a comment ends nothing, and a comment stays with the statement that
    // follows it.
    QTest::newRow("comments") << "-- a; b\nselect 1; /* ; */ select 2;"
                              << QStringList{"-- a; b\nselect 1;", "/* ; */ select 2;"};
    // Semicolons inside the body must not split it. The first end closes the case and only the
    // second closes begin, so a splitter that stopped at the first would cut the trigger in two.
    QTest::newRow("trigger body")
        << "create trigger t after insert on a begin update b set y = 1; insert into c values (case when 1 then 2 end); end;\nselect 3;"
        << QStringList{"create trigger t after insert on a begin update b set y = 1; insert into c values (case when 1 then 2 end); end;",
                       "select 3;"};
    // The trigger must be recognised with TEMP between the two keywords and in upper case.
    QTest::newRow("temp trigger")
        << "CREATE TEMP TRIGGER t AFTER DELETE ON a BEGIN DELETE FROM b; END; select 1"
        << QStringList{"CREATE TEMP TRIGGER t AFTER DELETE ON a BEGIN DELETE FROM b; END;", "select 1"};
    // A comment with no statement after it yields nothing to execute.
    QTest::newRow("only comment") << "-- nothing;\n" << QStringList{};
}

void TestSqlScripts::sqliteSplit()
{
    QFETCH(QString, text);
    QFETCH(QStringList, statements);
    QCOMPARE(db::splitSqliteStatements(text), statements);
}

void TestSqlScripts::loadScriptText()
{
    QTemporaryDir dir;
    const QString sql = QStringLiteral("create table 中文表 (名称 varchar(10))\r\ngo\r\n");
    QByteArray b64 = sql.toUtf8().toBase64();
    // Line breaks inside the Base64 text are ignored.
    b64.insert(10, "\r\n");
    // The position counts the two characters inserted before, so this break too falls inside the
    // encoded text.
    b64.insert(30, "\n");
    const QString path = dir.filePath("x.sql");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b64);
    f.close();
    // The CR LF pairs of the script itself are encoded and must survive; only breaks in the Base64
    // text are dropped.
    QCOMPARE(LoadScriptText(path), sql);
    try {
        LoadScriptText(dir.filePath("missing.sql"));
        QFAIL("no exception");
    } catch (const EvlDbError &e) {
        // The message carries the path just as it was passed in.
        QCOMPARE(e.message(), dir.filePath("missing.sql") + " does not exist.");
    }
}

void TestSqlScripts::compiledInResources()
{
    // Every compiled-in file decodes to the text of its source file under resources/sql.
    const QString source = QStringLiteral(WDORN_SOURCE_DIR "/resources/sql");
    // Walks the source tree, so a script added there but left out of the resources fails the check
    // below.
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    int n = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = QDir(source).relativeFilePath(file);
        const QString res = ":/sql/" + rel;
        QVERIFY2(QFile::exists(res), qPrintable(res));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The source file is plain UTF-8 while the resource goes through the Base64 decoding; both
        // must give the same text.
        QCOMPARE(LoadScriptText(res), QString::fromUtf8(f.readAll()));
        ++n;
    }
    QVERIFY(QFile::exists(":/sql/manifest.txt"));
    qInfo("%d compiled-in script files", n);
    // Look-ups ignore case.
    for (const QString &dialect : test::testDialects()) {
        // The first option selects PostgreSQL. The script store follows it, so it has to be set
        // before list, find and folderPath.
        db::ConnectionProvider::setRunOptions(dialect == "postgresql", false);
        const QStringList files = ScriptStore::list(ScriptFolder::ScriptData);
        if (files.isEmpty())
            continue;
        const QString name = files.first();
        // Resource paths are case-sensitive, so find must return the stored spelling and not the
        // upper-case name it was asked for.
        QCOMPARE(ScriptStore::find(ScriptFolder::ScriptData, name.toUpper()),
                 ScriptStore::folderPath(ScriptFolder::ScriptData) + "/" + name);
        QVERIFY(ScriptStore::folderPath(ScriptFolder::ScriptData).startsWith(":/sql/" + dialect + "/"));
    }
    // The options are static and outlive this function, so they are put back for the tests that
    // follow.
    db::ConnectionProvider::setRunOptions(false, false);
}

void TestSqlScripts::runScript()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, dialect, o);
    // Four batches: three statements with the last one unterminated, a create, a failing insert,
    // and a create that must never be reached.
    const QString path = test::writeTestScript(scripts.path(), dialect, "ScriptData", "two.sql",
                                               "create table a (x int);\ninsert into a values (1);\n"
                                               "insert into a values (2)\nGO\ncreate table b (y int)\ngo\n"
                                               "insert into missing values (1)\ngo\ncreate table c (z int)\n");
    QVERIFY_THROWS_EXCEPTION(EvlDbError, RunSqlScript(path));
    // Batches before the failing one stay run; the rest does not run.
    QCOMPARE(SqlFunc->CountRows("a"), 2);
    QVERIFY(dmConnect->TableExists("b"));
    QVERIFY(!dmConnect->TableExists("c"));
}

void TestSqlScripts::createMissingTables()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    WDORN_OPEN_TEST_DB(db, dialect, o);
    const QString dir = "ScriptData";
    // This table exists before the run. Executing the script would fail with a duplicate table, so
    // the file must be skipped although its name, its extension and the table differ in case.
    test::writeTestScript(scripts.path(), dialect, dir, "Existing.SQL", "create table existing (a int)");
    test::writeTestScript(scripts.path(), dialect, dir, "gjhd.sql", "create table gjhd (a int)");
    // Without .sql in the file name the whole name is the table name.
    test::writeTestScript(scripts.path(), dialect, dir, "noext", "create table noext (a int)");
    // The table name ends at the first .sql, so two.sql.bak stands for table two.
    test::writeTestScript(scripts.path(), dialect, dir, "two.sql.bak", "create table two (a int)");
    // PostgreSQL folds the unquoted name to lower case while SQLite keeps it as written, so the
    // comparison must ignore case on both.
    SqlFunc->ExecSql("create table EXISTING (a int)");
    dmConnect->CreateMissingTables(db.databaseName());
    QVERIFY(dmConnect->TableExists("gjhd"));
    QVERIFY(dmConnect->TableExists("noext"));
    QVERIFY(dmConnect->TableExists("two"));
    // Run again: every table exists, nothing runs (a second create would fail).
    dmConnect->CreateMissingTables(db.databaseName());
}

void TestSqlScripts::compiledInScriptsBuildADatabase()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    const QStringList files = ScriptStore::list(ScriptFolder::ScriptData);
    if (files.isEmpty())
        QSKIP("no compiled-in table scripts yet");
    dmConnect->CreateMissingTables(db.databaseName());
    for (const QString &f : files) {
        // Cuts the name at .sql in any case. When it is absent indexOf gives -1, and left(-1)
        // returns the whole string.
        const QString table = f.left(f.indexOf(".sql", 0, Qt::CaseInsensitive));
        QVERIFY2(dmConnect->TableExists(table), qPrintable(table));
    }
    // The trigger and procedure scripts of the network edition run through the runner too.
    for (const QString &f : ScriptStore::list(ScriptFolder::StoredProcScript)) {
        const QString name = f.left(f.indexOf(".sql", 0, Qt::CaseInsensitive));
        QVERIFY2(dmConnect->CreateStoredProcIfMissing(db.databaseName(), name), qPrintable(name));
        // Looks the procedure up separately, so a true result alone is not enough.
        QVERIFY(StoredProcExists(db.databaseName(), name));
    }
    // Each entry pairs a trigger name (first) with its table (second); the script is run by table
    // name.
    for (const auto &entry : ScriptStore::triggerMap()) {
        // A trigger cannot be made on a table this dialect's scripts did not create.
        if (!dmConnect->TableExists(entry.second))
            continue;
        // On SQLite a false result is accepted; on PostgreSQL the script must run and the trigger
        // must then exist.
        QVERIFY2(dmConnect->RunTriggerScript(entry.second) || !db.isPostgres(), qPrintable(entry.second));
        if (db.isPostgres())
            QVERIFY2(TriggerExists(db.databaseName(), entry.first), qPrintable(entry.first));
    }
}

QTEST_GUILESS_MAIN(TestSqlScripts)
#include "tst_sqlscripts.moc"
