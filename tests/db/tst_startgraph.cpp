// The start-window picture setting: per program file name, HasFile, Clear and the dialog's set-up.
#include "common/testenv.h"

#include "db/startgraph.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

using namespace wdorn;

// Checks that the start picture is remembered by the program's file name without its folder. A
// picture name is stored through one object and read through others, because an object keeps the
// name it read while the setting behind it can change. Each test uses its own program name or
// clears the setting at its end, so they do not disturb one another.
class TestStartGraph : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sharedByProgramFileName();
    void hasFileAndClear();
    void dialogSetUp();

private:
    // Kept for the whole run, because m_picture names a file inside it.
    std::unique_ptr<test::TestHome> m_home;
    QString m_picture;
};

void TestStartGraph::initTestCase()
{
    m_home = std::make_unique<test::TestHome>();
    // The bytes are no real image; these checks need only a file that exists.
    m_picture = m_home->writeFile(QStringLiteral("pictures/vendor.jpg"), QByteArray("jpeg"));
}

void TestStartGraph::sharedByProgramFileName()
{
    TvlStartGraph a(QStringLiteral("/opt/one/wdorn"));
    QCOMPARE(a.KeyPath(), QStringLiteral("SoftWare\\VelmoraSoft\\StartGraph\\wdorn"));
    QCOMPARE(a.FileName(), QString());
    a.StoreFileName(m_picture);
    // Reads the settings store directly, to show the name reached it and not just the object.
    QCOMPARE(SettingsStore::hklm().readString(a.KeyPath(), QStringLiteral("FileName")), m_picture);

    QCOMPARE(TvlStartGraph(QStringLiteral("/srv/two/wdorn")).FileName(), m_picture);   // same name
    QCOMPARE(TvlStartGraph(QStringLiteral("/opt/one/wdorn2")).FileName(), QString());  // other name
    a.Clear();
}

void TestStartGraph::hasFileAndClear()
{
    const QString program = QStringLiteral("/opt/one/prog");
    TvlStartGraph a(program);
    QVERIFY(!a.HasFile());
    a.StoreFileName(m_picture);
    QVERIFY(a.HasFile());
    // The second object has only the stored setting to go by.
    QVERIFY(TvlStartGraph(program).HasFile());

    a.Clear();
    QVERIFY(a.HasFile());                        // the object keeps the name it read
    QCOMPARE(a.ReadFileName(), QString());
    QVERIFY(!TvlStartGraph(program).HasFile());  // a new object reads nothing

    // A picture deleted after it was chosen: the standard start window.
    const QString gone = m_home->writeFile(QStringLiteral("pictures/gone.bmp"), QByteArray("bmp"));
    a.StoreFileName(gone);
    QVERIFY(QFile::remove(gone));
    // The setting still names the file, so HasFile must look at the disk as well.
    QVERIFY(!TvlStartGraph(program).HasFile());
    a.Clear();
}

void TestStartGraph::dialogSetUp()
{
    QCOMPARE(TvlStartGraph::DialogTitle(), QStringLiteral("指定启动界面图形文件"));
    const QStringList filters = TvlStartGraph::DialogFilters();
    QCOMPARE(filters.size(), 6);
    QVERIFY(filters[0].startsWith(QStringLiteral("Graghic file(*.jpg,*.jpeg,*.bmp,*.wmf,*.emf)")));
    QVERIFY(filters[3].startsWith(QStringLiteral("bmp File(*.bmp)")));

    TvlStartGraph a(QStringLiteral("/opt/one/dialog"));
    QVERIFY(!a.InitialFolder().isEmpty());  // pictures folder or home
    a.StoreFileName(m_picture);
    // Once a picture is stored, the dialog starts in that picture's folder.
    QCOMPARE(a.InitialFolder(), m_home->path(QStringLiteral("pictures")));
    a.Clear();
}

QTEST_GUILESS_MAIN(TestStartGraph)
#include "tst_startgraph.moc"
