// Settling one month for every extension: 5,000 extensions over 1,000,000 call rows spread over
// 2024, on SQLite and, when WDORN_TEST_PG is set, on PostgreSQL. Targets: under 30 s on SQLite, and
// PostgreSQL within twice SQLite's time for the same month.
// Usage: bench_monthly_settlement [rows] [extensions]
#include "benchcommon.h"
#include "billing/vljfclasses.h"
#include "calltables.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "reports/yuejiesuan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <cstdio>

using namespace wdorn;

namespace {

// The settling pass's milliseconds, -1 when the dialect did not run.
qint64 runDialect(const QString &dialect, int rows, int extensions)
{
    test::TestDatabase db(dialect);
    if (!benchcommon::ready(db, dialect))
        return -1;
    QElapsedTimer timer;
    timer.start();
    benchcalls::load(db.isPostgres(), rows, extensions);
    // Counted in the load time printed below, not in the settling time.
    dmConnect->RunIndexScripts();
    // Gives every extension the same settings, with a start date that lies before all the calls of
    // 2024.
    SqlFunc->ExecSql(QStringLiteral("update JiXiangPeiZhi set Ri = 21, YueZuJin = 10, YueBuZhu = 25, InitDateTime = :t"),
                     TvlSqlParams().add(QStringLiteral("t"), VlDateTime::fromDate(2020, 1, 1)));
    std::printf("%-10s loaded %d rows, %d extensions in %.1f s\n", qPrintable(dialect), rows, extensions,
                timer.elapsed() / 1000.0);

    // The extensions are read into memory first, and the block ends the query before settling
    // starts, so neither this read nor an open cursor affects the timed pass.
    QList<TPhoneUser> users;
    {
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select * from JiXiangPeiZhi order by PhoneNum"));
        while (q.next()) {
            TPhoneUser u;
            u.ReadFromDataSet(q.record());
            users.append(u);
        }
    }
    qint64 settling = -1;
    // The first pass settles March for the first time; the second meets the rows the first one
    // left.
    for (int pass = 0; pass < 2; ++pass) {
        timer.restart();
        SettleUsersMonth(users, 2024, 3);
        // Taken before the count and the sum below, so the comparison in main leaves those two
        // queries out.
        if (pass == 0)
            settling = timer.elapsed();
        const int n = SqlFunc->GetScalarInt(QStringLiteral("select count(*) from YueJieSuan"));
        // The count and the sum are there to compare the passes: equal figures show that
        // recomputing replaced the month's rows and did not add to them.
        const double sum = SqlFunc->GetScalarFloat(QStringLiteral("select sum(sumMoney) from YueJieSuan"));
        std::printf("%-10s %s March for %d extensions: %lld ms, %d rows, charges %.2f (target < 30000)\n", qPrintable(dialect),
                    pass == 0 ? "settling" : "recomputing", int(users.size()), timer.elapsed(), n, sum);
    }
    return settling;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    const int extensions = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5000;
    QList<qint64> ms;
    for (const QString &d : test::testDialects())
        ms << runDialect(d, rows, extensions);
    // A ratio needs both dialects. A skipped one returned -1, and a time of 0 would be a zero
    // divisor. For example, 12,000 ms against 8,000 ms prints 1.50x.
    if (ms.size() == 2 && ms[0] > 0 && ms[1] > 0)
        std::printf("settling on PostgreSQL / on SQLite: %lld ms / %lld ms = %.2fx (target <= 2.00x); load average %s\n",
                    ms[1], ms[0], double(ms[1]) / double(ms[0]), benchcommon::loadAverage().constData());
    return 0;
}
