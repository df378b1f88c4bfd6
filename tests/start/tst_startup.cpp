// The main routine's order with recorded steps, its failure paths (status 1), the database
// preparation without a connection module, the configured run options and the default steps' log.
#include "common/testenv.h"

#include "app/traceinfo.h"
#include "app/ui/placeholdershell.h"
#include "db/dmconnect.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "platform/vlexception.h"
#include "start/startup.h"
#include "start/vlqorvappmgr.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

using namespace wdorn;

namespace {

// Stands in for the application object in these tests, with its own identifier, lock name and
// folders. Base members that nothing here overrides behave as in TvlApp.
class TestApp : public TvlApp {
public:
    // The virtual call resolves to the override below because TestApp's own constructor is
    // running. The same call from the base constructor would reach the base version and miss this
    // identifier.
    TestApp() { InitAppId(); }
    // Points the global vlApp back at vlAppMgr, so that code running after a test does not reach a
    // TestApp that has left its scope.
    ~TestApp() override { vlApp = &vlAppMgr; }
    // All TestApp objects answer the same name, so a lock left behind by one test would meet the
    // next. The tests therefore check HoldsStartupLock before they end.
    QString GetStartupLockName() const override { return QStringLiteral("test-startup"); }

protected:
    void InitAppId() override { SetAppId(QStringLiteral("test-app")); }
    void InitFolders() override
    {
        const QString data = folders::userDataFolder();
        SetFolders(data, data + QStringLiteral("/ControlResData"), data);
    }
};

// Start-up hooks that record each step; a step can be told to throw or to answer otherwise.
struct Recorder {
    // Step names in call order, with arguments or message text appended where the hook has them.
    QStringList steps;
    bool loginAnswer = true;
    // Compared with the whole recorded text, so a step with arguments must be named with them, as
    // in "setupDbObjects(VelmoraRUSK,1)". Left empty it matches no step.
    QString throwAt;
    // Chooses the exception type at throwAt: EConnSqlServer when true, a plain Exception
    // otherwise. It has no effect while no step matches.
    bool throwConnection = false;
    // Must be set before the hooks run, because the login and event loop hooks dereference it
    // unchecked.
    TvlApp *app = nullptr;
    bool lockHeldAtLogin = false;
    // Starts as true, the opposite of what the test expects, so a loop that was not reached cannot
    // pass as one that ran without the lock. lockHeldAtLogin starts as false for the same reason.
    bool lockHeldInLoop = true;

    // Records the name before throwing. A failing step thus stands in the list, and whatever
    // follows it is the routine's reaction to the failure.
    void step(const QString &name)
    {
        steps << name;
        if (name == throwAt) {
            if (throwConnection)
                throw EConnSqlServer(QStringLiteral("无法连接数据库"));
            throw Exception(QStringLiteral("failed at ") + name);
        }
    }

