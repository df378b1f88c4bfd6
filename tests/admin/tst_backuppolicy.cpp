// The scheduled backup: due times in 64-bit milliseconds (no overflow at 25 days and more), the
// settings' normal form, and the service firing at its due time under a fake clock, asking on the
// main thread and writing a real backup.
#include "admin/backupmgr.h"
#include "admin/backuppolicy.h"
#include "common/recordingshell.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <atomic>

using namespace wdorn;
using namespace wdorn::test;

namespace {

VlDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return VlDateTime::fromDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

} // namespace

class tst_BackupPolicy : public QObject {
    Q_OBJECT
private slots:
    // Each row's base is 18:30 on 1 May 2024, the time of day that dueTimes passes as the start
    // time.
    void dueTimes_data();
    void dueTimes();
    void normalForm();
    void storedFolderNeverCreated_data();
    void storedFolderNeverCreated();
    void firesAtDueTime();
    void vanishedFolderNotRecreated();
};

void tst_BackupPolicy::dueTimes_data()
{
    QTest::addColumn<VlDateTime>("now");
    QTest::addColumn<int>("days");
    QTest::addColumn<VlDateTime>("first");
    QTest::addColumn<VlDateTime>("second");
    const VlDateTime base = at(2024, 5, 1, 18, 30);
    QTest::newRow("before, today") << at(2024, 5, 1, 18, 29, 59) << 1 << base << at(2024, 5, 2, 18, 30);
    // A start time equal to now counts as already past, so the first backup falls on the next day.
    QTest::newRow("at the moment, tomorrow") << base << 1 << at(2024, 5, 2, 18, 30) << at(2024, 5, 3, 18, 30);
    // 25 days are 2,160,000,000 ms, just over the signed 32-bit limit of 2,147,483,647; 24 days
    // would still fit.
    QTest::newRow("25 days") << at(2024, 5, 1, 8, 0) << 25 << base << at(2024, 5, 26, 18, 30);
    // From 1 May, 30 days reach 31 May, 60 reach 30 June, 91 reach 31 July, and 100 reach 9
    // August.
    QTest::newRow("100 days") << at(2024, 5, 1, 8, 0) << 100 << base << at(2024, 8, 9, 18, 30);
}

void tst_BackupPolicy::dueTimes()
{
    QFETCH(VlDateTime, now);
    QFETCH(int, days);
    QFETCH(VlDateTime, first);
    QFETCH(VlDateTime, second);
    const VlDateTime due = FirstBackupDue(now, VlDateTime::fromTime(18, 30, 0));
    QCOMPARE(due, first);
    // The last argument is the current time. With now equal to the due time, the next one lies
    // exactly the given number of days later.
    QCOMPARE(NextBackupDue(due, days, due), second);
    // A late tick is dropped: the next due time lies after now.
    QVERIFY(NextBackupDue(due, days, second.addSecs(1)).msecs() > second.addSecs(1).msecs());
}

// A stored backup directory that does not exist is read as the program's own folder, with a
// notice, and is never created (it may lie on a disk that is not mounted).
void tst_BackupPolicy::storedFolderNeverCreated_data()
{
    QTest::addColumn<QString>("stored");  // relative to the test home; "" stays empty
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("notice");
    // The test creates only "media" in its home, so here the nearest existing parent is two levels
    // above the stored folder.
    QTest::newRow("missing under an existing folder") << QStringLiteral("media/usb/backups") << false << false << true;
    QTest::newRow("missing, parent missing") << QStringLiteral("mnt/gone/a/b") << false << false << true;
    QTest::newRow("existing") << QStringLiteral("kept") << true << true << false;
    QTest::newRow("empty") << QString() << false << false << false;
    // Kept is true although the test does not create the folder: the stored path equals the
    // fallback, so reading it changes nothing and gives no notice.
    QTest::newRow("the fallback itself") << QStringLiteral("BackUp") << false << true << false;
}

void tst_BackupPolicy::storedFolderNeverCreated()
{
    QFETCH(QString, stored);
    QFETCH(bool, exists);
    QFETCH(bool, kept);
    QFETCH(bool, notice);
    TestHome home;
    QDir().mkpath(home.path(QStringLiteral("media")));
    // "BackUp" is a marker for the folder under the program path; other names lie under the test
    // home.
    const QString dir = stored.isEmpty() ? QString()
        : stored == QLatin1String("BackUp") ? folders::programPath(QStringLiteral("BackUp"))
                                            : home.path(stored);
    if (exists)
        QDir().mkpath(dir);
    SettingsStore::hklm().writeString(TvlBackupOpt::RegistryKey(), QStringLiteral("m_BackDir"), dir);
    TvlBackupOpt o;
    o.LoadFromRegistry();
    QCOMPARE(o.m_BackDir == dir, kept);
    if (!kept)
        QCOMPARE(o.m_BackDir, folders::programPath(QStringLiteral("BackUp")));
    // Whichever path results must be a real folder, so the fallback has to exist after loading
    // even where the stored folder does not.
    QVERIFY(QFileInfo(o.m_BackDir).isDir());
    if (!dir.isEmpty() && !kept)
        QVERIFY2(!QFileInfo::exists(dir), qPrintable(dir));
    QCOMPARE(!o.FallbackNotice().isEmpty(), notice);
    // The notice has to name the stored path, in native separators, and MissingBackDir keeps it as
    // it was stored.
    if (notice) {
        QCOMPARE(o.MissingBackDir, dir);
        QVERIFY(o.FallbackNotice().contains(QDir::toNativeSeparators(dir)));
    }
}

