// Records rated per CPU second on a tariff of 5,000 areas, records rated and stored per second on
// SQLite (WAL, synchronous=NORMAL; one transaction per record, as the pipeline stores them), and
// the time to build the rating object for a tariff of 50,000 areas.
// Usage: bench_billing_rating [rated] [stored] [areas of the large tariff]
#include "benchcommon.h"
#include "billing/huadan.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace wdorn;

static double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// areas / 5,000 times: 1,000 international, 3,500 domestic, 400 local-network and 100 IP areas.
static void fillTariff(QRandomGenerator &rnd, int areas)
{
    const int scale = std::max(1, areas / 5000);
    SqlTransaction trans(*SqlFunc);
    const QString area = QStringLiteral(" insert into %1 (AreaCode, AreaName, strDaiMa, strDaiMa2, Delay) "
                                        "values (:AreaCode, :AreaName, :strDaiMa, :strDaiMa2, :Delay) ");
    auto add = [&](const QString &table, const QString &code, const QString &name, const QString &rate) {
        TvlSqlParams p;
        p.add("AreaCode", code).add("AreaName", name).add("strDaiMa", rate).add("strDaiMa2", QStringLiteral("IP2")).add("Delay", 3);
        SqlFunc->ExecSql(area.arg(table), p);
    };
    for (int i = 0; i < 1000 * scale; ++i)
        add("GjFeiLv", QStringLiteral("00%1").arg(1 + rnd.bounded(9999 * scale)), QStringLiteral("国际%1").arg(i), "GJ1");
    for (int i = 0; i < 3500 * scale; ++i)
        add("GnFeiLv", QStringLiteral("0%1").arg(10 + rnd.bounded(9990 * scale)), QStringLiteral("国内%1").arg(i), i % 2 ? "GN1" : "GN2");
    for (int i = 0; i < 400 * scale; ++i)
        add("TeShuFeiLv", QStringLiteral("%1").arg(100 + rnd.bounded(900 * scale)), QStringLiteral("本地%1").arg(i), "SH");
    for (int i = 0; i < 100 * scale; ++i)
        add("IpFeiLv", QStringLiteral("179%1").arg(10 + i), QStringLiteral("IP%1").arg(i), "IP1");
    const char *codes[] = {"GJ1", "GN1", "GN2", "SH", "IP1", "IP2"};
    for (int i = 0; i < 6; ++i) {
        TvlSqlParams p;
        p.add("c", QString::fromLatin1(codes[i])).add("f", 0.05 + i * 0.01);
        SqlFunc->ExecSql(" insert into FeiLvDaiMa (strDaiMa, sdSeconds, sdJCMS, sdFeiLv, JCMS, FeiLv, hdFJ, fwFJ, qtFJ) "
                         "values (:c, 60, 60, 0.2, 6, :f, 0.1, 5, 5) ",
                         p);
    }
    for (int i = 0; i < 10; ++i) {
        TvlSqlParams p;
        p.add("a", QStringLiteral("0%1").arg(i)).add("x", 0.5 + i * 0.04);
        SqlFunc->ExecSql(" insert into SjdYouHui (AreaCode, QSSJ, ZZSJ, XiShu) values (:a, '00:00:00', '07:00:00', :x) ", p);
        SqlFunc->ExecSql(" insert into RiQiYouHui (AreaCode, Yue, Ri, QSSJ, ZZSJ, XiShu) values (:a, 10, 1, '00:00:00', '23:59:59', :x) ", p);
        SqlFunc->ExecSql(" insert into XinQiYouHui (AreaCode, Week, QSSJ, ZZSJ, XiShu) values (:a, 0, '00:00:00', '23:59:59', :x) ", p);
    }
    for (int i = 0; i < 2000; ++i) {
        TvlSqlParams p;
        p.add("p", QString::number(8000 + i)).add("u", QStringLiteral("用户%1").arg(i)).add("y", i % 100 == 0 ? 1 : 0);
        SqlFunc->ExecSql(" insert into JiXiangPeiZhi (PhoneNum, UserName, Dept, AgreeNum, jfStyle, bYingYeTing, yytPrintStyle) "
                         "values (:p, :u, '部门', '', 0, :y, 0) ",
                         p);
    }
    trans.commit();
}

