// The application object: run options from several threads, titles, show requests, the single
// instance (a second process asks the first to show itself), folders and version texts.
#include "common/testenv.h"

#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "start/vlqorvappmgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <thread>
#include <vector>

using namespace wdorn;

namespace {

// An application object of its own, so that run options start empty.
class TestApp : public TvlApp {
public:
    // A virtual call made while the base class is being constructed would not reach the override
    // below, so the id is set here, where it does.
    TestApp() { InitAppId(); }
    // Points vlApp back at the global object, so that it cannot go on referring to a test object
    // that has left its scope.
    ~TestApp() override { vlApp = &vlAppMgr; }
    QString GetStartupLockName() const override { return QStringLiteral("test-startup"); }

protected:
    void InitAppId() override { SetAppId(QStringLiteral("test-app")); }
    // The resource folder sits beneath the user data folder, and that same data folder also serves
    // as the third argument.
    void InitFolders() override
    {
        const QString data = folders::userDataFolder();
        SetFolders(data, data + QStringLiteral("/ControlResData"), data);
    }
};

} // namespace

class TestVlApp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void runOptionsRange_data();
    void runOptionsRange();
    void runOptionsFromThreads();
    void titles_data();
    void titles();
    void showWindowRequest_data();
    void showWindowRequest();
    void secondInstanceAsksFirstToShow();
    void foldersAndVersion();
    void exceptionBox();

private:
    std::unique_ptr<test::TestHome> m_home;
};

void TestVlApp::initTestCase()
{
    // Comes before everything else: foldersAndVersion expects the user data folder to lie beneath
    // the root of this home.
    m_home = std::make_unique<test::TestHome>();
    QVERIFY(m_home->isValid());
    QCOMPARE(vlApp, static_cast<TvlApp *>(&vlAppMgr));
    QCOMPARE(vlAppMgr.GetAppId(), QStringLiteral("{005C85E1-E8F1-4D07-BB94-526A1462D4FA}"));
    QCOMPARE(vlAppMgr.GetStartupLockName(), QStringLiteral("{28C7F7B3-F4D2-46A2-B096-F4E218EF2820}"));
}

void TestVlApp::runOptionsRange_data()
{
    QTest::addColumn<QList<int>>("added");
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<QList<int>>("absent");
    // Options 0 to 13 are valid. The numbers just outside, -1 and 14, must read as absent and must
    // not cause an error.
    QTest::newRow("nothing") << QList<int>{} << QList<int>{} << QList<int>{-1, 0, 8, 13, 14};
    QTest::newRow("out of range ignored") << QList<int>{-1, 14, 100} << QList<int>{} << QList<int>{-1, 0, 13, 14};
    QTest::newRow("edges") << QList<int>{0, 13} << QList<int>{0, 13} << QList<int>{1, 12, 14};
    QTest::newRow("twice") << QList<int>{8, 8} << QList<int>{8} << QList<int>{0, 3};
}

void TestVlApp::runOptionsRange()
{
    QFETCH(QList<int>, added);
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, absent);
    TestApp app;
    for (int opt : added)
        app.AddRunOpt(opt);
    for (int opt : present)
        QVERIFY2(app.HasRunOpt(opt), qPrintable(QString::number(opt)));
    for (int opt : absent)
        QVERIFY2(!app.HasRunOpt(opt), qPrintable(QString::number(opt)));
    // The count catches what the lookups cannot: a stray option outside the tested lists. Adding 8
    // twice must still count as one.
    QCOMPARE(int(app.RunOpts().count()), int(present.size()));
}

