// A restore in the direct-dial edition on both dialects, with the simulated box delivering the
// lines of its call file: a backup taken after some calls were stored, more calls stored, then the
// backup restored and the program started twice. Whatever the backup holds of the box's memory of
// handled lines (its file, no file as in a backup of an earlier version, an empty file), no call is
// stored twice; the lines the restored calls lack come again once when the memory came with the
// backup, and the memory of the database replaced is kept when it did not.
#include "admin/backupmgr.h"
#include "admin/restoremgr.h"
#include "admin/tablefile.h"
#include "billing/billingtestenv.h"
#include "billing/huadan.h"
#include "common/testdb.h"
#include "db/connectionprovider.h"
#include "db/dbaccount.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "hotel/quonthread.h"
#include "platform/boxaccess.h"
#include "platform/folders.h"
#include "platform/settingsstore.h"
#include "ui/programcomposition.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

using namespace wdorn;

namespace {

const QString kSimBoxKey = QStringLiteral("SoftWare\\VelmoraSoft\\SimBox");

// Every stored call as "number start", from every call table.
QStringList storedCalls()
{
    QStringList calls;
    for (int kind = 0; kind < 8; ++kind) {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select callNum, startDateTime from %1").arg(CallTableName(kind)));
        while (q.next())
            calls << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    }
    calls.sort();
    return calls;
}

int storedTwice()
{
    const QStringList calls = storedCalls();
    return int(calls.size() - QSet<QString>(calls.begin(), calls.end()).size());
}

// Line i of the call file: a call from extension 8001 (chassis 1, card 2, line 3).
QString callLine(int i)
{
    return QStringLiteral("1,2,3,0213000%1,2026-12-14 09:%2:00,65").arg(i, 4, 10, QLatin1Char('0')).arg(i, 2, 10, QLatin1Char('0'));
}

void writeCallFile(const QString &path, int lines)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int i = 0; i < lines; ++i)
        f.write((callLine(i) + QLatin1Char('\n')).toUtf8());
}

// The box thread as the program starts it; back when the box has handed over every line it took.
void runProgramOnce(int stored)
{
    SetBoxAccess(nullptr);
    InstallSettingsSimBox();
    StartQuonThreads();
    QVERIFY2(test::waitFor([stored] { return storedCalls().size() >= stored; }),
             qPrintable(QStringLiteral("%1 calls stored, not %2").arg(storedCalls().size()).arg(stored)));
    QVERIFY(test::waitFor([] {
        auto *box = dynamic_cast<TvlSimBox *>(BoxAccess());
        return box && box->PendingRecords(1, 2) == 0;
    }));
    QTest::qWait(150);
    StopQuonThreads();
}

// The direct-dial set-up on db: the tariff, one chassis of two cards, and the call file named (its
// path).
QString setUpDirectDial(const test::TestDatabase &db)
{
    if (db.isPostgres())
        CurrentDbAccount.DataBaseName = db.databaseName();
    dmConnect->RebuildAllTables(db.databaseName());
    billingtest::loadFixture(QStringLiteral("tariff.sql"), *SqlFunc);
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set yytPrintStyle = 0"));
    const QString callFile = folders::programPath(QStringLiteral("simcalls.txt"));
    SettingsStore::hklm().writeString(kSimBoxKey, QStringLiteral("Chassis"), QStringLiteral("1:2"));
    SettingsStore::hklm().writeString(kSimBoxKey, QStringLiteral("CallFile"), callFile);
    return callFile;
}

// 数据恢复 of the folder, its questions answered as an operator does.
int restoreFrom(const QString &folder)
{
    test::RecordingMessageBoxes boxes;
    if (db::ConnectionProvider::isNetworkEdition()) {
        boxes.queueAnswer(MessageBoxes::Ok);
        boxes.queueAnswer(MessageBoxes::Yes);
    }
    boxes.queueAnswer(MessageBoxes::Yes);
    TvlRestoreMgr mgr;
    return mgr.RestoreFromFolder(folder);
}

} // namespace

class tst_RestoreBoxCalls : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        StopQuonThreads();
        SetBoxAccess(nullptr);
        SettingsStore::hklm().deleteValue(kSimBoxKey, QStringLiteral("CallFile"));
        SettingsStore::hklm().deleteValue(kSimBoxKey, QStringLiteral("Chassis"));
    }
    void callsOnceAfterRestore_data();
    void callsOnceAfterRestore();
    void callsAtOnceAfterRestoreWithoutRestart_data();
    void callsAtOnceAfterRestoreWithoutRestart();

private:
    ProgramComposition m_program;  // the program as it starts: services, workers
};

void tst_RestoreBoxCalls::callsOnceAfterRestore_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("memory");  // the backup's BoxCallHandled file: kept, removed, emptied
    QTest::addColumn<int>("restored");    // calls stored after the restore and two starts
    for (const QString &d : test::testDialects()) {
        QTest::newRow(qPrintable(d + QStringLiteral(" memory in the backup"))) << d << QStringLiteral("kept") << 5;
        QTest::newRow(qPrintable(d + QStringLiteral(" older backup"))) << d << QStringLiteral("removed") << 3;
        QTest::newRow(qPrintable(d + QStringLiteral(" empty memory file"))) << d << QStringLiteral("emptied") << 3;
    }
}

