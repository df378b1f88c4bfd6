/*
 * Checks where the folders functions place the program, user data and user config folders, and how
 * a file is found whatever the case of its name. Expected paths are built from the root of a
 * temporary home that init() makes anew for each test. One test sets WDORN_HOME and another clears
 * it, which moves the program folder between the given path and Qt's standard data location.
 */
#include "common/testenv.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using namespace wdorn;

class TestFolders : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TestHome> home;

private slots:
    void init() { home = std::make_unique<test::TestHome>(); }
    void cleanup() { home.reset(); }

    void programFolderFromEnvironment()
    {
        const QString expected = home->root() + QStringLiteral("/program");
        // Removed first so that the isDir() check below proves programFolder() made the folder,
        // not an earlier step.
        QDir(expected).removeRecursively();
        QCOMPARE(folders::programFolder(), expected);
        QVERIFY(QFileInfo(expected).isDir());  // made on first use
        QCOMPARE(folders::programPath(QStringLiteral("data\\hdgeshi")), expected + QStringLiteral("/data/hdgeshi"));
        // A leading separator is dropped, so the result stays below the program folder instead of
        // becoming an absolute path.
        QCOMPARE(folders::programPath(QStringLiteral("\\registry/HKLM.ini")), expected + QStringLiteral("/registry/HKLM.ini"));
        QCOMPARE(folders::programPath(QString()), expected);

        // The trailing slash must not show up in the result, and the new value must count although
        // programFolder() has already answered in this process.
        qputenv("WDORN_HOME", QFile::encodeName(home->root() + QStringLiteral("/other/")));
        QCOMPARE(folders::programFolder(), home->root() + QStringLiteral("/other"));
    }

    void programFolderDefault()
    {
        qunsetenv("WDORN_HOME");
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                 + QStringLiteral("/wdorn");
        QVERIFY(expected.startsWith(home->root()));  // test mode, inside the temporary home
        QCOMPARE(folders::programFolder(), expected);
        QVERIFY(QFileInfo(expected).isDir());
    }

    void userFolders()
    {
        const QString data = folders::userDataFolder();
        QVERIFY(data.startsWith(home->root()));
        QVERIFY(data.endsWith(QStringLiteral("/VlQORVMgr")));
        QVERIFY(QFileInfo(data + QStringLiteral("/ControlResData")).isDir());
        const QString config = folders::userConfigFolder();
        QVERIFY(config.startsWith(home->root()));
        QVERIFY(config.endsWith(QStringLiteral("/wdorn")));
        QVERIFY(QFileInfo(config).isDir());
        QCOMPARE(folders::programBaseName(), QStringLiteral("platform_tst_folders"));
        QVERIFY(QFileInfo(folders::programFilePath()).isFile());
    }

    void findFileNoCase()
    {
        const QString dir = folders::programPath(QStringLiteral("ScriptData"));
        home->writeFile(QStringLiteral("ScriptData/YinYeTingHD.sql"), "x");
        home->writeFile(QStringLiteral("ScriptData/HDChaXun.sql"), "y");
        // The result carries the spelling on disk, not the one asked for, so it can be opened on a
        // case-sensitive file system.
        QCOMPARE(folders::findFileNoCase(dir, QStringLiteral("yinyetinghd.SQL")), dir + QStringLiteral("/YinYeTingHD.sql"));
        QCOMPARE(folders::findFileNoCase(dir, QStringLiteral("HDChaXun.sql")), dir + QStringLiteral("/HDChaXun.sql"));
        QCOMPARE(folders::findFileNoCase(dir, QStringLiteral("hdChaXun.sql")), dir + QStringLiteral("/HDChaXun.sql"));
        QVERIFY(folders::findFileNoCase(dir, QStringLiteral("missing.sql")).isEmpty());
        // An empty name must not match the folder itself.
        QVERIFY(folders::findFileNoCase(dir, QString()).isEmpty());
        QVERIFY(folders::findFileNoCase(dir + QStringLiteral("/nope"), QStringLiteral("x")).isEmpty());
        QDir().mkpath(dir + QStringLiteral("/Sub"));
        QVERIFY(folders::findFileNoCase(dir, QStringLiteral("sub")).isEmpty());  // files only
    }
};

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