void TestVlApp::runOptionsFromThreads()
{
    TestApp app;
    // Shared by all the threads, hence atomic. They only set the flag; the check itself is left to
    // the main thread after the joins.
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    // Each thread adds its own options and keeps reading all of them; an option, once seen, must
    // stay (the set only grows) and nothing out of range may appear.
    for (int t = 0; t < 7; ++t) {
        // Thread t owns options 2t and 2t + 1, for example 6 and 7 for t = 3, so seven threads
        // cover 0 to 13. The number is captured by value because the loop variable changes while
        // the threads run.
        threads.emplace_back([&app, &wrong, t] {
            // Each thread keeps its own record of what it has seen, so the check needs no lock.
            bool seen[14] = {};
            for (int round = 0; round < 20000; ++round) {
                app.AddRunOpt(t * 2);
                app.AddRunOpt(t * 2 + 1);
                // Gives 14 to 20, all out of range, to show that refused numbers do not disturb a
                // valid option under load.
                app.AddRunOpt(14 + t);
                for (int opt = 0; opt < 14; ++opt) {
                    const bool has = app.HasRunOpt(opt);
                    if (seen[opt] && !has)
                        wrong = true;
                    seen[opt] = seen[opt] || has;
                }
                if (app.HasRunOpt(14 + t) || app.HasRunOpt(-1 - t))
                    wrong = true;
            }
        });
    }
    // The threads hold references to app and wrong, so they must have ended before either is read
    // for the last time or destroyed.
    for (std::thread &th : threads)
        th.join();
    QVERIFY(!wrong);
    QCOMPARE(int(app.RunOpts().count()), 14);
}

void TestVlApp::titles_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0 << QString() << QString();
    // Codes 3 and 2047 give an empty title even though a text is stored for them. Code 2 falls
    // back to a built-in title, while code 4 has none and stays empty.
    QTest::newRow("3 (not a key)") << 3 << QStringLiteral("x") << QString();
    QTest::newRow("2047") << 2047 << QStringLiteral("x") << QString();
    QTest::newRow("2 default") << 2 << QString() << QStringLiteral("电话计费管理系统");
    QTest::newRow("2 stored") << 2 << QStringLiteral("酒店话费系统") << QStringLiteral("酒店话费系统");
    QTest::newRow("1024 stored") << 1024 << QStringLiteral("Edition 1024") << QStringLiteral("Edition 1024");
    QTest::newRow("4 unset") << 4 << QString() << QString();
}

void TestVlApp::titles()
{
    QFETCH(int, code);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    SettingsStore &hklm = SettingsStore::hklm();
    const QString key = QStringLiteral("SoftWare\\VelmoraSoft\\Wdorn");
    // Clears what an earlier row may have left. A failed comparison returns before the delete at
    // the end, so that one alone would not be enough.
    hklm.deleteKey(key);
    if (!stored.isEmpty())
        hklm.writeString(key, TvlApp::TitleValueName(code), stored);
    TestApp app;
    app.SetEditionCode(code);
    QCOMPARE(app.GetTitle(), expected);
    hklm.deleteKey(key);
}

void TestVlApp::showWindowRequest_data()
{
    QTest::addColumn<int>("wParam");
    QTest::addColumn<qint64>("lParam");
    QTest::addColumn<bool>("acts");
    // Only wParam 1 together with lParam 0 calls the handler; any other row must return false and
    // leave the count at 0.
    QTest::newRow("show") << 1 << qint64(0) << true;
    QTest::newRow("hide") << 0 << qint64(0) << false;
    QTest::newRow("lParam set") << 1 << qint64(3) << false;
}

void TestVlApp::showWindowRequest()
{
    QFETCH(int, wParam);
    QFETCH(qint64, lParam);
    QFETCH(bool, acts);
    TestApp app;
    int shows = 0;
    app.SetShowWindowHandler([&shows] { ++shows; });
    QCOMPARE(app.HandleShowWindow(wParam, lParam), acts);
    QCOMPARE(shows, acts ? 1 : 0);
}

