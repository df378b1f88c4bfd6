// Backup and restore of an account set holding 1,000,000 call rows, on SQLite and, when
// WDORN_TEST_PG is set, on PostgreSQL: the time of each run and the peak resident memory during it,
// for a tenth of the rows and for all of them (the peak must not grow with the row count), each
// beside the database's own tools run on the same database in the same run (sqlite3 .backup and
// .restore; pg_dump -Fc and pg_restore). Targets: backup within 2x and restore within 3x of them.
// On SQLite it also prints what sqlite3 itself takes to make the same tables again from their rows
// (insert-select and the indexes), against .restore, which copies pages and makes nothing.
// Each size runs several rounds, the tools and the program taking turns at going first, and ends with
// the median of the rounds' ratios.
// Usage: bench_admin_backuprestore [rows] [rounds]
#include "benchcommon.h"
#include "admin/backupmgr.h"
#include "admin/restoremgr.h"
#include "calltables.h"
#include "common/testdb.h"
#include "db/dmconnect.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <vector>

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

// Runs a tool to its end; its milliseconds, -1 when it failed.
qint64 runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return t.elapsed();
}

// sqlite3's own time to make the database file's tables again from their rows, as a restore from
// rows must: a new file, each table's rows by insert-select (not the shell's page transfer), then
// every index; one transaction, journal in memory and no sync, as the program's restore runs.
qint64 sqliteRebuild(const QString &file, const QString &rebuilt)
{
    QStringList script = {QStringLiteral("pragma journal_mode=memory; pragma synchronous=off;"),
                          QStringLiteral("attach '%1' as src; begin;").arg(file)};
    QStringList indexes;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-rebuild"));
        c.setDatabaseName(file);
        if (c.open()) {
            QSqlQuery q(c);
            q.exec(QStringLiteral("select type, name, sql from sqlite_master where sql is not null "
                                  "and name not like 'sqlite\\_%' escape '\\' and type in ('table', 'index')"));
            while (q.next()) {
                if (q.value(0).toString() == QLatin1String("index")) {
                    indexes << q.value(2).toString() + QLatin1Char(';');
                    continue;
                }
                const QString table = q.value(1).toString();
                script << q.value(2).toString() + QLatin1Char(';')
                       << QStringLiteral("insert into main.\"%1\" select * from src.\"%1\" where 1;").arg(table);
            }
            q = QSqlQuery();
        }
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-rebuild"));
    if (indexes.isEmpty())
        return -1;
    script << indexes << QStringLiteral("commit;");
    return runTool(QStringLiteral("sqlite3"), {rebuilt, script.join(QLatin1Char(' '))});
}

struct ToolTimes {
    qint64 backup = -1;
    qint64 restore = -1;
    qint64 rebuild = -1;  // SQLite only
};

// The database's own backup and restore of the same rows: milliseconds of each.
ToolTimes toolTimes(test::TestDatabase &db)
{
    const QString folder = db.home()->root() + QStringLiteral("/tools");
    QDir().mkpath(folder);
    if (!db.isPostgres()) {
        const QString copy = folder + QStringLiteral("/copy.db");
        const qint64 backup = runTool(QStringLiteral("sqlite3"),
                                      {db.databaseName(), QStringLiteral(".backup '%1'").arg(copy)});
        const qint64 restore = runTool(QStringLiteral("sqlite3"), {folder + QStringLiteral("/restored.db"),
                                                                   QStringLiteral(".restore '%1'").arg(copy)});
        // A new file each round: the rebuild makes its tables.
        const QString rebuilt = folder + QStringLiteral("/rebuilt.db");
        QFile::remove(rebuilt);
        const qint64 rebuild = sqliteRebuild(copy, rebuilt);
        for (const QString &made : QStringList{copy, folder + QStringLiteral("/restored.db"), rebuilt})
            QFile::remove(made);
        return {backup, restore, rebuild};
    }
    const QString dump = folder + QStringLiteral("/db.dump");
    const QString server = test::testPgConnInfo() + QStringLiteral(" dbname=");
    const qint64 backup = runTool(QStringLiteral("pg_dump"), {QStringLiteral("-Fc"), QStringLiteral("-f"), dump,
                                                              QStringLiteral("-d"), server + db.databaseName()});
    const QString scratch = db.createScratchDatabase();
    const qint64 restore = runTool(QStringLiteral("pg_restore"), {QStringLiteral("-d"), server + scratch, dump});
    return {backup, restore, -1};
}

struct Ratios {
    int rounds = 0;  // rounds that all ran
    std::vector<double> backup, restore, rebuild, restoreOfRebuild;
};

void printRatio(const char *dialect, const char *what, qint64 ours, qint64 tool, const char *toolName, double target,
                std::vector<double> &ratios)
{
    ratios.push_back(double(ours) / double(tool));
    std::printf("%-10s %s %8.1f s against %s %.2f s = %.2fx (target <= %.2fx); load average %s\n", dialect, what,
                ours / 1000.0, toolName, tool / 1000.0, ratios.back(), target, benchcommon::loadAverage().constData());
}

