// The query, statistics and record-manager paths over 1,000,000 call rows spread over a year and
// 5,000 extensions, on SQLite and, when WDORN_TEST_PG is set, on PostgreSQL: a one-month query by
// extension up to its first page shown, charge statistics for one month over all extensions, and a
// one-day range delete of the record manager.
// Usage: bench_query_statistics [rows] [extensions]
#include "benchcommon.h"
#include "calltables.h"
#include "common/testdb.h"
#include "db/dataset.h"
#include "db/dmconnect.h"
#include "db/tmptablemgr.h"
#include "db/vlsqlfunction.h"
#include "reports/callrecordquery.h"
#include "reports/huadanguanli.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <cstdio>

using namespace wdorn;

namespace {

// The blocks below work on the one set of rows loaded here, and each has its own option, condition
// and temporary-table manager, so nothing but the database carries over from one measurement to
// the next.
void runDialect(const QString &dialect, int rows, int extensions)
{
    test::TestDatabase db(dialect);
    // A dialect whose database is not ready is left out, and main goes on with the next one.
    if (!benchcommon::ready(db, dialect))
        return;
    QElapsedTimer timer;
    timer.start();
    benchcalls::load(db.isPostgres(), rows, extensions);
    // The index scripts run once the rows are in, and their time counts in the load seconds
    // printed below, as does the sample query.
    dmConnect->RunIndexScripts();
    {
        // One generated row is printed so that a reader can see what kind of data the times belong
        // to.
        QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select PhoneNum, startDateTime, BAccount from pthd where id = 5"));
        if (q.next())
            std::printf("%-10s sample: %s %s %s\n", qPrintable(dialect), qPrintable(q.value(0).toString()),
                        qPrintable(q.value(1).toString()), qPrintable(q.value(2).toString()));
    }
    std::printf("%-10s loaded %d rows, %d extensions in %.1f s\n", qPrintable(dialect), rows, extensions,
                timer.elapsed() / 1000.0);

    // One month of one extension, up to the first page of the grid.
    {
        TDHCXOption o;
        DateSpanPeriod(QDate(2024, 3, 1), QDate(2024, 3, 31), o.time1, o.time2);
        TQueryCondition c;
        c.field = QStringLiteral("PhoneNum");
        c.fieldCaption = QStringLiteral("主叫号码");
        c.hasSymbol = true;
        c.symbolId = 1;
        c.symbolSql = QStringLiteral("=");
        c.symbolCaption = QStringLiteral("等于");
        c.value = QStringLiteral("10042");
        TTmpTableMgr tables;
        // The clock starts once the condition is filled in. It covers building the filter, the run
        // into the temporary table, the sorted open and the reading of the first page.
        timer.restart();
        BuildCallRecordWhere(o, c, {}, false);
        RunCallRecordQuery(o, tables);
        TDataSet ds;
        ds.SetSql(QStringLiteral(" select distinct * from ") + o.TmpTableName);
        ds.SetIndexFieldNames(QStringLiteral("startDateTime"));
        ds.Open();
        const int count = ds.RecordCount();
        // Reads what a grid would show first and discards the values: a result of 25 rows reads
        // 25, one of 300 reads 40.
        for (int r = 0; r < std::min(count, 40); ++r)
            ds.RowValue(r, 0);
        std::printf("%-10s one-month query by extension: %d rows, first page in %lld ms (target < 1000)\n",
                    qPrintable(dialect), count, timer.elapsed());
    }
    // Charge statistics for one month over all extensions.
    {
        TDHCXOption o;
        DateSpanPeriod(QDate(2024, 3, 1), QDate(2024, 3, 31), o.time1, o.time2);
        TQueryCondition c;
        c.field = QStringLiteral("PhoneNum");
        c.hasSymbol = true;
        c.symbolId = 0;
        c.symbolSql = QStringLiteral("like");
        c.value = QStringLiteral("全部电话");
        // Together with the caption in value this marks the entry for all extensions, in place of
        // a single number as in the query above.
        c.allEntry = true;
        TTmpTableMgr tables;
        timer.restart();
        BuildStatisticsFilter(o, {}, false);
        TvlSqlParams p;
        DoHuaFeiTongJi(o, tables, BuildExtensionSelection(c, p, QString()), p);
        // The count runs before the clock is read, so the printed time includes it.
        const int n = SqlFunc->GetScalarInt(QStringLiteral("select count(*) from ") + o.TmpTableName);
        std::printf("%-10s charge statistics, one month, %d extensions: %lld ms (target < 5000)\n", qPrintable(dialect), n,
                    timer.elapsed());
    }
    // A one-day range delete.
    {
        THuaDanGuanLiCondition c;
        c.field = QStringLiteral("PhoneNum");
        c.from = VlDateTime::fromStoredText(QStringLiteral("2024-06-10 00:00:00"));
        // Both ends are given to the second, so the range spans the whole of one day.
        c.to = VlDateTime::fromStoredText(QStringLiteral("2024-06-10 23:59:59"));
        const int before = SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd"));
        timer.restart();
        DeleteHuaDanByTimeRange(c);
        // The time is taken before the second count, and the first count ran before the restart,
        // so neither full count of pthd weighs on the delete.
        const qint64 ms = timer.elapsed();
        const int after = SqlFunc->GetScalarInt(QStringLiteral("select count(*) from pthd"));
        std::printf("%-10s one-day delete (%d local-call rows among them): %lld ms (target < 1000)\n", qPrintable(dialect),
                    before - after, ms);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's SQL drivers are plugins and need the application object before a database is opened.
    QCoreApplication app(argc, argv);
    // An argument that is not a number becomes 0 through toInt; the default applies only when the
    // argument is absent.
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    const int extensions = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5000;
    for (const QString &d : test::testDialects())
        runDialect(d, rows, extensions);
    // The targets are printed for the reader and not checked: a slow run also ends with 0.
    return 0;
}
