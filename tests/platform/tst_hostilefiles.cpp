// Hostile settings files, record-format imports and INI files are refused with a clear error (or
// their bad lines skipped) instead of crashing, growing without bound or parsing for minutes; date
// parts outside years 1..9999 give an empty date; files the program creates are its owner's only.
#include "common/testenv.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/settingsstore.h"
#include "platform/vldatetime.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace wdorn;

class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void settingsText_data();
    void settingsText();
    void oversizedFilesRefused();
    void dateRange_data();
    void dateRange();
    void newFilesOwnerOnly();

private:
    test::TestHome m_home;
};

void TestHostileFiles::settingsText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");      // the file loads (bad lines skipped)
    QTest::addColumn<QString>("valueKey");   // a key whose value "v" must read "ok"

    QByteArray deep = "[" + QByteArray("a\\").repeated(100000) + "a]\nx=str:1\n[top]\nv=str:ok\n";
    QTest::newRow("key nested 100,000 deep") << deep << true << QStringLiteral("top");
    QByteArray justDeepEnough = "[" + QByteArray("k\\").repeated(SettingsStore::kMaxKeyDepth - 1) + "k]\nv=str:ok\n";
    QTest::newRow("key at the depth limit")
        << justDeepEnough << true << QString(QStringLiteral("k\\").repeated(SettingsStore::kMaxKeyDepth - 1) + u'k');
    QByteArray many = "[wide]\nv=str:ok\n";
    for (int i = 0; i < 100000; ++i)
        many += "n" + QByteArray::number(i) + "=int:" + QByteArray::number(i) + "\n";
    QTest::newRow("100,000 values in one key") << many << true << QStringLiteral("wide");
    QByteArray keys = "[top]\nv=str:ok\n";
    for (int i = 0; i < 50000; ++i)
        keys += "[top\\k" + QByteArray::number(i) + "]\nx=int:1\n";
    QTest::newRow("50,000 subkeys of one key") << keys << true << QStringLiteral("top");
}

// Loading, reading and saving stay linear; a nesting beyond the limit is a skipped line.
void TestHostileFiles::settingsText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    QFETCH(QString, valueKey);
    const QString path = m_home.writeFile(QStringLiteral("hostile.ini"), text);
    SettingsStore store(path);
    QCOMPARE(store.readString(valueKey, QStringLiteral("v"), QString()), readable ? QStringLiteral("ok") : QString());
    store.writeString(QStringLiteral("after"), QStringLiteral("w"), QStringLiteral("1"));
    // The save is not much larger than what was read (no quadratic growth of nested key lines).
    QVERIFY2(QFileInfo(path).size() < 2 * text.size() + 4096, qPrintable(QString::number(QFileInfo(path).size())));
    SettingsStore again(path);
    QCOMPARE(again.readString(QStringLiteral("after"), QStringLiteral("w"), QString()), QStringLiteral("1"));
    // The same text as a record-format import: taken as far as it is sound, or refused.
    SettingsStore scratch(m_home.path(QStringLiteral("scratch.ini")));
    try {
        scratch.importKey(QStringLiteral("imported"), text);
    } catch (const SettingsError &e) {
        QVERIFY(e.message().contains(QLatin1String("nested deeper than")));
    }
    // A key path deeper than the limit is refused by the writers too.
    QVERIFY_THROWS_EXCEPTION(SettingsError,
                             store.writeString(QStringLiteral("a\\").repeated(SettingsStore::kMaxKeyDepth + 1),
                                               QStringLiteral("v"), QStringLiteral("x")));
}

void TestHostileFiles::oversizedFilesRefused()
{
    const QByteArray big(int(SettingsStore::kMaxFileBytes + 1), ';');
    const QString settings = m_home.writeFile(QStringLiteral("big.ini"), big);
    SettingsStore store(settings);
    try {
        store.readString(QStringLiteral("k"), QStringLiteral("v"), QString());
        QFAIL("an oversized settings file was read");
    } catch (const SettingsError &e) {
        QVERIFY2(e.message().contains(settings) && e.message().contains(QLatin1String("refused")), qPrintable(e.message()));
    }
    QVERIFY_THROWS_EXCEPTION(SettingsError, store.importKey(QStringLiteral("x"), big));

    const QString iniPath = m_home.writeFile(QStringLiteral("big-profile.ini"), "[s]\nk=1\n" + QByteArray(int(IniFile::kMaxFileBytes), ';'));
    IniFile ini(iniPath);
    QCOMPARE(ini.readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("def")), QStringLiteral("def"));
    QVERIFY(!ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2")));
    QCOMPARE(QFileInfo(iniPath).size(), qint64(8 + IniFile::kMaxFileBytes));  // left as it was
}

void TestHostileFiles::dateRange_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<bool>("valid");
    QTest::newRow("9-digit year") << 123456789 << false;
    QTest::newRow("negative year") << -5 << false;
    QTest::newRow("year 10000") << 10000 << false;
    QTest::newRow("year 1") << 1 << true;
    QTest::newRow("year 9999") << 9999 << true;
}

void TestHostileFiles::dateRange()
{
    QFETCH(int, year);
    QFETCH(bool, valid);
    QCOMPARE(!VlDateTime::fromDate(year, 12, 31).isEmpty(), valid);
    QCOMPARE(!VlDateTime::fromDateTime(QDate(year, 12, 31), QTime(23, 59, 59)).isEmpty(), valid);
}

void TestHostileFiles::newFilesOwnerOnly()
{
    const mode_t previous = ::umask(022);
    folders::RestrictNewFilesToOwner();
    SettingsStore store(m_home.path(QStringLiteral("registry/owner.ini")));
    store.writeString(QStringLiteral("k"), QStringLiteral("v"), QStringLiteral("1"));
    IniFile ini(m_home.path(QStringLiteral("owner-profile.ini")));
    QVERIFY(ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("1")));
    for (const QString &path : {store.filePath(), ini.path()}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
    ::umask(previous);
}

QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
