// The program's real start (its composition root and main routine, nothing replaced) on SQLite and
// PostgreSQL: the prepared account set, the same after RebuildAllTables and on an older layout, the
// data modules' log lines, a program folder that cannot be written, and the program started twice.
#include "common/testdb.h"

#include "admin/loginuser.h"
#include "admin/passwordhash.h"
#include "admin/ui/frmlogin.h"
#include "app/traceinfo.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "db/sqldialect.h"
#include "db/sqlscripts.h"
#include "db/vlsqlfunction.h"
#include "platform/settingsstore.h"
#include "platform/ui/messageboxwidgets.h"
#include "start/startup.h"
#include "start/vlqorvappmgr.h"
#include "ui/programcomposition.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

using namespace wdorn;
using namespace wdorn::test;

namespace {

const QStringList kCallTables = {QStringLiteral("gjhd"), QStringLiteral("gnhd"), QStringLiteral("iphd"),
                                 QStringLiteral("teshuhuadan"), QStringLiteral("pthd"), QStringLiteral("Cominghd"),
                                 QStringLiteral("Wakehd"), QStringLiteral("nxhd"), QStringLiteral("hdChaXun")};

// Answers the login dialog once it runs: with the operator and password, or cancels it (empty
// operator). waitFor, when set, delays the answer until that file exists.
void answerLogin(const QString &operatorName, const QString &password, const QString &waitFor = {})
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *login = qobject_cast<TfrmLogin *>(QApplication::activeModalWidget());
        if (!login || (!waitFor.isEmpty() && !QFileInfo::exists(waitFor)))
            return;
        timer->stop();
        timer->deleteLater();
        if (operatorName.isEmpty()) {
            login->cancelButton()->click();
            return;
        }
        login->operatorBox()->setEditText(operatorName);
        login->passwordBox()->setText(password);
        login->okButton()->click();
    });
    timer->start();
}

// The program's start as a user cancels its login: database preparation, data modules, shut-down.
int startAndCancelLogin()
{
    answerLogin(QString(), QString());
    return RunProgram();
}

QStringList scriptFiles(ScriptFolder folder)
{
    QStringList names;
    for (const QString &f : ScriptStore::list(folder))
        names << f.left(f.size() - 4);  // without ".sql"
    return names;
}

