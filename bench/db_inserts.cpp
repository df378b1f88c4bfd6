// Inserts per second of call rows through the executor (one statement, one row, autocommit), on
// SQLite (WAL, synchronous=NORMAL) and, when WDORN_TEST_PG is set, on PostgreSQL.
// Usage: bench_db_inserts [rows]
#include "benchcommon.h"
#include "common/testdb.h"
#include "db/vlsqlfunction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace wdorn;

// Runs the same single-row insert loop against a newly created table in each dialect that
// test::testDialects() returns. main turns the optional argument into a row count and calls
// runDialect once per dialect. runDialect opens the test database, returns early if it isn't
// ready, creates the table, times the inserts and then counts what was stored. After setup the
// statements go through SqlFunc, not through db itself.
static void runDialect(const QString &dialect, int rows)
{
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect, benchcommon::Tables::None))
        return;
    const bool pg = db.isPostgres();
    // The insert below leaves out Id, so the database has to number the rows itself: serial draws
    // from a sequence, and integer primary key is SQLite's own row id.
    SqlFunc->ExecSql(QString("create table gjhd (Id %1, PhoneNum varchar(20), UserName varchar(50), Dept varchar(50), "
                             "Trk varchar(10), callNum varchar(40), callPlace varchar(50), startDateTime %2, "
                             "Duration varchar(12), coefficient varchar(10), callMoney %3, AccountUser varchar(100))")
                         .arg(pg ? "serial primary key" : "integer primary key", pg ? "timestamp(0)" : "text",
                              pg ? "numeric(19,4)" : "real"));
    const QString sql = " insert into gjhd (PhoneNum, UserName, Dept, Trk, callNum, callPlace, startDateTime, Duration, "
                        "coefficient, callMoney, AccountUser) values (:PhoneNum, :UserName, :Dept, :Trk, :callNum, "
                        ":callPlace, :startDateTime, :Duration, :coefficient, :callMoney, :AccountUser) ";
    const VlDateTime start = VlDateTime::fromDateTime(QDate(2026, 1, 1), QTime(8, 0));
    // Started after the table exists, so creating it isn't timed; building the parameters for each
    // row is.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i) {
        TvlSqlParams p;
        // Extensions repeat every 500 rows: row 499 gets 8499 and row 500 gets 8000 again.
        p.add("PhoneNum", QString::number(8000 + i % 500))
            .add("UserName", QStringLiteral("用户%1").arg(i % 500))
            .add("Dept", QStringLiteral("客房部"))
            .add("Trk", QString::number(i % 16))
            .add("callNum", QStringLiteral("00852%1").arg(20000000 + i))
            .add("callPlace", QStringLiteral("香港"))
            .add("startDateTime", start.addSecs(i * 37))
            .add("Duration", "00:01:23")
            .add("coefficient", "100%")
            .add("callMoney", 12.3456)
            .add("AccountUser", QString());
        SqlFunc->ExecSql(sql, p);
    }
    // Read before CountRows, so the count query doesn't lower the rate.
    const double secs = timer.nsecsElapsed() / 1e9;
    const int stored = SqlFunc->CountRows("gjhd");
    std::printf("%-10s %7d rows in %7.3f s: %9.0f inserts/s (%d stored)\n", qPrintable(dialect), rows, secs,
                rows / secs, stored);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    for (const QString &d : test::testDialects())
        runDialect(d, rows);
    return 0;
}