void TestVlApp::secondInstanceAsksFirstToShow()
{
    int shows = 0;
    // The handler refers to a local counter but is stored in the global object, so it has to be
    // removed before this function returns.
    vlAppMgr.SetShowWindowHandler([&shows] { ++shows; });
    QVERIFY(!vlAppMgr.CheckSingleInstance(QStringLiteral("TfrmDornMain")));  // the first instance

    // Runs this same program as a second process and returns its exit code: 3 or 4 from
    // secondInstanceMain, -1 if it did not start, -2 if it crashed.
    auto runSecond = [](bool sameProgramOnly) {
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args{QStringLiteral("--second-instance")};
        // Turns into the second argument of CheckSingleInstance in the other process.
        if (sameProgramOnly)
            args << QStringLiteral("same");
        second.start(QCoreApplication::applicationFilePath(), args);
        if (!second.waitForStarted(10000))
            return -1;
        // The first instance answers while the second runs, so keep the event loop going.
        QElapsedTimer timer;
        timer.start();
        // Alternates short waits of 20 ms with event processing, and gives up after 20 seconds so
        // that a hanging process cannot block the test run.
        while (second.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            second.waitForFinished(20);
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    };

    QCOMPARE(runSecond(false), 3);  // found the first and ended
    // The request arrives through the event loop and may be handled only after the second process
    // has ended, so the count is polled.
    QTRY_COMPARE_WITH_TIMEOUT(shows, 1, 5000);
    QCOMPARE(runSecond(true), 3);   // same program file
    QTRY_COMPARE_WITH_TIMEOUT(shows, 2, 5000);

    // Without this the next process would still find the first one and end with 3 instead of 4.
    vlAppMgr.ReleaseSingleInstance();
    QCOMPARE(runSecond(false), 4);  // nobody runs: the second becomes the first
    QCOMPARE(shows, 2);
    vlAppMgr.SetShowWindowHandler({});
}

void TestVlApp::foldersAndVersion()
{
    const QString data = vlAppMgr.GetUserDataFolder();
    QVERIFY(data.endsWith(QStringLiteral("/VlQORVMgr")));
    QVERIFY(data.startsWith(m_home->root()));
    QVERIFY(QDir(data).exists());
    QCOMPARE(vlAppMgr.GetControlResFolder(), data + QStringLiteral("/ControlResData"));
    QVERIFY(QDir(vlAppMgr.GetControlResFolder()).exists());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(vlAppMgr.GetFileVersion()).hasMatch());
    QVERIFY(vlAppMgr.GetFileVersion().startsWith(vlAppMgr.GetShortVersion() + QLatin1Char('.')));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(vlAppMgr.GetExeCreationTime()).hasMatch());
    QVERIFY(!vlAppMgr.NeedsRunAsAdmin());
    QVERIFY(!vlAppMgr.OfferRunAsAdmin());
    QVERIFY(!RunSysAdmin());
}

void TestVlApp::exceptionBox()
{
    // Must exist before the exception is shown, since the checks below read the box it recorded.
    test::RecordingMessageBoxes boxes;
    vlAppMgr.ShowAppException(std::runtime_error("磁盘已满"));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().caption, QStringLiteral("Prompt"));
    QCOMPARE(boxes.last().text, QStringLiteral("磁盘已满"));
    QCOMPARE(boxes.last().icon, MessageBoxes::Warning);
}

// The second process of secondInstanceAsksFirstToShow: exit code 3 when another instance runs
// (it has been asked to show itself), 4 when this one is the first.
static int secondInstanceMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Sends the standard paths to Qt's test locations, and has to come before the instance check
    // so that nothing looks up the normal folders first.
    QStandardPaths::setTestModeEnabled(true);
    const bool same = argc > 2 && qstrcmp(argv[2], "same") == 0;
    const bool another = vlAppMgr.CheckSingleInstance(QStringLiteral("TfrmDornMain"), same);
    // Gives up the role of first instance if this process took it, before the exit code is
    // returned.
    vlAppMgr.ReleaseSingleInstance();
    return another ? 3 : 4;
}

int main(int argc, char **argv)
{
    // Checked before any test starts. Otherwise the second process would run the whole suite and
    // start further processes itself.
    if (argc > 1 && qstrcmp(argv[1], "--second-instance") == 0)
        return secondInstanceMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestVlApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vlapp.moc"