// The indexes that the index scripts name.
QStringList scriptIndexes()
{
    static const QRegularExpression re(QStringLiteral("CREATE\\s+(?:UNIQUE\\s+)?INDEX\\s+IF\\s+NOT\\s+EXISTS\\s+(\\w+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    const QString folder = ScriptStore::folderPath(ScriptFolder::IndexScript);
    for (const QString &f : ScriptStore::list(ScriptFolder::IndexScript)) {
        auto it = re.globalMatch(LoadScriptText(folder + QLatin1Char('/') + f));
        while (it.hasNext())
            names << it.next().captured(1).toLower();
    }
    return names;
}

QStringList databaseIndexes()
{
    const bool pg = db::ConnectionProvider::dialect().kind() == db::DialectKind::Postgres;
    QSqlQuery q(db::ConnectionProvider::threadConnection());
    q.exec(pg ? QStringLiteral("select indexname from pg_indexes where schemaname = 'public'")
              : QStringLiteral("select name from sqlite_master where type = 'index'"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString().toLower();
    return names;
}

// The account set as a first start leaves it: every table, first rows, indexes, the account-user
// columns, and in the network edition the triggers and procedures. Runs with a connection module.
void verifyPreparedDatabase(const QString &database)
{
    for (const QString &table : scriptFiles(ScriptFolder::ScriptData))
        QVERIFY2(dmConnect->TableExists(table), qPrintable(table));
    for (const QString &table : scriptFiles(ScriptFolder::InitData))
        QVERIFY2(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1").arg(table)) > 0, qPrintable(table));
    const QStringList indexes = databaseIndexes();
    for (const QString &index : scriptIndexes())
        QVERIFY2(indexes.contains(index), qPrintable(index));
    for (const QString &table : kCallTables)
        QVERIFY2(dmConnect->FieldExists(table, QStringLiteral("AccountUser")), qPrintable(table));
    if (!db::ConnectionProvider::isNetworkEdition())
        return;
    QVERIFY(!ScriptStore::triggerMap().isEmpty());
    for (const auto &entry : ScriptStore::triggerMap())
        QVERIFY2(TriggerExists(database, entry.first), qPrintable(entry.first));
    for (const QString &proc : TvlQORVAppMgr::StoredProcNames())
        QVERIFY2(StoredProcExists(database, proc), qPrintable(proc));
}

// An older layout: no account-user column, a trigger and a procedure missing, two settlements of one
// phone and month, a first-row table emptied (a later start leaves existing tables' rows alone).
void makeOldLayout()
{
    SqlFunc->ExecSql(QStringLiteral("drop index ux_yuejiesuan_phone_month"));
    for (const QString &table : kCallTables)
        SqlFunc->ExecSql(QStringLiteral("alter table %1 drop column AccountUser").arg(table));
    for (int id : {1, 2})
        SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (PhoneNum, Nian, Yue, sumMoney) values ('8001', 2026, 11, %1)")
                             .arg(id * 10));
    SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (PhoneNum, Nian, Yue, sumMoney) values ('8001', 2026, 12, 5)"));
    if (db::ConnectionProvider::isNetworkEdition()) {
        const auto [trigger, table] = ScriptStore::triggerMap().first();
        SqlFunc->ExecSql(QStringLiteral("drop trigger %1 on %2").arg(trigger, table));
        SqlFunc->ExecSql(QStringLiteral("drop function %1").arg(TvlQORVAppMgr::StoredProcNames().first()));
    }
}

} // namespace

class TestProgramStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetPasswordIterationsForTesting(1000); }
    void realStartPreparesAccountSet_data() { addDialectRows(); }
    void realStartPreparesAccountSet();
    void messageBoxesShown();
    void unwritableProgramFolder();
    void startFailureTexts_data();
    void startFailureTexts();
    void programStartedTwice();
};

void TestProgramStart::realStartPreparesAccountSet()
{
    QFETCH(QString, dialect);
    TestDatabase::Options options;
    options.createModule = false;
    WDORN_OPEN_TEST_DB(db, dialect, options);
    RecordingMessageBoxes boxes;
    if (db.isPostgres())  // the edition the connection settings choose
        SettingsStore::hklm().writeString(kRunOptionsKey, kRunOptionsValue, QStringLiteral("8"));

    QVERIFY2(startAndCancelLogin() == 0 && boxes.count() == 0, qPrintable(boxes.texts().join(u'\n')));
    // Three data modules (connection, image lists, billing) opened and closed once each.
    const QStringList lines = LoadTraceLines(TTraceInfo::DefaultLogPath());
    QCOMPARE(lines.filter(QStringLiteral("进入数据模块.")).size(), 3);
    QCOMPARE(lines.filter(QStringLiteral("退出数据模块.")).size(), 3);
    QVERIFY(lines.first().contains(QStringLiteral("进入系统,")));

    const QString database = db.isPostgres() ? db.databaseName() : QStringLiteral("rusk.db");
    {
        TdmConnect module;
        QCOMPARE(db::ConnectionProvider::isNetworkEdition(), db.isPostgres());
        verifyPreparedDatabase(database);
        if (QTest::currentTestFailed())
            return;
        makeOldLayout();
    }

    // A later start upgrades the older layout; the settlement kept per phone and month is the last.
    QVERIFY2(startAndCancelLogin() == 0 && boxes.count() == 0, qPrintable(boxes.texts().join(u'\n')));
    {
        TdmConnect module;
        verifyPreparedDatabase(database);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YueJieSuan")), 2);
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select sumMoney from YueJieSuan where Yue = 11")), 20);
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            SqlFunc->ExecSql(QStringLiteral("insert into YueJieSuan (PhoneNum, Nian, Yue) values ('8001', 2026, 12)")));
        SqlFunc->ExecSql(QStringLiteral("insert into gjhd (PhoneNum, AccountUser) values ('8001', 'li')"));
    }

    // Rebuilding every table leaves the account set as a first start does.
    {
        ProgramComposition composition;
        TdmConnect module;
        QVERIFY(module.RebuildAllTables(database));
        verifyPreparedDatabase(database);
        QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from gjhd")), 0);
    }
    SettingsStore::hklm().deleteValue(kRunOptionsKey, kRunOptionsValue);
}

