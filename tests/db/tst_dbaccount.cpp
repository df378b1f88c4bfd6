// Connection settings, builders, DBAccount.ini, account sets on both dialects, compaction.
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dbservices.h"
#include "db/dbaccount.h"
#include "db/dberror.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/inifile.h"
#include "platform/settingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

using namespace wdorn;

namespace {

// Checks login settings, connection builders, the account INI file, account sets and file
// compaction. Login values flow from the settings store and an owner-only credentials file into
// TLoginParam, and from the global LoginParam through a connection manager into a descriptor or a
// log text. The account-set tests create, switch and delete real databases, then read the outcome
// back through the INI file, the account list and the connection behind SqlFunc. LoginParam, the
// run options and CurrentDbAccount are shared by the whole process, so tests that set the first
// two put them back at their end. Account sets can be created on PostgreSQL, while SQLite refuses
// them with an exception.
const QString kDsn = QStringLiteral("\\software\\VelmoraSoft\\DSN");

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot with a partner ending in
// _data runs once for each row that the partner supplies.
class TestDbAccount : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and each data row. A failOnWarning pattern is cleared
    // when a test ends, so it has to be set again here.
    void init()
    {
        // A connection used from the wrong thread or removed while in use is a fault.
        QTest::failOnWarning(QRegularExpression("does not belong to the calling thread|is still in use"));
    }
    void loginParamFromRegistry();
    void passwordOnlyInOwnerOnlyFile();
    void builders_data();
    void builders();
    void iniFile();
    void accountSets_data() { test::addDialectRows(); }
    void accountSets();
    void refreshKeepsCurrentSet();
    void compaction();
};

void TestDbAccount::loginParamFromRegistry()
{
    test::TestHome home;
    SettingsStore &s = SettingsStore::hklm();
    s.writeString(kDsn, "ServerName", "tcp:srv1");
    s.writeString(kDsn, "DatabaseName", "x");
    s.writeString(kDsn, "UserName", "billing");
    s.writeString(kDsn, "Password", "c2VjcmV0");  // the original's Base64 value is not read
    // Both numbers differ from the default 0, so the comparisons after the reset further down can
    // tell a reset from a value that never changed.
    s.writeInteger(kDsn, "ConnProtocol", 5);
    s.writeInteger(kDsn, "LoginStyle", 1);
    TLoginParam p;
    p.LoadFromRegistry();
    QCOMPARE(p.ServerName, QString("tcp:srv1"));
    QCOMPARE(p.UserName, QString("billing"));
    QCOMPARE(p.ConnProtocol, 5);
    QCOMPARE(p.LoginStyle, 1);
    QCOMPARE(p.Password, QString());
    // Without LoginStyle every value goes back to its default, the server name included.
    s.deleteValue(kDsn, "LoginStyle");
    // p still holds billing, 5 and 1 from the first load. The defaults expected next therefore
    // prove that a load overwrites old members instead of leaving them alone.
    p.LoadFromRegistry();
    QCOMPARE(p.ServerName, QString());
    QCOMPARE(p.UserName, QString("sa"));
    QCOMPARE(p.LoginStyle, 0);
    QCOMPARE(p.ConnProtocol, 0);
    // A value of the wrong type too.
    s.writeString(kDsn, "LoginStyle", "1");
    // LoginStyle now exists as text, not as an integer, and that counts as missing: the user falls
    // back to sa although billing is still stored.
    p.LoadFromRegistry();
    QCOMPARE(p.UserName, QString("sa"));
}

