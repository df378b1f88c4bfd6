/*
 * Fills the extension table and five call tables with generated rows, in PostgreSQL or SQLite
 * syntax. The database computes each row from a number series, so no row data passes through the
 * client. Extensions and calls derive their fields from the same formulas, which makes them match
 * when joined.
 */
#pragma once
// Call rows for the benches: extensions 10000.. and rows spread evenly over 2024 across the call
// tables, made by the database itself.
#include "db/vlsqlfunction.h"

#include <QString>
#include <algorithm>

namespace benchcalls {

using namespace wdorn;

// Share of the rows per call table.
const struct {
    const char *table;
    // The five shares add up to 1.00.
    double share;
    // Written unchanged as callMoney into every row of the table.
    double money;
} kTables[] = {{"pthd", 0.70, 0.2}, {"gnhd", 0.15, 1.2}, {"gjhd", 0.03, 12.0}, {"teshuhuadan", 0.05, 0.5}, {"IPhd", 0.07, 0.9}};

// Requires at least one extension, because call rows take their index modulo that number.
inline void load(bool pg, int rows, int extensions)
{
    const QString columns = QStringLiteral("PhoneNum, UserName, Dept, AgreeNum, Trk, callNum, callPlace, BAccount, Account, "
                                           "AccountUser, startDateTime, Duration, coefficient, callMoney");
    SqlFunc->ExecSql(pg ? QStringLiteral("insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, AgreeNum) select "
                                         "(10000 + i)::text, 'U' || i, 'D' || (i % 50), 'A' || (i % 200) "
                                         "from generate_series(0, %1) i").arg(extensions - 1)
                        : QStringLiteral("with recursive s(i) as (select 0 union all select i + 1 from s where i < %1) "
                                         "insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, AgreeNum) select "
                                         "cast(10000 + i as text), 'U' || i, 'D' || (i % 50), 'A' || (i % 200) from s")
                              .arg(extensions - 1));
    int offset = 0;
    for (const auto &t : kTables) {
        // The fraction is dropped, so the total can fall short: for 10 rows, gnhd's 1.5 becomes 1.
        const int n = int(rows * t.share);
        // Row i of the table: extension i mod n, start times spread evenly over 2024.
        const QString pgSql = QStringLiteral(
            "insert into %1 (%2) select (10000 + i % %3)::text, 'U' || (i % %3), 'D' || (i % %3 % 50), 'A', '01', "
            "'8888' || (i % 10000), 'place', 0, '', '', timestamp '2024-01-01' + ((i::bigint * %7 + %4) %% 31536000) * "
            "interval '1 second', '00:01:00', '1', %5 from generate_series(0, %6) i");
        const QString sqliteSql = QStringLiteral(
            "with recursive s(i) as (select 0 union all select i + 1 from s where i < %6) insert into %1 (%2) "
            "select cast(10000 + i % %3 as text), 'U' || (i % %3), 'D' || (i % %3 % 50), 'A', '01', '8888' || (i % 10000), "
            "'place', 0, '', '', strftime('%Y-%m-%d %H:%M:%S', '2024-01-01', '+' || ((i * %7 + %4) % 31536000) || "
            "' seconds'), '00:01:00', '1', %5 from s");
        // Each arg call fills the lowest-numbered marker left, so the chain must follow %3 to %7
        // whatever their place in the text. The strftime letters survive because only digits form
        // markers.
        QString sql = (pg ? pgSql : sqliteSql)
                          .arg(QLatin1String(t.table), columns)
                          .arg(extensions)
                          .arg(offset)
                          .arg(t.money)
                          .arg(n - 1)
                          .arg(std::max(1, 31536000 / std::max(n, 1)));
        // QString::arg does not treat %% as an escape, so the doubled sign is reduced to the
        // modulo operator here.
        if (pg)
            sql.replace(QStringLiteral("%%"), QStringLiteral("%"));
        SqlFunc->ExecSql(sql);
        // Shifts the next table's start times by seven seconds.
        offset += 7;
    }
    // Refreshes the planner's statistics after the bulk insert, so that queries are not planned on
    // outdated figures.
    if (pg)
        SqlFunc->ExecSql(QStringLiteral("analyze"));
    else
        SqlFunc->ExecSql(QStringLiteral("analyze"));
}

} // namespace benchcalls