// The program shows its message boxes as windows; a test's recording boxes stay in place.
void TestProgramStart::messageBoxesShown()
{
    MessageBoxes::install(nullptr);  // as in a fresh process
    {
        ProgramComposition composition;
        QVERIFY(dynamic_cast<QtMessageBoxes *>(MessageBoxes::instance()));
    }
    RecordingMessageBoxes boxes;
    ProgramComposition composition;
    QCOMPARE(MessageBoxes::instance(), &boxes);
}

// A program folder that cannot be made: the start says which file failed, and ends with status 1.
void TestProgramStart::unwritableProgramFolder()
{
    TestHome home;
    RecordingMessageBoxes boxes;
    const QString blocker = home.writeFile(QStringLiteral("not-a-folder"), "x");
    const QString folder = blocker + QStringLiteral("/program");
    qputenv("WDORN_HOME", folder.toUtf8());
    const int status = RunProgram();
    qputenv("WDORN_HOME", home.programFolder().toUtf8());
    QCOMPARE(status, 1);
    QCOMPARE(boxes.count(), 1);
    QVERIFY2(boxes.last().text.contains(QDir::toNativeSeparators(folder)), qPrintable(boxes.last().text));
    QCOMPARE(boxes.last().icon, MessageBoxes::Warning);
}

void TestProgramStart::startFailureTexts_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("lead");  // %1: the database file, or the server
    const QString broken = QStringLiteral("数据库文件 %1 已损坏（不完整或不是数据库文件）。请退出程序，用备份恢复该文件");
    QTest::newRow("truncated file") << "truncated" << broken;
    QTest::newRow("not a database") << "garbage" << broken;
    QTest::newRow("read-only file") << "readonly" << QStringLiteral("数据库文件 %1 是只读的，程序不能写入。");
    QTest::newRow("server refuses") << "serverDown"
                                    << QStringLiteral("无法连接 PostgreSQL 数据库服务器 %1：服务器拒绝连接");
}

