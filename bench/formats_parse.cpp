// Parsing realistic exchange lines. A generator writes varied lines of four exchange-like layouts
// (three of fixed columns, one of separated fields): about 80 characters each, a 30-character
// called-number field, a two-digit year, AM/PM hours, an account column, 4,096 distinct lines per
// layout. Each layout's 1,000,000 lines go through the line extractor in receive-sized blocks and
// the parser, with a new record per line as the extractor makes them, and mawk cuts the same
// columns out of the same file with substr() (or splits the same fields): CPU seconds of both in
// paired rounds on one core, and their ratio.
// Targets: >= 3x the speed of mawk, and >= 2,500,000 lines per CPU second, for each layout.
// Usage: bench_formats_parse [rounds]
#include "benchcommon.h"
#include "acquisition/hdextract.h"
#include "formats/hdlineparse.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <memory>
#include <random>
#include <sched.h>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

using namespace wdorn;

namespace {

constexpr int kLines = 1000000;
constexpr int kDistinct = 4096;

// One layout: the format, a generator of one line and mawk's program over the same columns.
struct Layout {
    const char *name;
    std::unique_ptr<ThdgsBase> format;
    std::function<QByteArray(std::mt19937 &)> line;
    QByteArray awk;
    QByteArray awkOptions = {};
};

QByteArray digits(std::mt19937 &r, int n)
{
    QByteArray s(n, '0');
    for (int i = 0; i < n; ++i)
        s[i] = char('0' + r() % 10);
    return s;
}

QByteArray pad(QByteArray s, int width)
{
    if (s.size() < width)
        s += QByteArray(width - s.size(), ' ');
    return s.left(width);
}

QByteArray two(int v)
{
    return QByteArray::number(v).rightJustified(2, '0');
}

// A called number: local, long distance, mobile or international, sometimes with a line prefix.
QByteArray called(std::mt19937 &r)
{
    switch (r() % 4) {
    case 0: return digits(r, 8);
    case 1: return "0" + QByteArray::number(10 + r() % 990) + digits(r, 8);
    case 2: return "1" + QByteArray::number(30 + r() % 60) + digits(r, 8);
    default: return "00" + QByteArray::number(1 + r() % 98) + digits(r, 9 + r() % 6);
    }
}

QByteArray account(std::mt19937 &r)
{
    return r() % 5 == 0 ? digits(r, 6 + r() % 5) : QByteArray();
}

// Hour of a 12-hour clock and its mark.
void amPm(std::mt19937 &r, int &hour12, QByteArray &mark)
{
    const int h = int(r() % 24);
    mark = h < 12 ? "AM" : "PM";
    hour12 = h % 12 == 0 ? 12 : h % 12;
}

const VlDateTime kNow = VlDateTime::fromStoredText(QStringLiteral("2026-12-31 12:00:00"));

void outgoing(ThdgsBase &f)
{
    f.SetClock([] { return kNow; });
    TCallTypeItem out;
    out.strCallTypeId = QStringLiteral("01");
    f.CallTypes.Add(out);
}

std::vector<Layout> layouts()
{
    std::vector<Layout> all;
    {
        // Extension, trunk, called number, yy/mm/dd hh:mm AM, duration hh:mm:ss, account.
        auto f = std::make_unique<ThdgsOfPos>();
        outgoing(*f);
        f->BContainZH = true;
        f->zjFrom = 1; f->zjTo = 5; f->trkFrom = 7; f->trkTo = 9; f->bjFrom = 11; f->bjTo = 40;
        f->qsNianFrom = 42; f->qsNianTo = 43; f->qsYueFrom = 45; f->qsYueTo = 46; f->qsRiFrom = 48; f->qsRiTo = 49;
        f->qsShiFrom = 51; f->qsShiTo = 52; f->qsFenFrom = 54; f->qsFenTo = 55; f->qsAmPmFrom = 56; f->qsAmPmTo = 57;
        f->thShiFrom = 59; f->thShiTo = 60; f->thFenFrom = 62; f->thFenTo = 63; f->thMiaoFrom = 65; f->thMiaoTo = 66;
        f->ZHOption.zhDirectByPos = true; f->ZHOption.zhFrom = 68; f->ZHOption.zhTo = 77;
        all.push_back({"hotel columns", std::move(f),
                       [](std::mt19937 &r) -> QByteArray {
                           int h; QByteArray m;
                           amPm(r, h, m);
                           return pad(QByteArray::number(8000 + r() % 2000), 5) + ' ' + "T" + two(1 + r() % 16) + ' ' +
                                  pad(called(r), 30) + ' ' + "26/" + two(1 + r() % 12) + '/' + two(1 + r() % 28) + ' ' +
                                  two(h) + ':' + two(r() % 60) + m + ' ' + "00:" + two(r() % 60) + ':' + two(r() % 60) +
                                  ' ' + pad(account(r), 10) + "   ";
                       },
                       "{a=substr($0,1,5);b=substr($0,7,3);c=substr($0,11,30);d=substr($0,42,2);e=substr($0,45,2);"
                       "f=substr($0,48,2);g=substr($0,51,2);h=substr($0,54,2);i=substr($0,56,2);j=substr($0,59,2);"
                       "k=substr($0,62,2);l=substr($0,65,2);m=substr($0,68,10);n++} END{print n}"});
    }
    {
        // dd/mm/yy hh:mm:ssPM first, extension, trunk, called number, seconds, account.
        auto f = std::make_unique<ThdgsOfPos>();
        outgoing(*f);
        f->BContainZH = true;
        f->qsRiFrom = 1; f->qsRiTo = 2; f->qsYueFrom = 4; f->qsYueTo = 5; f->qsNianFrom = 7; f->qsNianTo = 8;
        f->qsShiFrom = 10; f->qsShiTo = 11; f->qsFenFrom = 13; f->qsFenTo = 14; f->qsMiaoFrom = 16; f->qsMiaoTo = 17;
        f->qsAmPmFrom = 18; f->qsAmPmTo = 19;
        f->zjFrom = 21; f->zjTo = 26; f->trkFrom = 28; f->trkTo = 31; f->bjFrom = 33; f->bjTo = 62;
        f->thMiaoFrom = 64; f->thMiaoTo = 68;
        f->ZHOption.zhDirectByPos = true; f->ZHOption.zhFrom = 70; f->ZHOption.zhTo = 79;
        all.push_back({"campus columns", std::move(f),
                       [](std::mt19937 &r) -> QByteArray {
                           int h; QByteArray m;
                           amPm(r, h, m);
                           return two(1 + r() % 28) + '/' + two(1 + r() % 12) + "/26 " + two(h) + ':' + two(r() % 60) +
                                  ':' + two(r() % 60) + m + ' ' + pad(QByteArray::number(600000 + r() % 9999), 6) + ' ' +
                                  pad("C" + QByteArray::number(r() % 100), 4) + ' ' + pad(called(r), 30) + ' ' +
                                  QByteArray::number(r() % 3600).rightJustified(5, '0') + ' ' + pad(account(r), 10) + ' ';
                       },
                       "{d=substr($0,1,2);e=substr($0,4,2);f=substr($0,7,2);g=substr($0,10,2);h=substr($0,13,2);"
                       "i=substr($0,16,2);j=substr($0,18,2);a=substr($0,21,6);b=substr($0,28,4);c=substr($0,33,30);"
                       "k=substr($0,64,5);m=substr($0,70,10);n++} END{print n}"});
    }
    {
        // Extension, called number, trunk, start yymmdd hhmmss, end yymmdd hhmmss, account.
        auto f = std::make_unique<ThdgsOfPos>();
        outgoing(*f);
        f->BContainZH = true;
        f->BContainHDZZSJ = true;
        f->zjFrom = 1; f->zjTo = 4; f->bjFrom = 6; f->bjTo = 35; f->trkFrom = 37; f->trkTo = 39;
        f->qsNianFrom = 41; f->qsNianTo = 42; f->qsYueFrom = 43; f->qsYueTo = 44; f->qsRiFrom = 45; f->qsRiTo = 46;
        f->qsShiFrom = 48; f->qsShiTo = 49; f->qsFenFrom = 50; f->qsFenTo = 51; f->qsMiaoFrom = 52; f->qsMiaoTo = 53;
        f->zzNianFrom = 55; f->zzNianTo = 56; f->zzYueFrom = 57; f->zzYueTo = 58; f->zzRiFrom = 59; f->zzRiTo = 60;
        f->zzShiFrom = 62; f->zzShiTo = 63; f->zzFenFrom = 64; f->zzFenTo = 65; f->zzMiaoFrom = 66; f->zzMiaoTo = 67;
        f->ZHOption.zhDirectByPos = true; f->ZHOption.zhFrom = 69; f->ZHOption.zhTo = 78;
        all.push_back({"start-end columns", std::move(f),
                       [](std::mt19937 &r) -> QByteArray {
                           const QByteArray day = "26" + two(1 + r() % 12) + two(1 + r() % 28);
                           const int h = int(r() % 23);
                           return pad(QByteArray::number(2000 + r() % 8000), 4) + ' ' + pad(called(r), 30) + ' ' +
                                  "T" + two(r() % 100) + ' ' + day + ' ' + two(h) + two(r() % 60) + two(r() % 60) + ' ' +
                                  day + ' ' + two(h + 1) + two(r() % 60) + two(r() % 60) + ' ' + pad(account(r), 10) + "  ";
                       },
                       "{a=substr($0,1,4);c=substr($0,6,30);b=substr($0,37,3);d=substr($0,41,2);e=substr($0,43,2);"
                       "f=substr($0,45,2);g=substr($0,48,2);h=substr($0,50,2);i=substr($0,52,2);j=substr($0,55,2);"
                       "k=substr($0,57,2);l=substr($0,59,2);o=substr($0,62,2);p=substr($0,64,2);q=substr($0,66,2);"
                       "m=substr($0,69,10);n++} END{print n}"});
    }
    {
        // Separated: extension, called number, trunk, start, seconds, account, record id.
        auto f = std::make_unique<ThdgsOfSep>();
        outgoing(*f);
        f->BContainZH = true;
        f->zjIndex = 1; f->bjIndex = 2; f->trkIndex = 3; f->qsDateTimeIndex = 4; f->durationIndex = 5;
        f->zhIndex = 6; f->infoIdIndex = 7;
        TCallTypeItem out;
        out.strCallTypeId = QStringLiteral("O");
        f->CallTypes.Add(out);
        all.push_back({"separated fields", std::move(f),
                       [](std::mt19937 &r) -> QByteArray {
                           return QByteArray::number(8000 + r() % 2000) + ',' + pad(called(r), 30) + ',' + "T" +
                                  two(r() % 100) + ",2026-" + two(1 + r() % 12) + '-' + two(1 + r() % 28) + ' ' +
                                  two(r() % 24) + ':' + two(r() % 60) + ':' + two(r() % 60) + ',' +
                                  QByteArray::number(r() % 3600) + ',' + account(r) + ",O,";
                       },
                       "{a=$1;c=$2;b=$3;d=$4;e=$5;m=$6;i=$7;n++} END{print n}", "-F,"});
    }
    return all;
}

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The extractor's work on the bytes, in receive-sized blocks, a record per line from its pool.
double extractAndParse(const ThdgsBase &format, const QByteArray &data, int &seen, int &parsed)
{
    constexpr qsizetype block = 4096;
    THdRecordPool records;
    HdPendingLine pending;
    QStringList got;
    seen = 0;
    parsed = 0;
    const std::clock_t cpuBegin = std::clock();
    for (qsizetype at = 0; at < data.size(); at += block) {
        got.clear();
        AssembleHdLines(data.constData() + at, std::min(block, data.size() - at), 10, pending, got);
        std::vector<std::shared_ptr<TvlFetchedHd>> taken;
        records.Take(size_t(got.size()), taken);
        for (qsizetype i = 0; i < got.size(); ++i)
            parsed += ParseHdLine(&format, got.at(i), *taken[size_t(i)]) == 0;
        seen += int(got.size());
    }
    return double(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
}

void runLayout(const Layout &layout, const QString &folder, int rounds)
{
    std::mt19937 random(20261215);
    std::vector<QByteArray> distinct;
    qsizetype width = 0;
    for (int i = 0; i < kDistinct; ++i) {
        distinct.push_back(layout.line(random));
        width += distinct.back().size();
    }
    QByteArray data;
    data.reserve((width / kDistinct + 1) * kLines);
    for (int i = 0; i < kLines; ++i) {
        data += distinct[size_t(i % kDistinct)];
        data += '\n';
    }
    const QString path = folder + QStringLiteral("/lines.txt");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
            std::printf("%-18s cannot write %s\n", layout.name, qPrintable(path));
            return;
        }
    }
    const QByteArray awk = "mawk " + layout.awkOptions + " '" + layout.awk + "' '" + path.toLocal8Bit() + "' > /dev/null";
    std::printf("%-18s %d lines, %d distinct, %lld characters each on average; e.g. \"%s\"\n", layout.name, kLines,
                kDistinct, qlonglong(width / kDistinct), distinct[0].constData());
    std::vector<double> ours, theirs, ratios;
    int seen = 0, parsed = 0;
    for (int r = 0; r < rounds; ++r) {
        const double o = extractAndParse(*layout.format, data, seen, parsed);
        const double childBegin = childCpuSeconds();
        const int rc = std::system(awk.constData());
        const double t = childCpuSeconds() - childBegin;
        if (rc != 0) {
            std::printf("%-18s mawk not run (exit %d)\n", layout.name, rc);
            return;
        }
        ours.push_back(o);
        theirs.push_back(t);
        ratios.push_back(t / o);
        std::printf("%-18s round %d: extract+parse %.3f s, mawk %.3f s: %.2fx\n", layout.name, r + 1, o, t, t / o);
    }
    std::sort(ratios.begin(), ratios.end());
    const double bestOurs = *std::min_element(ours.begin(), ours.end());
    const double bestTheirs = *std::min_element(theirs.begin(), theirs.end());
    std::printf("%-18s %d lines (%d parsed): %.0f lines per CPU second (best round; target >= 2500000), "
                "mawk %.0f; %.2fx the speed of mawk (median of %d paired rounds; target >= 3.00x); load average %s\n",
                layout.name, seen, parsed, seen / bestOurs, kLines / bestTheirs, ratios[ratios.size() / 2], rounds,
                benchcommon::loadAverage().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, argc > 1 ? atoi(argv[1]) : 5);
    // Both sides of a pair run on the core this process is on (mawk inherits the affinity): on a
    // shared machine the cores differ in speed from moment to moment.
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const bool pinned = cpu >= 0 && sched_setaffinity(0, sizeof one, &one) == 0;
    std::printf("paired rounds      %s\n", pinned ? qPrintable(QStringLiteral("on CPU %1").arg(cpu)) : "not pinned");
    QTemporaryDir dir;
    for (const Layout &l : layouts())
        runLayout(l, dir.path(), rounds);
    return 0;
}