static std::vector<TvlFetchedHd> makeRecords(QRandomGenerator &rnd, int n)
{
    std::vector<TvlFetchedHd> records;
    const VlDateTime base = VlDateTime::fromStoredText("2026-01-01 00:00:00");
    for (int i = 0; i < n; ++i) {
        TvlFetchedHd r;
        r.CallerNum = QString::number(8000 + rnd.bounded(2100));
        switch (rnd.bounded(5)) {
        case 0: r.CalledNum = QStringLiteral("00%1").arg(rnd.bounded(100000000, 999999999)); break;
        case 1: r.CalledNum = QStringLiteral("0%1").arg(rnd.bounded(100000000, 999999999)); break;
        case 2: r.CalledNum = QStringLiteral("179%1").arg(rnd.bounded(100000000, 999999999)); break;
        default: r.CalledNum = QString::number(rnd.bounded(10000000, 99999999)); break;
        }
        r.TrunkNum = QString::number(rnd.bounded(32));
        r.StartDateTime = base.addSecs(rnd.bounded(365 * 86400));
        r.Duration = rnd.bounded(1, 1800);
        r.EndDateTime = r.StartDateTime.addSecs(r.Duration);
        r.DurationText = QStringLiteral("00:%1:%2").arg(r.Duration / 60, 2, 10, QLatin1Char('0')).arg(r.Duration % 60, 2, 10, QLatin1Char('0'));
        records.push_back(r);
    }
    return records;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rated = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int stored = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int largeAreas = argc > 3 ? std::atoi(argv[3]) : 50000;
    {
        // The rating object for the large tariff: built (read and indexed) within 1 s.
        test::TestDatabase large(QStringLiteral("sqlite"));
        if (!benchcommon::ready(large, QStringLiteral("sqlite")))
            return 1;
        QRandomGenerator rnd(7);
        fillTariff(rnd, largeAreas);
        QElapsedTimer wall;
        wall.start();
        const double cpu = cpuSeconds();
        TPBXHuaDan hd(*SqlFunc);
        std::printf("rating object for %d areas built in %lld ms (%.0f ms CPU)\n",
                    hd.GjAreas().count() + hd.GnAreas().count() + hd.TeShuAreas().count() + hd.IpAreas().count(),
                    wall.elapsed(), 1000 * (cpuSeconds() - cpu));
    }
    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return 1;
    QRandomGenerator rnd(42);
    fillTariff(rnd, 5000);
    QElapsedTimer timer;
    timer.start();
    TPBXHuaDan hd(*SqlFunc);
    std::printf("rating object built in %lld ms (%d areas)\n", timer.elapsed(),
                hd.GjAreas().count() + hd.GnAreas().count() + hd.TeShuAreas().count() + hd.IpAreas().count());
    const std::vector<TvlFetchedHd> records = makeRecords(rnd, 10000);
    // Rounds of the same records: on a shared machine the median and the best round say more than
    // one run; the money sum is the same in every round.
    constexpr int rounds = 5;
    std::vector<double> cpus;
    double money = 0;
    double ratedSecs = 0;
    for (int round = 0; round < rounds; ++round) {
        money = 0;
        timer.restart();
        const double cpuBegin = cpuSeconds();
        for (int i = 0; i < rated; ++i) {
            hd.Rate(records[size_t(i) % records.size()]);
            money += hd.m_CallMoney;
        }
        cpus.push_back(cpuSeconds() - cpuBegin);
        ratedSecs = timer.nsecsElapsed() / 1e9;
    }
    std::sort(cpus.begin(), cpus.end());
    const double ratedCpu = cpus[rounds / 2];
    std::printf("rated:            %9.0f records per CPU second, %9.0f per wall second (%d records, median of %d "
                "rounds %.3f s CPU, best %.0f per CPU second, sum %.2f)\n",
                rated / ratedCpu, rated / ratedSecs, rated, rounds, ratedCpu, rated / cpus.front(), money);
    timer.restart();
    for (int i = 0; i < stored; ++i) {
        hd.Rate(records[size_t(i) % records.size()]);
        hd.SaveHuaDan(*SqlFunc);
    }
    const double storedSecs = timer.nsecsElapsed() / 1e9;
    std::printf("rated and stored: %9.0f records/s on SQLite (%d records, %.3f s)\n", stored / storedSecs, stored, storedSecs);
    return 0;
}