    // The returned hooks capture this Recorder's address, so it must stay in place and outlive
    // them.
    StartupHooks hooks()
    {
        StartupHooks h;
        // Builds a hook that records a fixed name. The inner lambda keeps just the pointer, which
        // holds because the callers pass string literals.
        auto plain = [this](const char *name) { return [this, name] { step(QString::fromLatin1(name)); }; };
        h.checkRunAsAdmin = [this] { step(QStringLiteral("checkRunAsAdmin")); return false; };
        h.initApplication = plain("initApplication");
        h.createAppTraceInfo = plain("createAppTraceInfo");
        h.showStartWindow = plain("showStartWindow");
        h.createConnectionModule = plain("createConnectionModule");
        h.createImageListModule = plain("createImageListModule");
        h.createBillingModule = plain("createBillingModule");
        h.createGuestRoomModule = plain("createGuestRoomModule");
        h.createMainWindow = plain("createMainWindow");
        h.currentDatabaseName = [this] { step(QStringLiteral("currentDatabaseName")); return QStringLiteral("VelmoraRUSK"); };
        // The flag is written as a number, so a call with "VelmoraRUSK" and true is recorded as
        // "setupDbObjects(VelmoraRUSK,1)".
        h.setupDbObjects = [this](const QString &db, bool create) {
            step(QStringLiteral("setupDbObjects(%1,%2)").arg(db).arg(create));
        };
        h.showLoginDialog = [this] {
            // Samples the lock before recording, so the value is there even if this step is told
            // to throw.
            lockHeldAtLogin = app->HoldsStartupLock();
            step(QStringLiteral("showLoginDialog"));
            return loginAnswer;
        };
        h.showControlPanel = plain("showControlPanel");
        h.showHuaDanLiuShui = plain("showHuaDanLiuShui");
        h.startAllThreads = plain("startAllThreads");
        h.freeStartWindow = plain("freeStartWindow");
        h.showMainWindow = plain("showMainWindow");
        h.runEventLoop = [this] {
            lockHeldInLoop = app->HoldsStartupLock();
            step(QStringLiteral("runEventLoop"));
            return 0;
        };
        h.shutdown = plain("shutdown");
        h.showConnectionWarning = [this](const QString &text) { step(QStringLiteral("showConnectionWarning:") + text); };
        h.openConnectionSettings = plain("openConnectionSettings");
        h.showException = [this](const std::exception &e) {
            step(QStringLiteral("showException:") + QString::fromUtf8(e.what()));
        };
        return h;
    }
};

// The eight steps between the administrator check and the database preparation. Order matters:
// connectionFailure takes the first four, which end with createConnectionModule.
const QStringList kSteps7to8 = {
    QStringLiteral("initApplication"), QStringLiteral("createAppTraceInfo"), QStringLiteral("showStartWindow"),
    QStringLiteral("createConnectionModule"), QStringLiteral("createImageListModule"),
    QStringLiteral("createBillingModule"), QStringLiteral("createGuestRoomModule"), QStringLiteral("createMainWindow"),
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void orderWhenLoggedIn();
    void loginCancelled();
    void connectionFailure();
    void otherFailure_data();
    void otherFailure();
    void runAsAdminEndsStart();
    void configuredRunOptions();
    void setupDbObjectsWithoutConnectionModule();
    void defaultStepsWriteLog();

private:
    // Created in initTestCase, before the other tests run, and kept until the test object goes.
    // defaultStepsWriteLog relies on its root to tell where the log may lie.
    std::unique_ptr<test::TestHome> m_home;
};

void TestStartup::initTestCase()
{
    m_home = std::make_unique<test::TestHome>();
}

// A full start and end: the complete step list is compared, so an extra, missing or swapped step
// fails the test.
void TestStartup::orderWhenLoggedIn()
{
    TestApp app;
    Recorder r;
    r.app = &app;
    QCOMPARE(RunMainRoutine(app, r.hooks()), 0);
    QStringList expected{QStringLiteral("checkRunAsAdmin")};
    expected << kSteps7to8
             << QStringLiteral("currentDatabaseName") << QStringLiteral("setupDbObjects(VelmoraRUSK,1)")
             << QStringLiteral("showLoginDialog") << QStringLiteral("showControlPanel")
             << QStringLiteral("showHuaDanLiuShui") << QStringLiteral("startAllThreads")
             << QStringLiteral("freeStartWindow") << QStringLiteral("showMainWindow")
             << QStringLiteral("runEventLoop") << QStringLiteral("shutdown");
    QCOMPARE(r.steps, expected);
    QVERIFY(r.lockHeldAtLogin);      // a second start waits while the login shows
    QVERIFY(!r.lockHeldInLoop);      // and goes on once the loop runs
    QVERIFY(!app.HoldsStartupLock());
    // The test sets neither value itself. When the start ends at the administrator check the
    // edition code stays 0, as runAsAdminEndsStart shows.
    QVERIFY(app.HasRunOpt(0));
    QCOMPARE(app.EditionCode(), 2);
    // The shared formats after a start must give dates such as 2024-05-01 and times such as
    // 09:05:07.
    QCOMPARE(GetAppFormats().shortDateFormat, QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(GetAppFormats().longTimeFormat, QStringLiteral("HH:mm:ss"));
    QCOMPARE(GetAppFormats().dateSeparator, QChar(u'-'));
    QCOMPARE(GetAppFormats().timeSeparator, QChar(u':'));
    // The startup lock is already free here. The single-instance claim is separate and is given up
    // before the next test builds its own application object.
    app.ReleaseSingleInstance();
}

void TestStartup::loginCancelled()
{
    TestApp app;
    Recorder r;
    r.app = &app;
    r.loginAnswer = false;
    // A declined login is an ordinary end, not a failure, so the status is 0.
    QCOMPARE(RunMainRoutine(app, r.hooks()), 0);
    QVERIFY(r.steps.contains(QStringLiteral("showLoginDialog")));
    for (const char *never : {"showControlPanel", "showHuaDanLiuShui", "startAllThreads", "showMainWindow", "runEventLoop"})
        QVERIFY2(!r.steps.contains(QString::fromLatin1(never)), never);
    // The start window is still up when the login is declined, so it has to be freed before the
    // shutdown step.
    QCOMPARE(r.steps.mid(r.steps.size() - 2), (QStringList{QStringLiteral("freeStartWindow"), QStringLiteral("shutdown")}));
    QVERIFY(!app.HoldsStartupLock());
    app.ReleaseSingleInstance();
}

// A connection error has its own path: a warning with the exception's text, then the connection
// settings, with no showException step.
void TestStartup::connectionFailure()
{
    TestApp app;
    Recorder r;
    r.app = &app;
    r.throwAt = QStringLiteral("createConnectionModule");
    r.throwConnection = true;
    QCOMPARE(RunMainRoutine(app, r.hooks()), 1);
    QStringList expected{QStringLiteral("checkRunAsAdmin")};
    // Four names from the list, the last being the failing createConnectionModule itself, since a
    // step is recorded before it throws.
    expected << kSteps7to8.mid(0, 4) << QStringLiteral("showConnectionWarning:无法连接数据库")
             << QStringLiteral("openConnectionSettings") << QStringLiteral("shutdown");
    QCOMPARE(r.steps, expected);
    QVERIFY(!app.HoldsStartupLock());
    app.ReleaseSingleInstance();
}

void TestStartup::otherFailure_data()
{
    QTest::addColumn<QString>("at");
    QTest::newRow("splash") << QStringLiteral("showStartWindow");
    QTest::newRow("main window") << QStringLiteral("createMainWindow");
    // Must equal the recorded text including its arguments, or the step would not throw.
    QTest::newRow("database") << QStringLiteral("setupDbObjects(VelmoraRUSK,1)");
    QTest::newRow("workers") << QStringLiteral("startAllThreads");
}

void TestStartup::otherFailure()
{
    QFETCH(QString, at);
    TestApp app;
    Recorder r;
    r.app = &app;
    r.throwAt = at;
    QCOMPARE(RunMainRoutine(app, r.hooks()), 1);
    const qsizetype failed = r.steps.indexOf(at);
    // indexOf gives -1 when the step was not reached. Index 0 belongs to checkRunAsAdmin, so a
    // valid position is above 0.
    QVERIFY(failed > 0);
    // After the failing step come exactly two more, the message and the shutdown, wherever in the
    // start the failure happened.
    QCOMPARE(r.steps.mid(failed + 1),
             (QStringList{QStringLiteral("showException:failed at ") + at, QStringLiteral("shutdown")}));
    QVERIFY(!app.HoldsStartupLock());
    app.ReleaseSingleInstance();
}

void TestStartup::runAsAdminEndsStart()
{
    TestApp app;
    Recorder r;
    r.app = &app;
    StartupHooks h = r.hooks();
    // Replaces the default answer of false. The lambda holds a reference to r, so h must not be
    // used after r is gone.
    h.checkRunAsAdmin = [&r] { r.step(QStringLiteral("checkRunAsAdmin")); return true; };
    QCOMPARE(RunMainRoutine(app, h), 0);
    // The routine stops before initApplication and also skips shutdown, yet reports status 0.
    QCOMPARE(r.steps, QStringList{QStringLiteral("checkRunAsAdmin")});
    QCOMPARE(app.EditionCode(), 0);
    QVERIFY(!CheckRunAsAdmin(app));  // never on this system
    app.ReleaseSingleInstance();
}

void TestStartup::configuredRunOptions()
{
    // Spaces, commas and semicolons all separate entries. The text "x" and the numbers 99 and -1
    // are dropped, which leaves options 2, 8 and 13, or 4 + 256 + 8192 = 8452 as a bit set.
    SettingsStore::hklm().writeString(kRunOptionsKey, kRunOptionsValue, QStringLiteral(" 2, 8;x 99 -1 13"));
    TestApp app;
    AddConfiguredRunOptions(app);
    // Removed before the comparison, because a failing QCOMPARE leaves the function at once and
    // the value would remain for later tests.
    SettingsStore::hklm().deleteValue(kRunOptionsKey, kRunOptionsValue);
    QCOMPARE(app.RunOpts(), TvlApp::TvlAppRunOpts((1u << 2) | (1u << 8) | (1u << 13)));
}

void TestStartup::setupDbObjectsWithoutConnectionModule()
{
    // Precondition of the test: with a connection module present the call below would take another
    // path.
    QVERIFY(!dmConnect);
    try {
        vlAppMgr.SetupDbObjects(QStringLiteral("db1"), true);
        QFAIL("no exception");
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("TdmConnect instance does not exist."));
    }
}

// The default steps with the placeholder main window: the log receives the application's and the
// main window's opening lines, the window's closing line when the loop ends, and the application's
// closing line when the application object goes.
void TestStartup::defaultStepsWriteLog()
{
    TestApp app;
    const QString log = TTraceInfo::DefaultLogPath();
    // Checked before the removal below, so that a log outside the test's home folder is not
    // deleted.
    QVERIFY(log.startsWith(m_home->root()));
    // Starts from an absent file, since the count of four lines further down covers this run
    // alone.
    QFile::remove(log);
    PlaceholderShellServices shell;
    installShellServices(&shell);
    StartupHooks hooks = MakeDefaultStartupHooks();
    bool windowShown = false;
    // The one default step replaced here. It returns at once instead of blocking, and it samples
    // the window's visibility now because the window is destroyed before RunMainRoutine returns.
    hooks.runEventLoop = [&windowShown] {
        windowShown = shellServices().MainWindow() && shellServices().MainWindow()->isVisible();
        return 0;
    };
    QCOMPARE(RunMainRoutine(app, hooks), 0);
    // Uninstalled while shell still exists, since the installed pointer refers to a local object.
    installShellServices(nullptr);
    QVERIFY(windowShown);
    QCOMPARE(shell.MainWindow(), nullptr);  // destroyed after the loop

    auto *appTrace = qApp->findChild<TTraceInfo *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(appTrace);
    // Deleting the trace object writes the application's closing line, so this must come before
    // the log is read.
    delete appTrace;
    const QStringList lines = LoadTraceLines(log);
    QCOMPARE(lines.size(), 4);
    // The expected ends of the lines include the CR LF. The checks use endsWith, which leaves the
    // variable start of each line open.
    const QString system = QStringLiteral("系统,") + QString(13, u' ') + QStringLiteral("电话计费管理系统.\r\n");
    const QString window = QStringLiteral("窗口,") + QString(13, u' ') + QStringLiteral("电话计费管理系统.\r\n");
    const QString nobody = QString(20, u'-');
    QVERIFY(lines[0].endsWith(nobody + QStringLiteral("进入") + system));
    QVERIFY(lines[1].endsWith(nobody + QStringLiteral("进入") + window));
    QVERIFY(lines[2].endsWith(nobody + QStringLiteral("退出") + window));
    QVERIFY(lines[3].endsWith(nobody + QStringLiteral("退出") + system));
    app.ReleaseSingleInstance();
}

// The QApplication is built before the test object and destroyed after it, so the tests and the
// test home's clean-up run while it exists. The result of qExec becomes the exit status, 0 when
// all tests pass.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