// A start that cannot use its database says so in Chinese first, naming the file or the server and
// what to do; the statement and the connection's settings are not shown, the database's own text
// may follow.
void TestProgramStart::startFailureTexts()
{
    QFETCH(QString, damage);
    QFETCH(QString, lead);
    if (damage == QLatin1String("readonly") && geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    const bool server = damage == QLatin1String("serverDown");
    TestDatabase::Options options;
    options.createModule = false;
    WDORN_OPEN_TEST_DB(db, server ? QStringLiteral("postgresql") : QStringLiteral("sqlite"), options);
    RecordingMessageBoxes boxes;
    QString object;
    QString serverName;
    if (server) {
        QTcpServer probe;  // a port where nothing listens
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        object = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        TLoginParam param;
        param.LoadFromRegistry();
        serverName = param.ServerName;
        SettingsStore::hklm().writeString(param.RegistryKey(), QStringLiteral("ServerName"), object);
        SettingsStore::hklm().writeString(kRunOptionsKey, kRunOptionsValue, QStringLiteral("8"));
    } else {
        QCOMPARE(startAndCancelLogin(), 0);  // a working database first
        const QString file = db::ConnectionProvider::sqliteFile();
        object = QDir::toNativeSeparators(file);
        QFile f(file);
        if (damage == QLatin1String("truncated")) {
            QVERIFY(f.resize(f.size() / 2));
        } else if (damage == QLatin1String("garbage")) {
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(100, 'x'));
            f.close();
        } else {
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
    }
    // The connection settings that a refused server opens are closed again.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            d->reject();
    });
    closer.start(20);
    boxes.clear();
    const int status = RunProgram();
    closer.stop();
    if (server) {
        SettingsStore::hklm().deleteValue(kRunOptionsKey, kRunOptionsValue);
        SettingsStore::hklm().writeString(TLoginParam().RegistryKey(), QStringLiteral("ServerName"), serverName);
    } else
        QFile(db::ConnectionProvider::sqliteFile()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(status, 1);
    QVERIFY(boxes.count() >= 1);
    for (const QString &text : boxes.texts()) {  // the splash and the start may both report it
        QVERIFY2(text.startsWith(lead.arg(object)), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("sql sentence")) && !text.contains(QStringLiteral("driver="))
                     && !text.contains(QStringLiteral("password")),
                 qPrintable(text));
    }
    if (server)
        QVERIFY(boxes.texts().join(QString()).contains(QStringLiteral("系统需要设置与 PostgreSQL 数据库服务器的连接")));
}

// The real program started twice (this test run as the program, with a scripted login, in the C
// locale): the second start waits while the first shows its login, then asks the first to show
// itself and ends with 0; it writes nothing to the log. The titles are Chinese.
void TestProgramStart::programStartedTwice()
{
    TestHome home;
    const QString root = home.root() + QStringLiteral("/twice");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("WDORN_HOME"), root + QStringLiteral("/program"));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // English is chosen; no module: Chinese
    QDir().mkpath(root + QStringLiteral("/home"));
    const QString go = root + QStringLiteral("/login-now");
    auto lines = [&root] {
        const QDir logs(root + QStringLiteral("/data/VlQORVMgr"));
        const QStringList files = logs.entryList({QStringLiteral("*.log")}, QDir::Files);
        return files.isEmpty() ? QStringList() : LoadTraceLines(logs.filePath(files.first()));
    };
    auto start = [&](QProcess &p) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run-program"), go});
        return p.waitForStarted(10000);
    };
    auto stop = [](QProcess &p) {
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    };

    QProcess first;
    QVERIFY(start(first));
    QTRY_VERIFY_WITH_TIMEOUT(lines().join(QString()).contains(QStringLiteral("操作员验证.")), 60000);
    QProcess second;
    QVERIFY(start(second));
    QVERIFY(!second.waitForFinished(1500));  // waits for the first's start-up lock

    QFile(go).open(QIODevice::WriteOnly);  // the first logs in
    QTRY_VERIFY_WITH_TIMEOUT(lines().join(QString()).contains(QStringLiteral("系统管理员")), 60000);
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    const QStringList before = lines();
    QCOMPARE(lines().filter(QStringLiteral("进入系统,")).size(), 1);
    const QString title = QStringLiteral("电话计费管理系统.");
    QVERIFY(lines().filter(QStringLiteral("进入系统,")).first().endsWith(title + QStringLiteral("\r\n")));
    QVERIFY(!lines().filter(QRegularExpression(QStringLiteral("窗口, +电话计费管理系统\\."))).isEmpty());  // main window
    stop(first);
    QVERIFY(lines().size() >= before.size());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--run-program") == 0) {
        // The program itself, with its login answered once the file argv[2] exists.
        SetPasswordIterationsForTesting(1000);
        SetInitialAdminPassword(QStringLiteral("pw"));
        RecordingMessageBoxes boxes;
        answerLogin(kBuiltInAdministrator, QStringLiteral("pw"), QString::fromLocal8Bit(argv[2]));
        return RunProgram();
    }
    TestProgramStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programstart.moc"
