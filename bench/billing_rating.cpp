// Records rated per CPU second on a tariff of 5,000 areas, records rated and stored per second on
// SQLite (WAL, synchronous=NORMAL; one transaction per record, as the pipeline stores them), and
// the time to build the rating object for a tariff of 50,000 areas. Rate + store is set beside the
// sqlite3 shell inserting the same rows into the same file, each call in a transaction with the
// received-call mark as the processor stores it: rounds
// alternate ours and the shell, and the median of the paired ratios of marginal CPU is printed
// (the shell's start-up, a run with no rows, taken off its figure).
// Usage: bench_billing_rating [rated] [stored] [areas of the large tariff]
#include "benchcommon.h"
#include "billing/huadan.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/recvmark.h"
#include "db/vlsqlfunction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace wdorn;

// Measures rating and storing on two throwaway databases in turn: a large tariff only to time the
// construction of the rating object, then a smaller one shared by the remaining measurements.
// Fixed generator seeds make tariffs and records repeat from run to run. A rating result stays
// inside the rating object, so each save must directly follow the rating of its own record. In the
// paired rounds our rows are stored first, then read back from the table and replayed by the
// external shell, so both sides write the same values.
static double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

static double seconds(const timeval &t)
{
    return double(t.tv_sec) + t.tv_usec / 1e6;
}

