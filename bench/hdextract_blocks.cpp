// The line extractor's cost per MB of received bytes, in 64 KiB blocks, by what the blocks hold:
// record lines as an exchange sends them, lines with NUL/XON/XOFF between them, blocks of NUL
// only (a zero-filled record file read in 64 KiB pieces) and of 0x80-0xFF bytes only (line noise
// at a wrong baud rate). Every packing the processor has is measured; the blocks without a line
// are to cost no more than twice the record lines.
// Usage: bench_hdextract_blocks [rounds]
#include "acquisition/hdextract.h"
#include "benchcommon.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>
#include <ctime>

using namespace wdorn;

namespace {

constexpr qsizetype kBlock = 64 * 1024;
constexpr qsizetype kBytes = 64 * 1024 * 1024;

QByteArray recordLines(const QByteArray &between)
{
    QRandomGenerator random(63);
    QByteArray out;
    out.reserve(kBytes + 256);
    while (out.size() < kBytes) {
        out += QByteArray::number(800 + random.bounded(200)) + ',' + QByteArray::number(10000000000LL + random.bounded(1 << 30))
               + ",T0" + QByteArray::number(random.bounded(10)) + ",2016-05-" + QByteArray::number(10 + random.bounded(18))
               + ' ' + QByteArray::number(10 + random.bounded(13)) + ':' + QByteArray::number(10 + random.bounded(49)) + ":00,"
               + QByteArray::number(random.bounded(3600)) + ",\r\n" + between;
    }
    out.truncate(kBytes);
    return out;
}

QByteArray highBytes()
{
    QRandomGenerator random(64);
    QByteArray out(kBytes, '\0');
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(0x80 + random.bounded(0x80));
    return out;
}

// CPU milliseconds per MB, the best of the rounds.
double msPerMb(const QByteArray &data, int rounds, qint64 &lines)
{
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        HdPendingLine pending;
        QStringList got;
        lines = 0;
        const std::clock_t begin = std::clock();
        for (qsizetype at = 0; at < data.size(); at += kBlock) {
            got.clear();
            AssembleHdLines(data.constData() + at, std::min(kBlock, data.size() - at), 10, pending, got);
            lines += got.size();
        }
        const double seconds = double(std::clock() - begin) / CLOCKS_PER_SEC;
        best = std::min(best, seconds * 1000.0 / (double(data.size()) / 1048576.0));
    }
    return best;
}

const char *packingName(HdCompactScans scans)
{
    switch (scans) {
    case HdCompactScans::Plain: return "plain";
    case HdCompactScans::Shuffle: return "shuffle";
    case HdCompactScans::Compress: return "compress";
    }
    return "?";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = std::max(1, argc > 1 ? atoi(argv[1]) : 5);
    struct Input {
        const char *name;
        QByteArray data;
    };
    const std::vector<Input> inputs = {
        {"record lines", recordLines({})},
        {"lines+NUL/XON/XOFF", recordLines(QByteArray("\0\x11\x13\0\0\0\0\0", 8))},
        {"NUL", QByteArray(kBytes, '\0')},
        {"0x80-0xFF", highBytes()},
    };
    std::printf("extractor, %lld MB per input in %lld KiB blocks, best of %d rounds; load average %s\n",
                qlonglong(kBytes >> 20), qlonglong(kBlock >> 10), rounds, benchcommon::loadAverage().constData());
    const HdCompactScans best = BestHdCompactScans();
    for (HdCompactScans scans : {HdCompactScans::Plain, HdCompactScans::Shuffle, HdCompactScans::Compress}) {
        if (scans > best)
            break;
        SetHdCompactScans(scans);
        double lineCost = 0;
        for (const Input &in : inputs) {
            qint64 lines = 0;
            const double cost = msPerMb(in.data, rounds, lines);
            if (lineCost == 0)
                lineCost = cost;
            std::printf("%-9s %-19s %7.3f ms per MB (%.2fx record lines), %lld lines\n", packingName(scans), in.name,
                        cost, cost / lineCost, qlonglong(lines));
        }
    }
    SetHdCompactScans(best);
    return 0;
}