void TestDbAccount::passwordOnlyInOwnerOnlyFile()
{
    test::TestHome home;
    SettingsStore &s = SettingsStore::hklm();
    s.writeString(kDsn, "ServerName", "db.example");
    s.writeInteger(kDsn, "ConnProtocol", 0);
    s.writeInteger(kDsn, "LoginStyle", 0);
    // The umlaut, the blank and the line break must survive the round trip through the file. A
    // line-based format without escaping would cut the password at the line break.
    QVERIFY(TLoginParam::SavePasswords("pä ss\nword", "fb"));
    const QFileInfo fi(TLoginParam::CredentialsFileName());
    // Keeps only the group and other bits of the mode and expects none of them: 0600 passes, 0640
    // fails.
    QCOMPARE(fi.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    TLoginParam p;
    p.LoadFromRegistry();
    QCOMPARE(p.Password, QString("pä ss\nword"));
    QCOMPARE(p.FallbackPassword, QString("fb"));
    // Nothing of the password in the settings, and none in the log form of the connection.
    QFile reg(SettingsStore::hklm().filePath());
    QVERIFY(reg.open(QIODevice::ReadOnly));
    QVERIFY(!reg.readAll().contains("ss\nword"));
    // The connection manager takes its login from the global LoginParam, so the loaded copy must
    // be placed there before the text is built.
    LoginParam = p;
    db::ConnectionProvider::setRunOptions(true, false);
    const QString log = TMsSqlServerConnMgr("VelmoraRUSK").GetConnectionString();
    QVERIFY(!log.contains("pä ss"));
    QVERIFY(log.contains("password=****"));
    // A file others can read is ignored.
    QFile::setPermissions(fi.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // p still carries the password of the first load, so an empty result shows that a rejected
    // file also clears the old value.
    p.LoadFromRegistry();
    QCOMPARE(p.Password, QString());
    db::ConnectionProvider::setRunOptions(false, false);
    LoginParam.SetDefaults();
}

// The first four columns are settings, the last four the expected descriptor. builders() sets the
// user to role and asks for database acct, so a row ending in these two shows both passed on
// unchanged. Port -1 is expected where the server text names no port.
void TestDbAccount::builders_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("option13");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::newRow("tcp prefix") << "tcp:srv1" << 0 << 0 << false << "srv1" << -1 << "acct" << "role";
    // The prefix is matched by case and only at the start, so this text and the next one stay
    // whole as host names.
    QTest::newRow("upper TCP kept") << "TCP:srv1" << 0 << 0 << false << "TCP:srv1" << -1 << "acct" << "role";
    QTest::newRow("xtcp kept") << "xtcp:srv1" << 0 << 0 << false << "xtcp:srv1" << -1 << "acct" << "role";
    QTest::newRow("port after comma") << "srv1,5433" << 0 << 0 << false << "srv1" << 5433 << "acct" << "role";
    QTest::newRow("port after colon") << "tcp:srv1:5433" << 0 << 0 << false << "srv1" << 5433 << "acct" << "role";
    QTest::newRow("empty server") << "" << 0 << 0 << false << "" << -1 << "acct" << "role";
    // Style 1 drops the user although UserName is role. With an empty user the PostgreSQL client
    // library takes the name of the operating system account.
    QTest::newRow("peer login") << "srv1" << 1 << 0 << false << "srv1" << -1 << "acct" << "";
    // Style 2 overrides everything given: srv1, acct and role become localhost, VelmoraRUSK and
    // sa.
    QTest::newRow("fallback") << "srv1" << 2 << 0 << false << "localhost" << -1 << "VelmoraRUSK" << "sa";
    // Protocol 5 replaces the host name by a folder. The PostgreSQL client library reads a host
    // that begins with a slash as the folder of a Unix socket.
    QTest::newRow("socket") << "srv1" << 0 << 5 << false << "/var/run/postgresql" << -1 << "acct" << "role";
    QTest::newRow("socket folder") << "/tmp/pg" << 0 << 1 << false << "/tmp/pg" << -1 << "acct" << "role";
    // Option 13 changes the database alone, from acct to postgres; host and user stay.
    QTest::newRow("option 13") << "srv1" << 0 << 0 << true << "srv1" << -1 << "postgres" << "role";
}

void TestDbAccount::builders()
{
    QFETCH(QString, server);
    QFETCH(int, style);
    QFETCH(int, protocol);
    QFETCH(bool, option13);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    LoginParam.SetDefaults();
    LoginParam.ServerName = server;
    LoginParam.UserName = "role";
    LoginParam.LoginStyle = style;
    LoginParam.ConnProtocol = protocol;
    // The first flag selects the builder: true gives a QPSQL descriptor, false the QSQLITE one
    // checked at the end.
    db::ConnectionProvider::setRunOptions(true, option13);
    const db::ConnectionDescriptor d = CreateConnMgr("acct")->GetDescriptor();
    QCOMPARE(d.driver, QString("QPSQL"));
    QCOMPARE(d.host, host);
    QCOMPARE(d.port, port);
    QCOMPARE(d.database, database);
    QCOMPARE(d.user, user);
    db::ConnectionProvider::setRunOptions(false, false);
    LoginParam.SetDefaults();
    // Embedded edition: the SQLite file in the program folder, whatever the login settings.
    test::TestHome home;
    const db::ConnectionDescriptor e = CreateConnMgr("acct")->GetDescriptor();
    QCOMPARE(e.driver, QString("QSQLITE"));
    QCOMPARE(e.database, home.path("rusk.db"));
}

void TestDbAccount::iniFile()
{
    test::TestHome home;
    TvlDbAccount a;
    QCOMPARE(a.AccountName, QString("默认帐套"));
    QCOMPARE(a.strMemo, QString("系统使用的默认帐套"));
    // The constructor and the INI defaults use different memo texts, so the memo comparisons show
    // which of the two filled the object.
    a.LoadFromIni();  // no file: the INI defaults
    QCOMPARE(a.DataBaseName, QString("VelmoraRUSK"));
    QCOMPARE(a.strMemo, QString("系统默认使用的帐套"));
    QCOMPARE(a.GetIniFileName(), home.path("DBAccount.ini"));
    // A blank database name spoils the whole set: name, database and memo return to the defaults
    // although name and memo are filled in. Only the id 3 is kept.
    home.writeFile("DBAccount.ini", "[CurDBAccount]\r\nAccountId=3\r\nAccountName=分公司\r\nDataBaseName=  \r\nstrMemo=m\r\n");
    a.LoadFromIni();
    QCOMPARE(a.AccountName, QString("默认帐套"));
    QCOMPARE(a.DataBaseName, QString("VelmoraRUSK"));
    QCOMPARE(a.AccountId, 3);
    // The load also writes the repaired values back. A separate reader is used so that the result
    // cannot come from the members of a.
    IniFile ini(a.GetIniFileName());
    QCOMPARE(ini.readString("CurDBAccount", "DataBaseName"), QString("VelmoraRUSK"));
    QCOMPARE(ini.readString("CurDBAccount", "strMemo"), QString("系统默认使用的帐套"));
    TvlDbAccount b;
    b.AccountId = 9;
    b.AccountName = "B";
    b.DataBaseName = "db_b";
    // Assigning an object to itself must not lose its values; the comparisons that follow read
    // them again.
    b.Assign(b);
    a.Assign(b);
    QCOMPARE(a.AccountId, 9);
    QCOMPARE(a.DataBaseName, QString("db_b"));
    QCOMPARE(b.GetInfoHtml(), QString("<center><h4>帐套信息</h4><br><hr color=red></center><br>帐套名称：<a>B</a><br><br>"
                                      "帐套说明：<a>系统使用的默认帐套</a><br><center><hr color=red></center>"));
}

// Takes account sets through creation, refusal of a duplicate, listing, switching, deletion and
// refresh. The steps depend on one another: ids 1 and 2 are right only because A is created before
// B in an empty account table.
void TestDbAccount::accountSets()
{
    QFETCH(QString, dialect);
    QTemporaryDir scripts;
    test::TestDatabase::Options o;
    o.scriptRoot = scripts.path();
    // The account table lives in the maintenance database, so the test needs one of its own to
    // start with an empty list.
    o.scratchMaintenance = true;
    WDORN_OPEN_TEST_DB(db, dialect, o);
    test::RecordingMessageBoxes boxes;
    test::writeTestScript(scripts.path(), dialect, "ScriptData", "gjhd.sql", "create table gjhd (PhoneNum varchar(20))");
    // The restore of the backup subsystem and the main window's refresh, recorded.
    struct Services : DbServices {
        int mdiChanged = 0;
        QString restoredFrom;
        // Called in the middle of CreateAccountDatabase and writes through the global SqlFunc. The
        // row is later found in the new database, which proves that the switch and the table
        // scripts come before the restore.
        bool RestoreAllTables(const QString &folder) override
        {
            restoredFrom = folder;
            SqlFunc->ExecSql("insert into gjhd values ('initial')");
            return true;
        }
        void MdiChildChanged() override { ++mdiChanged; }
        // Runs on every way out of the test, also when a failed check returns early, so the global
        // pointer does not outlive this stack object.
        ~Services() override { installDbServices(nullptr); }
    } services;
    installDbServices(&services);
    int &mdiChanged = services.mdiChanged;
    QString &restoredFrom = services.restoredFrom;

    if (!db.isPostgres()) {
        // The embedded edition keeps its one database.
        QCOMPARE(CurrentDbAccount.AccountName, QString("默认帐套"));
        QCOMPARE(CurrentDbAccount.DataBaseName, QString("rusk.db"));
        TvlDbAccount a;
        a.AccountName = "分公司";
        a.DataBaseName = "wdorn_branch";
        QVERIFY_THROWS_EXCEPTION(EvlDbError, a.CreateAccountDatabase());
        QVERIFY(ListDbAccounts().isEmpty());
        QVERIFY(!HasDbAccounts());
        return;
    }

    QVERIFY(!HasDbAccounts());
    QCOMPARE(NextAccountId(), 1);
    TvlDbAccount a;
    a.AccountName = "分公司 A";
    a.DataBaseName = db.databaseName() + "_a";
    a.strMemo = "memo a";
    // Noted before the creation, so that the database is also covered when a later step fails.
    db.dropAtEnd(a.DataBaseName);
    a.CreateAccountDatabase();
    QCOMPARE(boxes.last().text, QString("帐套 '分公司 A' 创建完毕."));
    QCOMPARE(boxes.last().caption, QString("提示"));
    QCOMPARE(restoredFrom, db.home()->path("data"));
    QCOMPARE(mdiChanged, 1);
    // The new set is current, saved, built from the scripts and filled.
    QCOMPARE(CurrentDbAccount.DataBaseName, a.DataBaseName);
    QCOMPARE(SqlFunc->Database().databaseName(), a.DataBaseName);
    QCOMPARE(SqlFunc->GetScalarInt("select count(*) from gjhd where PhoneNum = 'initial'"), 1);
    TvlDbAccount saved;
    saved.LoadFromIni();
    QCOMPARE(saved.DataBaseName, a.DataBaseName);
    QVERIFY(a.NameExists());
    QVERIFY(a.DatabaseRegistered());
    TvlDbAccount upper = a;
    upper.AccountName = a.AccountName.toUpper();
    upper.DataBaseName = a.DataBaseName.toUpper();
    QVERIFY(upper.NameExists());
    QVERIFY(upper.DatabaseRegistered());

    // The same database again: refused, nothing created.
    try {
        a.CreateAccountDatabase();
        QFAIL("no exception");
    } catch (const EvlDbError &e) {
        QCOMPARE(e.message(), QString("数据库 %1 已经存在.").arg(a.DataBaseName));
    }
    TvlDbAccount b;
    b.AccountName = "分公司 B";
    b.DataBaseName = db.databaseName() + "_b";
    db.dropAtEnd(b.DataBaseName);
    b.CreateAccountDatabase();

    // The server may hold the default database of another installation; the refresh registers it.
    auto ownAccounts = [] {
        QList<TvlDbAccount> own = ListDbAccounts();
        own.removeIf([](const TvlDbAccount &row) { return row.DataBaseName == TvlDbAccount().DataBaseName; });
        return own;
    };
    QList<TvlDbAccount> list = ownAccounts();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).AccountId, 1);
    QCOMPARE(list.at(0).AccountName, QString("分公司 A"));
    QCOMPARE(list.at(1).AccountId, 2);
    QVERIFY(!list.at(1).CreateTime.isEmpty());

    // Switch back to A: every thread follows.
    list.at(0).SwitchTo();
    // Creating a set makes it current, so B was current until the switch; the comparison sees a
    // real change.
    QCOMPARE(CurrentDbAccount.DataBaseName, a.DataBaseName);
    QString workerDb;
    // Connections belong to one thread. The worker therefore gets its own, which has to lead to A
    // as well.
    QThread *t = QThread::create([&] { workerDb = SqlFunc->Database().databaseName(); });
    t->start();
    t->wait();
    delete t;
    QCOMPARE(workerDb, a.DataBaseName);
    saved.LoadFromIni();
    QCOMPARE(saved.DataBaseName, a.DataBaseName);

    // Delete B: cancelled first, then confirmed.
    TvlDbAccount del = list.at(1);
    // The answer is queued first because DeleteAccount asks while it runs.
    boxes.queueAnswer(MessageBoxes::Cancel);
    QVERIFY(!del.DeleteAccount());
    QVERIFY(DatabaseExists(b.DataBaseName));
    QCOMPARE(boxes.last().text, QString("确认删除帐套 分公司 B 吗？"));
    boxes.queueAnswer(MessageBoxes::Ok);
    // The switch back to A matters here: PostgreSQL does not drop a database that a session is
    // still connected to.
    QVERIFY(del.DeleteAccount());
    QVERIFY(!DatabaseExists(b.DataBaseName));
    QCOMPARE(ownAccounts().size(), 1);
    QVERIFY(HasDbAccounts());
    // Ids are not reserved for ever. B held 2 and is gone, only A with 1 remains, so 2 is handed
    // out again.
    QCOMPARE(NextAccountId(), 2);
    // A row without a database is removed by the refresh.
    MasterSqlFunc->ExecSql("insert into VlDBAccount (AccountId, AccountName, DataBaseName) values (5, 'gone', 'wdorn_gone_db')");
    TvlDbAccount dialogSet;
    dialogSet.RefreshAccountList();
    QCOMPARE(ownAccounts().size(), 1);
    // Checks before a row is posted.
    TvlDbAccount empty;
    empty.AccountName = " ";
    try {
        CheckDbAccountBeforePost(empty, true);
        QFAIL("no exception");
    } catch (const EvlDbError &e) {
        QCOMPARE(e.message(), QString("帐套名称不能为空。"));
    }
    empty.AccountName = "x";
    empty.DataBaseName = "";
    QVERIFY_THROWS_EXCEPTION(EvlDbError, CheckDbAccountBeforePost(empty, true));
    // An operator-typed name with a quote stays one identifier.
    TvlDbAccount odd;
    odd.AccountName = "引号";
    // A double quote ends a quoted SQL identifier unless it is doubled. Creation has to escape it,
    // while the existence test must still find the plain name.
    odd.DataBaseName = db.databaseName() + "_q\"x";
    db.dropAtEnd(odd.DataBaseName);
    odd.CreateAccountDatabase();
    QVERIFY(DatabaseExists(odd.DataBaseName));
    QCOMPARE(SqlFunc->Database().databaseName(), odd.DataBaseName);
}