void tst_BackupPolicy::normalForm()
{
    TestHome home;
    TvlBackupOpt o;
    // Three values that Normalize must change: zero days becomes 1, the question is switched off
    // because automatic backup is off, and the folder gives way to the fallback.
    o.Days = 0;
    o.BAutoBackUp = false;
    o.BPopupDialog = true;
    // No folder can be made under /proc, not even by root, so this path stays missing whoever runs
    // the test.
    o.m_BackDir = QStringLiteral("/proc/no-such-folder");
    o.Normalize();
    QCOMPARE(o.Days, 1);
    QVERIFY(!o.BPopupDialog);
    QCOMPARE(o.m_BackDir, folders::programPath(QStringLiteral("BackUp")));
    QVERIFY(QFileInfo(o.m_BackDir).isDir());
    // From here the values are already in normal form, so saving and loading must give them back
    // unchanged.
    o.BAutoBackUp = true;
    o.BPopupDialog = true;
    o.Days = 30;
    o.StartDateTime = VlDateTime::fromTime(7, 15, 0);
    o.SaveToRegistry();
    TvlBackupOpt back;
    back.LoadFromRegistry();
    QVERIFY(back.SameAs(o));
}

void tst_BackupPolicy::firesAtDueTime()
{
    WDORN_OPEN_TEST_DB(tdb, QStringLiteral("sqlite"));
    dmConnect->RebuildAllTables(tdb.databaseName());
    SqlFunc->ExecSql(QStringLiteral("insert into pthd (PhoneNum) values ('8001')"));
    TvlBackupOpt o;
    o.BAutoBackUp = true;
    o.BPopupDialog = true;
    o.StartDateTime = VlDateTime::fromTime(18, 30, 0);
    o.m_BackDir = tdb.home()->path(QStringLiteral("scheduled"));
    QDir().mkpath(o.m_BackDir);
    o.Days = 30;
    // The policy is handed nothing but a clock, so the options have to be saved before Start.
    o.SaveToRegistry();

    // Atomic, so the clock can be moved here while the policy reads it from another thread.
    std::atomic<qint64> now{at(2024, 5, 1, 18, 29, 0).msecs()};
    RecordingMessageBoxes boxes;
    // Queued before the clock moves, so that the answer is ready when the question comes.
    boxes.queueAnswer(MessageBoxes::Yes);
    TvlBackUpPolicy policy([&now] { return VlDateTime::fromMSecs(now.load()); });
    QSignalSpy ticks(&policy, &TvlBackUpPolicy::ticked);
    policy.Start();
    QVERIFY(policy.IsRunning());
    QCOMPARE(policy.NextDue(), at(2024, 5, 1, 18, 30));
    // The fake clock stands a minute before the due time; real time passing must not cause a tick.
    QTest::qWait(100);
    QCOMPARE(ticks.count(), 0);

    now = at(2024, 5, 1, 18, 30).msecs();
    // Moving the fake clock alone wakes nobody, so the policy is told to look at it again.
    policy.Wake();
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 1, 20000);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().text, QStringLiteral("这是由备份策略启动的定时备份提醒，是否进行数据备份？"));
    // The tick does not mean the backup has ended; the folder is looked at after the running count
    // is back to zero.
    QTRY_COMPARE_WITH_TIMEOUT(GetRunningBackupCount(), 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(QDir(o.m_BackDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1, 20000);
    // 1 May plus 30 days at the same time of day.
    QCOMPARE(policy.NextDue(), at(2024, 5, 31, 18, 30));
    policy.Stop();
    QVERIFY(!policy.IsRunning());
}

// The backup directory goes away (a disk taken off) after the service started: the scheduled
// backup neither recreates it nor fails, it writes to the fallback and says so.
void tst_BackupPolicy::vanishedFolderNotRecreated()
{
    WDORN_OPEN_TEST_DB(tdb, QStringLiteral("sqlite"));
    dmConnect->RebuildAllTables(tdb.databaseName());
    RecordingShell shell;
    TvlBackupOpt o;
    o.BAutoBackUp = true;
    // Without the question the backup starts by itself, so no answer is queued.
    o.BPopupDialog = false;
    o.StartDateTime = VlDateTime::fromTime(18, 30, 0);
    o.m_BackDir = tdb.home()->path(QStringLiteral("usb/backups"));
    QDir().mkpath(o.m_BackDir);
    o.SaveToRegistry();

    std::atomic<qint64> now{at(2024, 5, 1, 18, 29, 0).msecs()};
    TvlBackUpPolicy policy([&now] { return VlDateTime::fromMSecs(now.load()); });
    QSignalSpy ticks(&policy, &TvlBackUpPolicy::ticked);
    policy.Start();
    // Removes the parent as well, after Start has run with the folder in place, so only the check
    // at the due time can notice the loss.
    QVERIFY(QDir(tdb.home()->path(QStringLiteral("usb"))).removeRecursively());

    now = at(2024, 5, 1, 18, 30).msecs();
    policy.Wake();
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(GetRunningBackupCount(), 0, 20000);
    policy.Stop();
    QVERIFY(!QFileInfo::exists(o.m_BackDir));
    // Exactly one backup folder in the fallback shows that the backup was redirected, not skipped.
    QCOMPARE(QDir(TvlBackupOpt::FallbackBackDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    bool told = false;
    // The path may stand in any of the recorded texts, so all of them are searched.
    for (const QString &t : shell.texts())
        told = told || t.contains(QDir::toNativeSeparators(o.m_BackDir));
    QVERIFY2(told, qPrintable(shell.texts().join(QLatin1Char('|'))));
}

QTEST_MAIN(tst_BackupPolicy)
#include "tst_backuppolicy.moc"