void tst_RestoreBoxCalls::callsOnceAfterRestore()
{
    QFETCH(QString, dialect);
    QFETCH(QString, memory);
    QFETCH(int, restored);
    WDORN_OPEN_TEST_DB(db, dialect);
    const QString callFile = setUpDirectDial(db);

    // Three calls stored, the backup, two more calls stored.
    writeCallFile(callFile, 3);
    runProgramOnce(3);
    const QString folder = RunBackup(db.home()->path(QStringLiteral("backups")));
    QVERIFY(!folder.isEmpty());
    const QString memoryFile = folders::findFileNoCase(folder, QStringLiteral("dbo.BoxCallHandled"));
    QVERIFY(!memoryFile.isEmpty());
    if (memory == QLatin1String("removed")) {
        QVERIFY(QFile::remove(memoryFile));
    } else if (memory == QLatin1String("emptied")) {
        // What a backup of a memory with no line yet looks like.
        QList<TableFileField> fields;
        {
            TableFileReader r(memoryFile);
            QCOMPARE(r.rowCount(), quint64(3));
            fields = r.fields();
        }
        TableFileWriter w(memoryFile, QStringLiteral("BoxCallHandled"), fields);
        w.finish();
    }
    writeCallFile(callFile, 5);
    runProgramOnce(5);
    QCOMPARE(storedCalls().size(), 5);

    // 数据恢复 with the workers stopped, then two program starts.
    QCOMPARE(restoreFrom(folder), 1);
    QCOMPARE(storedCalls().size(), 3);
    runProgramOnce(restored);
    runProgramOnce(restored);
    QCOMPARE(storedCalls().size(), restored);
    QCOMPARE(storedTwice(), 0);
    // Every line of the call file is handled once, whatever came again.
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BoxCallHandled")), 5);
}

void tst_RestoreBoxCalls::callsAtOnceAfterRestoreWithoutRestart_data()
{
    QTest::addColumn<QString>("dialect");
    for (const QString &d : test::testDialects())
        QTest::newRow(qPrintable(d)) << d;
}

// One program run: the restore rolls back lines handed over by an earlier run and by this run's
// box, while the box still holds lines not handed over yet. The box thread, started again as the
// restore starts it, stores each line once, without a restart.
void tst_RestoreBoxCalls::callsAtOnceAfterRestoreWithoutRestart()
{
    QFETCH(QString, dialect);
    WDORN_OPEN_TEST_DB(db, dialect);
    const QString callFile = setUpDirectDial(db);

    // Lines 0-1 stored before the backup, 2-3 by an earlier run after it.
    writeCallFile(callFile, 2);
    runProgramOnce(2);
    const QString folder = RunBackup(db.home()->path(QStringLiteral("backups")));
    QVERIFY(!folder.isEmpty());
    writeCallFile(callFile, 4);
    runProgramOnce(4);

    // This run: lines 4-5 handed over and stored, then lines 6-7 read into the box and waiting.
    writeCallFile(callFile, 6);
    SetBoxAccess(nullptr);
    InstallSettingsSimBox();
    auto *box = dynamic_cast<TvlSimBox *>(BoxAccess());
    QVERIFY(box);
    StartQuonThreads();
    QVERIFY(test::waitFor([] { return storedCalls().size() >= 6; }));
    QVERIFY(test::waitFor([box] { return box->PendingRecords(1, 2) == 0; }));
    QTest::qWait(150);
    StopQuonThreads();
    writeCallFile(callFile, 8);
    LoadSettingsSimBoxCalls();
    QCOMPARE(box->PendingRecords(1, 2), 2);

    // 数据恢复 with the workers stopped, then the box thread started again on the same box.
    QCOMPARE(restoreFrom(folder), 1);
    QCOMPARE(storedCalls().size(), 2);
    StartQuonThreads();
    QVERIFY(BoxAccess() == box);
    QVERIFY2(test::waitFor([] { return storedCalls().size() >= 8; }),
             qPrintable(QStringLiteral("%1 calls stored after the restore, not 8").arg(storedCalls().size())));
    QVERIFY(test::waitFor([box] { return box->PendingRecords(1, 2) == 0; }));
    QTest::qWait(150);
    StopQuonThreads();
    QCOMPARE(storedCalls().size(), 8);
    QCOMPARE(storedTwice(), 0);
    QCOMPARE(SqlFunc->GetScalarInt(QStringLiteral("select count(*) from BoxCallHandled")), 8);
    // Started again, still on the same box: nothing comes twice.
    StartQuonThreads();
    QTest::qWait(300);
    StopQuonThreads();
    QCOMPARE(storedCalls().size(), 8);
}

QTEST_MAIN(tst_RestoreBoxCalls)
#include "tst_restoreboxcalls.moc"