// CPU seconds (user + system) of `sqlite3 database < script`; -1 when the shell fails.
static double shellCpu(const QString &database, const QString &script)
{
    // Both paths are encoded before the fork, so the child has only system calls left to make
    // before it becomes the shell.
    const QByteArray db = QFile::encodeName(database), in = QFile::encodeName(script);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(in.constData(), O_RDONLY);
        const int null = ::open("/dev/null", O_WRONLY);
        if (fd < 0 || null < 0 || dup2(fd, 0) < 0 || dup2(null, 1) < 0)
            _exit(127);
        // With -bail the shell stops at the first failing statement and exits non-zero, which the
        // parent turns into -1. The child leaves through _exit, so stdio buffers copied from the
        // parent are not flushed a second time.
        execlp("sqlite3", "sqlite3", "-bail", db.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // The test for a failed fork comes first, because wait4 with -1 would wait for any child.
    // wait4 fills usage for this one child, so earlier shell runs do not add to the figure. Death
    // by a signal also counts as failure.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Taken from the same kernel accounting as the child's usage in shellCpu, so the two sides of the
// ratio are comparable. It covers all threads of this process.
static double processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The rows that ours stored after rowid `after`, as the shell's insert statements (values quoted
// by SQLite itself), each with its mark in one transaction, behind the connection settings the
// program uses.
static bool writeShellScript(const QString &path, const QString &table, qint64 after, qint64 firstSeq = 0)
{
    const QString columns = QStringLiteral("PhoneNum,Account,AccountUser,BAccount,UserName,Dept,AgreeNum,Trk,callNum,"
                                           "callPlace,startDateTime,Duration,coefficient,callMoney");
    // Builds one SQL expression, quote(PhoneNum) || ',' || quote(Account) and so on, which yields
    // the finished value list of a row as text. quote doubles embedded apostrophes and writes a
    // null as NULL.
    QString values;
    for (const QString &c : columns.split(QLatin1Char(',')))
        values += (values.isEmpty() ? QString() : QStringLiteral(" || ',' || ")) + QStringLiteral("quote(%1)").arg(c);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The synchronous setting belongs to a connection and is not kept in the database file, so the
    // shell has to set it for itself.
    f.write("pragma journal_mode=WAL;\npragma synchronous=NORMAL;\n");
    // A negative rowid asks for a script with the settings alone; main uses it to measure the
    // shell's start-up.
    if (after < 0)
        return true;
    QSqlQuery q = SqlFunc->OpenQuery(QStringLiteral("select 'insert into %1 (%2) values (' || %3 || ');' from %1 "
                                                    "where rowid > %4 order by rowid")
                                         .arg(table, columns, values)
                                         .arg(after));
    // Marks rise by one per row from firstSeq: 10,000 rows from 10,001 end at 20,000.
    for (qint64 seq = firstSeq; q.next(); ++seq) {
        f.write("begin;\n");
        f.write(q.value(0).toString().toUtf8());
        f.write(QStringLiteral("\ninsert into HdRecvMark (Source, Seq) values ('journal', %1) "
                               "on conflict (Source) do update set Seq = excluded.Seq;\ncommit;\n")
                    .arg(seq)
                    .toUtf8());
    }
    return true;
}

// areas / 5,000 times: 1,000 international, 3,500 domestic, 400 local-network and 100 IP areas.
static void fillTariff(QRandomGenerator &rnd, int areas)
{
    // Integer division with a floor of 1: 50,000 areas give 10, thus 10,000 + 35,000 + 4,000 +
    // 1,000 rows; 7,000 areas, or fewer than 5,000, still give the basic 5,000.
    const int scale = std::max(1, areas / 5000);
    // One commit at the end covers the whole fill; without it each insert would be a transaction
    // of its own.
    SqlTransaction trans(*SqlFunc);
    const QString area = QStringLiteral(" insert into %1 (AreaCode, AreaName, strDaiMa, strDaiMa2, Delay) "
                                        "values (:AreaCode, :AreaName, :strDaiMa, :strDaiMa2, :Delay) ");
    auto add = [&](const QString &table, const QString &code, const QString &name, const QString &rate) {
        TvlSqlParams p;
        p.add("AreaCode", code).add("AreaName", name).add("strDaiMa", rate).add("strDaiMa2", QStringLiteral("IP2")).add("Delay", 3);
        SqlFunc->ExecSql(area.arg(table), p);
    };
    // The code ranges grow with scale, so a larger tariff is not squeezed into the same few codes.
    // Draws may repeat; only the 179 codes, counted up from 17910, are distinct by construction.
    for (int i = 0; i < 1000 * scale; ++i)
        add("GjFeiLv", QStringLiteral("00%1").arg(1 + rnd.bounded(9999 * scale)), QStringLiteral("国际%1").arg(i), "GJ1");
    for (int i = 0; i < 3500 * scale; ++i)
        add("GnFeiLv", QStringLiteral("0%1").arg(10 + rnd.bounded(9990 * scale)), QStringLiteral("国内%1").arg(i), i % 2 ? "GN1" : "GN2");
    for (int i = 0; i < 400 * scale; ++i)
        add("TeShuFeiLv", QStringLiteral("%1").arg(100 + rnd.bounded(900 * scale)), QStringLiteral("本地%1").arg(i), "SH");
    for (int i = 0; i < 100 * scale; ++i)
        add("IpFeiLv", QStringLiteral("179%1").arg(10 + i), QStringLiteral("IP%1").arg(i), "IP1");
    // These six cover every code that the areas above refer to, including IP2, which add writes as
    // the second code of each area. The value f runs from 0.05 for GJ1 to 0.10 for IP2.
    const char *codes[] = {"GJ1", "GN1", "GN2", "SH", "IP1", "IP2"};
    for (int i = 0; i < 6; ++i) {
        TvlSqlParams p;
        p.add("c", QString::fromLatin1(codes[i])).add("f", 0.05 + i * 0.01);
        SqlFunc->ExecSql(" insert into FeiLvDaiMa (strDaiMa, sdSeconds, sdJCMS, sdFeiLv, JCMS, FeiLv, hdFJ, fwFJ, qtFJ) "
                         "values (:c, 60, 60, 0.2, 6, :f, 0.1, 5, 5) ",
                         p);
    }
    // Prefixes 00 to 09 each get the same x in all three tables, from 0.50 for 00 to 0.86 for 09.
    for (int i = 0; i < 10; ++i) {
        TvlSqlParams p;
        p.add("a", QStringLiteral("0%1").arg(i)).add("x", 0.5 + i * 0.04);
        SqlFunc->ExecSql(" insert into SjdYouHui (AreaCode, QSSJ, ZZSJ, XiShu) values (:a, '00:00:00', '07:00:00', :x) ", p);
        SqlFunc->ExecSql(" insert into RiQiYouHui (AreaCode, Yue, Ri, QSSJ, ZZSJ, XiShu) values (:a, 10, 1, '00:00:00', '23:59:59', :x) ", p);
        SqlFunc->ExecSql(" insert into XinQiYouHui (AreaCode, Week, QSSJ, ZZSJ, XiShu) values (:a, 0, '00:00:00', '23:59:59', :x) ", p);
    }
    // Extensions 8000 to 9999; every hundredth (8000, 8100 and so on) has bYingYeTing set, and
    // main leaves those callers out of the paired rounds.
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
        // Callers run from 8000 to 10099, so those from 10000 up have no row in JiXiangPeiZhi and
        // the unconfigured case is rated too. The order of the draws is part of the data: moving
        // one changes every record after it.
        r.CallerNum = QString::number(8000 + rnd.bounded(2100));
        switch (rnd.bounded(5)) {
        case 0: r.CalledNum = QStringLiteral("00%1").arg(rnd.bounded(100000000, 999999999)); break;
        // The nine digits never begin with 0, so this case cannot produce a number starting with
        // 00; the domestic filter in main relies on that. Cases 0 to 2 get a fifth of the records
        // each, the default two fifths.
        case 1: r.CalledNum = QStringLiteral("0%1").arg(rnd.bounded(100000000, 999999999)); break;
        case 2: r.CalledNum = QStringLiteral("179%1").arg(rnd.bounded(100000000, 999999999)); break;
        default: r.CalledNum = QString::number(rnd.bounded(10000000, 99999999)); break;
        }
        r.TrunkNum = QString::number(rnd.bounded(32));
        r.StartDateTime = base.addSecs(rnd.bounded(365 * 86400));
        r.Duration = rnd.bounded(1, 1800);
        r.EndDateTime = r.StartDateTime.addSecs(r.Duration);
        // The hour can stay fixed at 00 because the upper bound of the draw is exclusive: at most
        // 1,799 seconds, or 00:29:59. 754 seconds become 00:12:34.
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
    // The same generator fills the tariff and then makes the records, so a change in the number of
    // draws in fillTariff also changes the calls.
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
        // Reset per round, so the printed sum is that of a single round and not of all five.
        money = 0;
        timer.restart();
        const double cpuBegin = cpuSeconds();
        for (int i = 0; i < rated; ++i) {
            // The 10,000 records are cycled: a million ratings use each one 100 times. Rate leaves
            // the amount in m_CallMoney, which is read before the next record is rated.
            hd.Rate(records[size_t(i) % records.size()]);
            money += hd.m_CallMoney;
        }
        cpus.push_back(cpuSeconds() - cpuBegin);
        // Overwritten each round: the wall-clock rate printed below comes from the last round,
        // while the CPU rate comes from the median.
        ratedSecs = timer.nsecsElapsed() / 1e9;
    }
    std::sort(cpus.begin(), cpus.end());
    // After sorting, index 5 / 2 = 2 is the middle of five rounds and the front is the fastest; an
    // even number of rounds would have no single middle.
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

    // Ours and the shell on the same rows: domestic calls of ordinary extensions, so that each is one
    // insert in one transaction on both sides.
    std::vector<TvlFetchedHd> domestic;
    // Keeps numbers with exactly one leading zero and drops callers on a full hundred: 8123 stays,
    // 8100 goes.
    for (const TvlFetchedHd &r : records)
        if (r.CalledNum.startsWith(QLatin1Char('0')) && !r.CalledNum.startsWith(QLatin1String("00"))
            && (r.CallerNum.toInt() - 8000) % 100 != 0)
            domestic.push_back(r);
    QTemporaryDir scripts;
    const QString script = scripts.filePath(QStringLiteral("rows.sql")), empty = scripts.filePath(QStringLiteral("none.sql"));
    writeShellScript(empty, QString(), -1);
    const int paired = std::min<int>(stored, 10000);
    std::vector<double> ratios;
    double oursBest = 1e9, shellBest = 1e9;
    qint64 seq = 0;
    // Each stored record takes the next number, starting at 1. The counter is captured by
    // reference because main also moves it past the shell's marks.
    const auto mark = [&seq](TvlSqlFunc &sql) { WriteStoredMark(sql, ++seq); };
    for (int round = 0; round < rounds; ++round) {
        // Earlier phases and rounds have already left rows in gnhd, so the highest rowid marks
        // where this round begins. On an empty table coalesce gives 0, and the later rowid > 0
        // takes every row.
        const qint64 before = SqlFunc->GetScalarInt(QStringLiteral("select coalesce(max(rowid), 0) from gnhd"));
        const double cpu0 = processCpu();
        for (int i = 0; i < paired; ++i) {
            hd.Rate(domestic[size_t(i) % domestic.size()]);
            hd.SaveHuaDan(*SqlFunc, mark);
        }
        const double ours = processCpu() - cpu0;
        // Any record routed to another table would be missing from the shell's script, and the two
        // sides would be charged for different work. The query runs after our CPU time has been
        // taken.
        if (SqlFunc->GetScalarInt(QStringLiteral("select count(*) from gnhd where rowid > %1").arg(before)) != paired) {
            std::printf("rate + store vs sqlite3 shell: the rows did not all go to gnhd\n");
            return 1;
        }
        // The shell continues our numbering: in round one ours are 1 to 10,000, the shell's 10,001
        // to 20,000, and the next round of ours starts at 20,001.
        writeShellScript(script, QStringLiteral("gnhd"), before, seq + 1);
        seq += paired;
        const double start = shellCpu(db.databaseName(), empty), full = shellCpu(db.databaseName(), script);
        if (start < 0 || full < 0) {
            std::printf("rate + store vs sqlite3 shell: the shell failed\n");
            return 1;
        }
        // The floor keeps the divisor positive when start-up noise reaches the full figure. With
        // 0.30 s full, 0.01 s start-up and 0.32 s ours, the ratio is 0.32 / 0.29, about 1.10.
        const double shell = std::max(1e-6, full - start);
        ratios.push_back(ours / shell);
        oursBest = std::min(oursBest, ours);
        shellBest = std::min(shellBest, shell);
    }
    // The goal is only printed; a ratio above it does not change the exit status.
    std::printf("rate + store vs sqlite3 shell inserting the same rows: %.2fx its marginal CPU (median of %d paired "
                "rounds of %d rows; best ours %.3f s, shell %.3f s; goal <= 1.20x; load %s)\n",
                benchcommon::median(ratios), rounds, paired, oursBest, shellBest, benchcommon::loadAverage().constData());
    return 0;
}