void TestDbAccount::refreshKeepsCurrentSet()
{
    test::TestDatabase::Options o;
    o.scratchMaintenance = true;
    WDORN_OPEN_TEST_DB(db, QStringLiteral("postgresql"), o);
    TvlDbAccount current;
    current.LoadFromIni();
    QCOMPARE(current.DataBaseName, db.databaseName());
    current.AddToAccountTable();
    // Opening the account-set list and closing it without a choice keeps the saved set.
    TvlDbAccount dialogSet;
    // Runs on an object that holds the default set, not the current one. If the refresh saved its
    // own object, the INI file and CurrentDbAccount would move to the default database.
    dialogSet.RefreshAccountList();
    QVERIFY(QFile::exists(current.GetIniFileName()));
    TvlDbAccount next;
    next.LoadFromIni();
    QCOMPARE(next.DataBaseName, db.databaseName());
    QCOMPARE(CurrentDbAccount.DataBaseName, db.databaseName());
    QCOMPARE(ListDbAccounts().size(), 1);
}

void TestDbAccount::compaction()
{
    WDORN_OPEN_TEST_DB(db, QStringLiteral("sqlite"));
    test::RecordingMessageBoxes boxes;
    SqlFunc->ExecSql("create table big (t text)");
    {
        SqlTransaction tr(*SqlFunc);
        for (int i = 0; i < 2000; ++i)
            SqlFunc->ExecSql("insert into big values (:t)", TvlSqlParams().add("t", QString(200, QChar('a' + i % 26))));
        tr.commit();
    }
    // Removes the 1000 even row ids out of 1 to 2000. SQLite does not return the space to the file
    // system by itself, so the file is expected to shrink only through compaction.
    SqlFunc->ExecSql("delete from big where rowid % 2 = 0");
    const QString path = db.databaseName();
    db::ConnectionProvider::closeThreadConnections();
    const qint64 before = QFileInfo(path).size();

    // Cancelled: nothing happens.
    boxes.queueAnswer(MessageBoxes::Cancel);
    QVERIFY(!CompactAccessDatabase(path, QString()));
    QCOMPARE(boxes.last().text, QString("确认要进行数据库优化吗?"));

    // Another thread still holds a connection: refused, the file stays.
    QMutex m;
    QWaitCondition cv;
    int phase = 0;
    // The worker opens its own connection with a query and then sleeps with it open. phase goes
    // from 0 to 1 (connection open) to 2 (may end), always under m, so the compaction attempt in
    // between surely meets the open connection.
    QThread *holder = QThread::create([&] {
        SqlFunc->GetScalarInt("select count(*) from big");
        QMutexLocker l(&m);
        phase = 1;
        cv.wakeAll();
        while (phase != 2)
            cv.wait(&m);
    });
    holder->start();
    {
        QMutexLocker l(&m);
        while (phase != 1)
            cv.wait(&m);
    }
    QVERIFY(!CompactAccessDatabase(path, QString()));
    {
        QMutexLocker l(&m);
        phase = 2;
        cv.wakeAll();
    }
    // The thread must have ended, and its connection with it, before the attempt that is expected
    // to succeed.
    holder->wait();
    delete holder;
    QCOMPARE(SqlFunc->CountRows("big"), 1000);
    // The count just made opened a connection in this thread again, which would stand in the way
    // of the compaction.
    db::ConnectionProvider::closeThreadConnections();

    QVERIFY(CompactAccessDatabase(path, QString()));
    QVERIFY(QFileInfo(path).size() < before);
    QCOMPARE(SqlFunc->CountRows("big"), 1000);
    const QStringList leftovers = QDir(QFileInfo(path).absolutePath()).entryList({"*compact*"}, QDir::Files | QDir::Hidden);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(',')));
}

QTEST_GUILESS_MAIN(TestDbAccount)
#include "tst_dbaccount.moc"
