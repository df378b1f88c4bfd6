// Backup and restore of an account set holding 1,000,000 call rows, on SQLite and, when
// WDORN_TEST_PG is set, on PostgreSQL: the time of each run and the peak resident memory during it,
// for a tenth of the rows and for all of them (the peak must not grow with the row count).
// Usage: bench_admin_backuprestore [rows]
#include "admin/backupmgr.h"
#include "admin/restoremgr.h"
#include "calltables.h"
#include "common/testdb.h"
#include "db/dmconnect.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

using namespace wdorn;

namespace {

// Peak resident memory since the last reset, in MiB.
double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

qint64 folderBytes(const QString &folder)
{
    qint64 n = 0;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        n += it.fileInfo().size();
    }
    return n;
}

int callRows()
{
    int n = 0;
    for (const auto &t : benchcalls::kTables)
        n += SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1").arg(QLatin1String(t.table)));
    return n;
}

void runDialect(const QString &dialect, int rows)
{
    test::TestDatabase db(dialect);
    if (!db.skipReason().isEmpty()) {
        std::printf("%-10s skipped: %s\n", qPrintable(dialect), qPrintable(db.skipReason()));
        return;
    }
    if (!db.isOpen()) {
        std::printf("%-10s failed: %s\n", qPrintable(dialect), qPrintable(db.errorText()));
        return;
    }
    test::RecordingMessageBoxes boxes;
    dmConnect->CreateMissingTables(db.databaseName());
    QElapsedTimer timer;
    timer.start();
    benchcalls::load(db.isPostgres(), rows, 5000);
    const int loaded = callRows();
    std::printf("%-10s loaded %d call rows in %.1f s\n", qPrintable(dialect), loaded, timer.elapsed() / 1000.0);

    resetPeak();
    timer.restart();
    const QString folder = RunBackup(db.home()->root() + QStringLiteral("/backups"));
    const qint64 backupMs = timer.elapsed();
    std::printf("%-10s backup  %8.1f s  peak RSS %7.1f MiB  folder %.1f MiB\n", qPrintable(dialect), backupMs / 1000.0,
                peakMiB(), folderBytes(folder) / 1048576.0);

    if (db.isPostgres()) {
        boxes.queueAnswer(MessageBoxes::Ok);
        boxes.queueAnswer(MessageBoxes::Yes);
    }
    boxes.queueAnswer(MessageBoxes::Yes);
    resetPeak();
    timer.restart();
    TvlRestoreMgr mgr;
    const int result = mgr.RestoreFromFolder(folder);
    const qint64 restoreMs = timer.elapsed();
    std::printf("%-10s restore %8.1f s  peak RSS %7.1f MiB  result %d, %d call rows after (%s)\n", qPrintable(dialect),
                restoreMs / 1000.0, peakMiB(), result, callRows(), callRows() == loaded ? "all back" : "MISSING ROWS");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    for (const QString &d : test::testDialects()) {
        std::printf("--- %d rows\n", rows / 10);
        runDialect(d, rows / 10);
        std::printf("--- %d rows\n", rows);
        runDialect(d, rows);
    }
    return 0;
}
