// One checkout bill (computed and saved) for a guest with many calls, on SQLite and, when
// WDORN_TEST_PG is set, on PostgreSQL. Target: under 100 ms on SQLite for 1,000 calls.
// Usage: bench_hotel_roombill [calls]
#include "benchcommon.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "hotel/dmtolm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace wdorn;

// Loads one checked-in guest and the requested number of calls into a new test database, then
// times the bill alone. When the database is not ready, the dialect is skipped without a figure.
static void runDialect(const QString &dialect, int calls)
{
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect))
        return;
    const VlDateTime checkIn = VlDateTime::fromStoredText(QStringLiteral("2026-03-01 14:00:00"));
    SqlFunc->ExecSql(QStringLiteral("insert into RuZhuDengJi (djlsh, RoomNum, djTime, FangJia, bYaJinControl) "
                                    "values (1, '8101', :dj, 188, 1)"),
                     TvlSqlParams().add(QStringLiteral("dj"), checkIn));
    static const char *const kTables[] = {"gjhd", "gnhd", "teshuhuadan", "IPhd", "pthd", "nxhd"};
    {
        // One transaction around all the inserts spares SQLite a commit per row, and it has to be
        // committed before the bill reads the calls.
        SqlTransaction trans(*SqlFunc);
        for (int i = 0; i < calls; ++i) {
            // Half the calls are the guest's, the rest other rooms'.
            TvlSqlParams p;
            // Odd i belong to room 8101. Even i get "81" followed by i % 90 + 10, so 0 gives 8110
            // and 88 gives 8198; the suffix starts at 10 and therefore never yields 8101.
            p.add(QStringLiteral("user"), i % 2 ? QStringLiteral("8101") : QStringLiteral("81%1").arg(i % 90 + 10))
                .add(QStringLiteral("start"), checkIn.addSecs(60 * i))
                .add(QStringLiteral("money"), 0.5 + i % 7);
            // A table name cannot be a bound parameter, so it is put into the text. As the guest's
            // i are odd, i % 6 is 1, 3 or 5 and the guest's calls land in gnhd, IPhd and nxhd.
            SqlFunc->ExecSql(QStringLiteral("insert into %1 (PhoneNum, UserName, startDateTime, callMoney, BAccount) "
                                            "values ('8000', :user, :start, :money, 0)")
                                 .arg(QLatin1String(kTables[i % 6])),
                             p);
        }
        trans.commit();
    }
    // An hour past the minute after the last call: with 1,000 calls the last starts 59,940 s after
    // check-in and the bill is made at 63,600 s.
    const VlDateTime now = checkIn.addSecs(60 * calls + 3600);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        TRoomOption rec;
        // Loaded anew in each round, outside the clock, so that no round starts from the record
        // the previous bill worked on.
        LoadRoomOptionByRoom(rec, QStringLiteral("8101"), QStringLiteral("RuZhuDengJi"));
        QElapsedTimer t;
        t.start();
        ComputeRoomBill(rec, true, now);
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    std::printf("%-10s %d calls: one bill in %.2f ms (best of 5)\n", qPrintable(dialect), calls, best);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    for (const QString &dialect : test::testDialects())
        runDialect(dialect, calls);
    return 0;
}