int callRows()
{
    int n = 0;
    for (const auto &t : benchcalls::kTables)
        n += SqlFunc->GetScalarInt(QStringLiteral("select count(*) from %1").arg(QLatin1String(t.table)));
    return n;
}

// One round: the program's backup and restore, and the database's own tools, in the given order.
void runRound(test::TestDatabase &db, test::RecordingMessageBoxes &boxes, int loaded, int round, bool toolsFirst,
              Ratios &ratios)
{
    const QByteArray name = db.isPostgres() ? QByteArrayLiteral("postgresql") : QByteArrayLiteral("sqlite");
    ToolTimes tools;
    if (toolsFirst)
        tools = toolTimes(db);
    QElapsedTimer timer;
    resetPeak();
    timer.start();
    const QString folder = RunBackup(db.home()->root() + QStringLiteral("/backups"));
    const qint64 backupMs = timer.elapsed();
    std::printf("%-10s round %d backup  %8.1f s  peak RSS %7.1f MiB  folder %.1f MiB\n", name.constData(), round,
                backupMs / 1000.0, peakMiB(), folderBytes(folder) / 1048576.0);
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
    const int after = callRows();
    std::printf("%-10s round %d restore %8.1f s  peak RSS %7.1f MiB  result %d, %d call rows after (%s)\n",
                name.constData(), round, restoreMs / 1000.0, peakMiB(), result, after,
                after == loaded ? "all back" : "MISSING ROWS");
    QDir(folder).removeRecursively();
    if (!toolsFirst)
        tools = toolTimes(db);
    // A round counts only when every side of it ran: the medians are over the same rounds.
    if (tools.backup <= 0 || tools.restore <= 0 || (!db.isPostgres() && tools.rebuild <= 0) || result != 1
        || after != loaded) {
        std::printf("%-10s round %d not counted: a tool or the program's own run failed\n", name.constData(), round);
        return;
    }
    ++ratios.rounds;
    printRatio(name.constData(), "backup ", backupMs, tools.backup, db.isPostgres() ? "pg_dump -Fc" : "sqlite3 .backup",
               2.0, ratios.backup);
    printRatio(name.constData(), "restore", restoreMs, tools.restore,
               db.isPostgres() ? "pg_restore" : "sqlite3 .restore", 3.0, ratios.restore);
    if (tools.rebuild > 0) {
        ratios.rebuild.push_back(double(tools.rebuild) / double(tools.restore));
        ratios.restoreOfRebuild.push_back(double(restoreMs) / double(tools.rebuild));
        std::printf("%-10s sqlite3 making the same tables from their rows %.2f s = %.2fx sqlite3 .restore; we take %.2fx "
                    "of it; load average %s\n",
                    name.constData(), tools.rebuild / 1000.0, ratios.rebuild.back(), ratios.restoreOfRebuild.back(),
                    benchcommon::loadAverage().constData());
    }
}

void runDialect(const QString &dialect, int rows, int rounds)
{
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect))
        return;
    test::RecordingMessageBoxes boxes;
    QElapsedTimer timer;
    timer.start();
    benchcalls::load(db.isPostgres(), rows, 5000);
    const int loaded = callRows();
    std::printf("%-10s loaded %d call rows in %.1f s\n", qPrintable(dialect), loaded, timer.elapsed() / 1000.0);
    // The tools and the program take turns at going first, so that neither always meets a cold cache.
    Ratios ratios;
    for (int round = 1; round <= rounds; ++round)
        runRound(db, boxes, loaded, round, round % 2 == 1, ratios);
    const QByteArray name = dialect.toLocal8Bit();
    if (ratios.rounds == 0) {
        std::printf("%-10s no round of %d ran whole: no median; load average %s\n", name.constData(), rounds,
                    benchcommon::loadAverage().constData());
        return;
    }
    std::printf("%-10s median of %d rounds that all ran (of %d): backup %.2fx %s (target <= 2.00x), restore %.2fx %s "
                "(target <= 3.00x)",
                name.constData(), ratios.rounds, rounds, benchcommon::median(ratios.backup), db.isPostgres() ? "pg_dump -Fc" : "sqlite3 .backup",
                benchcommon::median(ratios.restore), db.isPostgres() ? "pg_restore" : "sqlite3 .restore");
    if (!ratios.restoreOfRebuild.empty())
        std::printf(", restore %.2fx sqlite3 making the same tables from their rows",
                    benchcommon::median(ratios.restoreOfRebuild));
    std::printf("; load average %s\n", benchcommon::loadAverage().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    const int rounds = std::max(1, argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 3);
    for (const QString &d : test::testDialects()) {
        std::printf("--- %d rows\n", rows / 10);
        runDialect(d, rows / 10, rounds);
        std::printf("--- %d rows\n", rows);
        runDialect(d, rows, rounds);
    }
    return 0;
}
