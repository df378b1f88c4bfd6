// Lines parsed per second with each record-format kind (one core). Target: 2,000,000 per kind.
// Then a generated file of 1,000,000 lines goes through the line extractor and the fixed-column
// parser, and awk cuts the same columns out of the same file: CPU seconds of both and their ratio,
// in paired rounds on one core (target: 3 times the speed of awk). "extract" runs only that part.
#include "acquisition/hdextract.h"
#include "formats/hdlineparse.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <sched.h>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

using namespace wdorn;

namespace {

ThdgsOfPos fixedColumnFormat()
{
    // Start and end without year (the clock gives it), record id in front of the called number.
    ThdgsOfPos f;
    const VlDateTime now = VlDateTime::fromStoredText(QStringLiteral("2017-01-01 00:10:00"));
    f.SetClock([now] { return now; });
    f.BContainHDZZSJ = true;
    f.zjFrom = 1; f.zjTo = 6;
    f.bjFrom = 7; f.bjTo = 28;
    f.trkFrom = 29; f.trkTo = 33;
    f.bjLeftFilter = 2;
    f.qsYueFrom = 34; f.qsYueTo = 35; f.qsRiFrom = 36; f.qsRiTo = 37;
    f.qsShiFrom = 39; f.qsShiTo = 40; f.qsFenFrom = 41; f.qsFenTo = 42; f.qsMiaoFrom = 43; f.qsMiaoTo = 44;
    f.zzYueFrom = 46; f.zzYueTo = 47; f.zzRiFrom = 48; f.zzRiTo = 49;
    f.zzShiFrom = 51; f.zzShiTo = 52; f.zzFenFrom = 53; f.zzFenTo = 54; f.zzMiaoFrom = 55; f.zzMiaoTo = 56;
    TCallTypeItem out;
    out.strCallTypeId = QStringLiteral("01");
    f.CallTypes.Add(out);
    return f;
}

ThdgsOfSep separatedFormat()
{
    ThdgsOfSep f;
    f.BContainHDZZSJ = true;
    f.BContainZH = true;
    f.zjIndex = 1;
    f.bjIndex = 2;
    f.trkIndex = 3;
    f.qsDateTimeIndex = 4;
    f.zzDateTimeIndex = 5;
    f.zhIndex = 6;
    f.infoIdIndex = 7;
    TCallTypeItem out;
    out.strCallTypeId = QStringLiteral("O");
    f.CallTypes.Add(out);
    return f;
}

void run(const char *name, const ThdgsBase &format, const QStringList &lines)
{
    constexpr int total = 1000000;
    TvlFetchedHd record;
    int parsed = 0;
    const auto begin = std::chrono::steady_clock::now();
    const std::clock_t cpuBegin = std::clock();
    for (int i = 0; i < total; ++i)
        parsed += ParseHdLine(&format, lines.at(i % lines.size()), record) == 0;
    const double cpu = double(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // CPU time is the figure for one core on a busy machine; wall time is shown beside it.
    std::printf("%-18s %d lines (%d parsed): %9.0f lines per CPU second, %9.0f per wall second\n", name, total,
                parsed, total / cpu, total / wall);
}

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void extractAgainstAwk(const ThdgsBase &format, const QStringList &lines)
{
    constexpr int total = 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return;
        QByteArray all;
        for (int i = 0; i < total; ++i) {
            all += lines.at(i % lines.size()).toLatin1();
            all += '\n';
        }
        f.write(all);
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = in.readAll();

    // The extractor sees the bytes in receive-sized blocks. freshRecord: a new record per line, as
    // the receiving path queues one; otherwise one record is parsed again and again.
    const auto extractAndParse = [&](bool freshRecord, int &seen, int &parsed) {
        constexpr qsizetype block = 4096;
        HdPendingLine pending;
        QStringList got;
        TvlFetchedHd record;
        seen = 0;
        parsed = 0;
        const std::clock_t cpuBegin = std::clock();
        for (qsizetype at = 0; at < data.size(); at += block) {
            got.clear();
            AssembleHdLines(data.constData() + at, std::min(block, data.size() - at), 10, pending, got);
            for (const QString &l : got) {
                if (freshRecord) {
                    TvlFetchedHd own;
                    parsed += ParseHdLine(&format, l, own) == 0;
                } else {
                    parsed += ParseHdLine(&format, l, record) == 0;
                }
            }
            seen += int(got.size());
        }
        return double(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
    };

    const QByteArray awk = "awk '{a=substr($0,1,6);b=substr($0,7,22);c=substr($0,29,5);"
                           "d=substr($0,34,2);e=substr($0,36,2);g=substr($0,39,2);h=substr($0,41,2);"
                           "k=substr($0,43,2);l=substr($0,46,2);m=substr($0,48,2);o=substr($0,51,2);"
                           "p=substr($0,53,2);q=substr($0,55,2);n++} END{print n}' '"
        + path.toLocal8Bit() + "' > /dev/null";

    // Paired rounds, each ours then awk's, so that both see the same load; the median of the ratios
    // is the figure, the best of each beside it. Both run on the core this process is on (awk
    // inherits the affinity): on a shared machine the cores differ in speed from moment to moment.
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const bool pinned = cpu >= 0 && sched_setaffinity(0, sizeof one, &one) == 0;
    std::printf("paired rounds      %s\n", pinned ? qPrintable(QStringLiteral("on CPU %1").arg(cpu)) : "not pinned");
    constexpr int rounds = 7;
    std::vector<double> ours, theirs, ratios;
    int seen = 0;
    int parsed = 0;
    for (int r = 0; r < rounds; ++r) {
        const double o = extractAndParse(false, seen, parsed);
        const double childBegin = childCpuSeconds();
        const int rc = std::system(awk.constData());
        const double t = childCpuSeconds() - childBegin;
        if (rc != 0) {
            std::printf("awk substr()       not run (exit %d)\n", rc);
            return;
        }
        ours.push_back(o);
        theirs.push_back(t);
        ratios.push_back(t / o);
        std::printf("round %d            extract+parse %.3f s, awk %.3f s: %.2fx\n", r + 1, o, t, t / o);
    }
    int freshSeen = 0;
    int freshParsed = 0;
    const double fresh = extractAndParse(true, freshSeen, freshParsed);
    std::sort(ratios.begin(), ratios.end());
    const double bestOurs = *std::min_element(ours.begin(), ours.end());
    const double bestTheirs = *std::min_element(theirs.begin(), theirs.end());
    std::printf("extract+parse      %d lines (%d parsed): %9.0f lines per CPU second (best %.3f s)\n", seen, parsed,
                seen / bestOurs, bestOurs);
    std::printf("  new record/line  %d lines (%d parsed): %9.0f lines per CPU second (%.3f s)\n", freshSeen,
                freshParsed, freshSeen / fresh, fresh);
    std::printf("awk substr()       %d lines: %9.0f lines per CPU second (best %.3f s)\n", total, total / bestTheirs,
                bestTheirs);
    std::printf("ratio              extract+parse is %.2fx the speed of awk (median of %d paired rounds; best "
                "against best %.2fx)\n",
                ratios[rounds / 2], rounds, bestTheirs / bestOurs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList fixedLines = {
        QStringLiteral("8101  0113912345678         T01  1231 101530 1231 101600"),
        QStringLiteral("8102  02114                 T02  1231 090000 1231 090101"),
        QStringLiteral("8103  0102161234567         T01  1231 235930 0101 000110"),
        QStringLiteral("8105-F01-021-6123-4567      T01  1231 200000 1231 200200"),
    };
    const QStringList separatedLines = {
        QStringLiteral("801,013912345678,T01,2016-05-01 10:15:30,2016-05-01 10:16:00,,O,"),
        QStringLiteral("802,114,T02,2016/05/01 09:00:00,2016/05/01 09:01:01,,I,"),
        QStringLiteral("803, 02161234567 ,T01,2016-05-01 23:59:30,2016-05-02 00:01:10,8888,O,"),
        QStringLiteral("804,0085229876543,T03,2016-05-01 12:00:00,2016-05-01 13:00:00,,X,"),
    };
    const ThdgsOfPos pos = fixedColumnFormat();
    const ThdgsOfSep sep = separatedFormat();
    // "extract": only the extractor and parser against awk (for profiling).
    const bool extractOnly = argc > 1 && qstrcmp(argv[1], "extract") == 0;
    if (!extractOnly) {
        run("fixed columns", pos, fixedLines);
        run("separated fields", sep, separatedLines);
    }
    extractAgainstAwk(pos, fixedLines);
    return 0;
}
