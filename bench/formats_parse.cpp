// Parsing realistic exchange lines of both layout kinds the format editor offers. A generator
// draws varied lines for each layout: fixed columns (80-character lines, a 131-character line, a
// line padded with TABs) and separated fields (a short comma line, a long "|" line whose fields are
// padded with blanks and TABs); called numbers of every kind, two- and four-digit years, AM/PM
// hours, accounts in some lines. Each layout's 1,000,000 lines (65,536 distinct ones) go through
// the line extractor in receive-sized blocks and the parser, with a new record per line as the
// extractor makes them; mawk cuts the same columns with substr() (or splits the same fields) from
// the same file. Paired rounds on one core alternate the two; mawk's marginal CPU is its CPU on the
// lines less its CPU on a one-line file. Printed per layout, and per kind as the median of all its
// paired ratios.
// Targets: >= 3x mawk's marginal CPU for each kind, and >= 2,500,000 lines per CPU second.
// Then reception's clock: the 131-character layout without its year columns (the year comes from
// the clock) goes through the same work with TZ unset and with TZ=UTC in alternate rounds.
// Target: with TZ unset at most 1.2x the CPU of TZ=UTC.
// Usage: bench_formats_parse [rounds [layout name | clock]]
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
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace wdorn;

namespace {

constexpr int kLines = 1000000;
constexpr int kDistinct = 65536;

// One layout: the format, a generator of one line and mawk's program over the same columns.
struct Layout {
    const char *name;
    const char *kind;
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
        all.push_back({"hotel columns", "positional", std::move(f),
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
        all.push_back({"campus columns", "positional", std::move(f),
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
        all.push_back({"start-end columns", "positional", std::move(f),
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
        // 131 characters: sequence, extension, trunk, called and dialled numbers, yyyy-mm-dd
        // hh:mm:ss, seconds right-justified, account.
        auto f = std::make_unique<ThdgsOfPos>();
        outgoing(*f);
        f->BContainZH = true;
        f->zjFrom = 12; f->zjTo = 19; f->trkFrom = 21; f->trkTo = 24; f->bjFrom = 26; f->bjTo = 57;
        f->qsNianFrom = 92; f->qsNianTo = 95; f->qsYueFrom = 97; f->qsYueTo = 98; f->qsRiFrom = 100; f->qsRiTo = 101;
        f->qsShiFrom = 103; f->qsShiTo = 104; f->qsFenFrom = 106; f->qsFenTo = 107; f->qsMiaoFrom = 109;
        f->qsMiaoTo = 110; f->thMiaoFrom = 112; f->thMiaoTo = 119;
        f->ZHOption.zhDirectByPos = true; f->ZHOption.zhFrom = 121; f->ZHOption.zhTo = 130;
        all.push_back({"wide columns", "positional", std::move(f),
                       [](std::mt19937 &r) -> QByteArray {
                           const QByteArray number = called(r);
                           return digits(r, 10) + ' ' + pad(QByteArray::number(100 + r() % 90000), 8) + ' ' + "T" +
                                  QByteArray::number(r() % 1000).rightJustified(3, '0') + ' ' + pad(number, 32) + ' ' +
                                  pad((r() % 3 == 0 ? "9" : "") + number, 32) + ' ' + "2026-" + two(1 + r() % 12) + '-' +
                                  two(1 + r() % 28) + ' ' + two(r() % 24) + ':' + two(r() % 60) + ':' + two(r() % 60) +
                                  ' ' + QByteArray::number(r() % 7200).rightJustified(8, ' ') + ' ' +
                                  pad(account(r), 10) + ' ';
                       },
                       "{a=substr($0,12,8);b=substr($0,21,4);c=substr($0,26,32);d=substr($0,92,4);e=substr($0,97,2);"
                       "f=substr($0,100,2);g=substr($0,103,2);h=substr($0,106,2);i=substr($0,109,2);"
                       "k=substr($0,112,8);m=substr($0,121,10);n++} END{print n}"});
    }
    {
        // TAB-padded columns: fixed-width fields with one to three TABs between them, which the
        // extractor drops (mawk deletes them too): extension, called number, trunk, yy/mm/dd,
        // hh:mm:ss, seconds, account.
        auto f = std::make_unique<ThdgsOfPos>();
        outgoing(*f);
        f->BContainZH = true;
        f->zjFrom = 1; f->zjTo = 6; f->bjFrom = 7; f->bjTo = 30; f->trkFrom = 31; f->trkTo = 34;
        f->qsNianFrom = 35; f->qsNianTo = 36; f->qsYueFrom = 38; f->qsYueTo = 39; f->qsRiFrom = 41; f->qsRiTo = 42;
        f->qsShiFrom = 43; f->qsShiTo = 44; f->qsFenFrom = 46; f->qsFenTo = 47; f->qsMiaoFrom = 49; f->qsMiaoTo = 50;
        f->thMiaoFrom = 51; f->thMiaoTo = 55;
        f->ZHOption.zhDirectByPos = true; f->ZHOption.zhFrom = 56; f->ZHOption.zhTo = 65;
        all.push_back({"TAB columns", "positional", std::move(f),
                       [](std::mt19937 &r) -> QByteArray {
                           const auto tabs = [&r] { return QByteArray(1 + r() % 3, '\t'); };
                           return pad(QByteArray::number(100 + r() % 9900), 6) + tabs() + pad(called(r), 24) + tabs() +
                                  pad("T" + QByteArray::number(r() % 100), 4) + tabs() + two(20 + r() % 7) + '/' +
                                  two(1 + r() % 12) + '/' + two(1 + r() % 28) + tabs() + two(r() % 24) + ':' +
                                  two(r() % 60) + ':' + two(r() % 60) + tabs() +
                                  QByteArray::number(r() % 3600).rightJustified(5, ' ') + tabs() + pad(account(r), 10) +
                                  tabs();
                       },
                       "{gsub(/\\t/,\"\");a=substr($0,1,6);c=substr($0,7,24);b=substr($0,31,4);d=substr($0,35,2);"
                       "e=substr($0,38,2);f=substr($0,41,2);g=substr($0,43,2);h=substr($0,46,2);i=substr($0,49,2);"
                       "k=substr($0,51,5);m=substr($0,56,10);n++} END{print n}"});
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
        all.push_back({"comma fields", "separated", std::move(f),
                       [](std::mt19937 &r) -> QByteArray {
                           return QByteArray::number(8000 + r() % 2000) + ',' + pad(called(r), 30) + ',' + "T" +
                                  two(r() % 100) + ",2026-" + two(1 + r() % 12) + '-' + two(1 + r() % 28) + ' ' +
                                  two(r() % 24) + ':' + two(r() % 60) + ':' + two(r() % 60) + ',' +
                                  QByteArray::number(r() % 3600) + ',' + account(r) + ",O,";
                       },
                       "{a=$1;c=$2;b=$3;d=$4;e=$5;m=$6;i=$7;n++} END{print n}", "-F,"});
    }
    {
        // Long "|" lines, fields padded with blanks and TABs: sequence, extension, trunk, called and
        // dialled numbers, start, end, seconds, account, cost, record id.
        auto f = std::make_unique<ThdgsOfSep>();
        outgoing(*f);
        f->FieldSeparator = QStringLiteral("|");
        f->BContainZH = true;
        f->zjIndex = 2; f->trkIndex = 3; f->bjIndex = 4; f->qsDateTimeIndex = 6; f->durationIndex = 8;
        f->zhIndex = 9; f->infoIdIndex = 11;
        TCallTypeItem out;
        out.strCallTypeId = QStringLiteral("O");
        f->CallTypes.Add(out);
        all.push_back({"long bar fields", "separated", std::move(f),
                       [](std::mt19937 &r) -> QByteArray {
                           const auto padded = [&r](QByteArray v, int width) {
                               while (v.size() < width)
                                   v += r() % 4 == 0 ? '\t' : ' ';
                               return v;
                           };
                           const QByteArray number = called(r);
                           const QByteArray day = "2026-" + two(1 + r() % 12) + '-' + two(1 + r() % 28) + ' ';
                           const int h = int(r() % 23);
                           return digits(r, 10) + '|' + padded(QByteArray::number(100 + r() % 90000), 8) + '|' +
                                  padded("T" + QByteArray::number(r() % 1000), 5) + '|' + padded(number, 24) + '|' +
                                  padded("9" + number, 24) + '|' + day + two(h) + ':' + two(r() % 60) + ':' +
                                  two(r() % 60) + '|' + day + two(h + 1) + ':' + two(r() % 60) + ':' + two(r() % 60) +
                                  '|' + padded(QByteArray::number(r() % 3600), 6) + '|' + padded(account(r), 10) + '|' +
                                  QByteArray::number(r() % 10000) + ".00|O|";
                       },
                       "{a=$2;b=$3;c=$4;d=$6;e=$8;m=$9;i=$11;n++} END{print n}", "-F'|'"});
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

// Reception's clock read with TZ unset and with TZ=UTC: the 131-character layout with its year
// taken from the clock, as reception parses it (and once, for comparison, with the local time
// read for each line).
void clockRounds(const Layout &wide, int rounds)
{
    std::unique_ptr<ThdgsBase> base = wide.format->Clone();
    auto *f = dynamic_cast<ThdgsOfPos *>(base.get());
    if (!f)
        return;
    f->qsNianFrom = f->qsNianTo = 0;
    std::mt19937 random(20261215);
    std::vector<QByteArray> distinct;
    for (int i = 0; i < kDistinct; ++i)
        distinct.push_back(wide.line(random));
    QByteArray data;
    for (int i = 0; i < kLines; ++i)
        data += distinct[size_t(i % kDistinct)] + '\n';
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    const auto setTz = [](const char *tz) {
        if (tz)
            qputenv("TZ", tz);
        else
            qunsetenv("TZ");
        tzset();
    };
    int seen = 0, parsed = 0;
    setTz(nullptr);
    const double perLine = extractAndParse(*f, data, seen, parsed);
    std::printf("clock              TZ unset, the local time read for each line: %.3f s, %.0f lines per CPU second "
                "(%d parsed)\n", perLine, seen / perLine, parsed);
    f->SetClock(ReceptionClock);
    std::vector<double> unset, utc, ratios;
    for (int r = 0; r < rounds; ++r) {
        setTz(nullptr);
        unset.push_back(extractAndParse(*f, data, seen, parsed));
        setTz("UTC");
        utc.push_back(extractAndParse(*f, data, seen, parsed));
        ratios.push_back(unset.back() / utc.back());
        std::printf("clock              round %d: reception's clock, TZ unset %.3f s, TZ=UTC %.3f s: %.2fx\n", r + 1,
                    unset.back(), utc.back(), ratios.back());
    }
    setTz(hadTz ? savedTz.constData() : nullptr);
    const double bestUnset = *std::min_element(unset.begin(), unset.end());
    const double bestUtc = *std::min_element(utc.begin(), utc.end());
    std::printf("clock              %d lines (%d parsed): TZ unset %.0f, TZ=UTC %.0f lines per CPU second (best round); "
                "TZ unset %.2fx the CPU of TZ=UTC (median of %d paired rounds; target <= 1.20x); load average %s\n",
                seen, parsed, seen / bestUnset, seen / bestUtc, benchcommon::median(ratios), rounds,
                benchcommon::loadAverage().constData());
}

// The CPU seconds the shell command spends (with its children).
double commandCpu(const QByteArray &command, int &rc)
{
    const double begin = childCpuSeconds();
    rc = std::system(command.constData());
    return childCpuSeconds() - begin;
}

// The paired ratios of the layout's rounds (mawk's marginal CPU over ours); none when mawk failed.
std::vector<double> runLayout(const Layout &layout, const QString &folder, int rounds)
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
    const QString onePath = folder + QStringLiteral("/one.txt");
    {
        QFile f(path);
        QFile one(onePath);
        const QByteArray first = distinct[0] + '\n';
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !one.open(QIODevice::WriteOnly)
            || one.write(first) != first.size()) {
            std::printf("%-18s cannot write %s\n", layout.name, qPrintable(folder));
            return {};
        }
    }
    const auto awkOn = [&](const QString &file) -> QByteArray {
        return "mawk " + layout.awkOptions + " '" + layout.awk + "' '" + file.toLocal8Bit() + "' > /dev/null";
    };
    const qsizetype longest =
        std::max_element(distinct.begin(), distinct.end(), [](const auto &x, const auto &y) { return x.size() < y.size(); })
            ->size();
    QByteArray shown = distinct[0];
    shown.replace('\t', "\\t");
    std::printf("%-18s %s, %d lines, %d distinct, %lld characters on average, %lld the longest; e.g. \"%s\"\n",
                layout.name, layout.kind, kLines, kDistinct, qlonglong(width / kDistinct), qlonglong(longest),
                shown.constData());
    std::vector<double> ours, theirs, ratios;
    int seen = 0, parsed = 0;
    for (int r = 0; r < rounds; ++r) {
        const double o = extractAndParse(*layout.format, data, seen, parsed);
        int rc = 0;
        int rcOne = 0;
        const double all = commandCpu(awkOn(path), rc);
        const double start = commandCpu(awkOn(onePath), rcOne);
        if (rc != 0 || rcOne != 0) {
            std::printf("%-18s mawk not run (exit %d)\n", layout.name, rc != 0 ? rc : rcOne);
            return {};
        }
        const double t = std::max(all - start, 1e-6);
        ours.push_back(o);
        theirs.push_back(t);
        ratios.push_back(t / o);
        std::printf("%-18s round %d: extract+parse %.3f s, mawk %.3f s marginal (%.3f s start): %.2fx\n", layout.name,
                    r + 1, o, t, start, t / o);
    }
    const double bestOurs = *std::min_element(ours.begin(), ours.end());
    const double bestTheirs = *std::min_element(theirs.begin(), theirs.end());
    std::printf("%-18s %d lines (%d parsed): %.0f lines per CPU second (best round; target >= 2500000), "
                "mawk %.0f; %.2fx mawk's marginal CPU (median of %d paired rounds)\n",
                layout.name, seen, parsed, seen / bestOurs, kLines / bestTheirs, benchcommon::median(ratios), rounds);
    return ratios;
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
    std::vector<std::pair<const char *, std::vector<double>>> kinds;
    const std::vector<Layout> all = layouts();
    for (const Layout &l : all) {
        if (argc > 2 && std::strcmp(argv[2], l.name) != 0)
            continue;
        const std::vector<double> ratios = runLayout(l, dir.path(), rounds);
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto &k) { return !std::strcmp(k.first, l.kind); });
        if (kind == kinds.end())
            kind = kinds.insert(kinds.end(), {l.kind, {}});
        kind->second.insert(kind->second.end(), ratios.begin(), ratios.end());
    }
    for (const auto &[kind, ratios] : kinds)
        std::printf("%-18s %.2fx mawk's marginal CPU (median of %zu paired ratios; target >= 3.00x); load average %s\n",
                    kind, benchcommon::median(ratios), ratios.size(), benchcommon::loadAverage().constData());
    if (argc <= 2 || std::strcmp(argv[2], "clock") == 0)
        for (const Layout &l : all)
            if (!std::strcmp(l.name, "wide columns"))
                clockRounds(l, rounds);
    return 0;
}
