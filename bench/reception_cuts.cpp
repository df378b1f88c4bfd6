// Reception of records over connections that each end inside a record (every 10th record goes on
// on the next connection), against the same records over connections that each end on a line end:
// the TCP server receiver and the line extractor on loopback, the records of a separated format,
// each journalled as the running program journals it.
// Printed: the time from the first connection to the last line queued and the CPU per record of
// the receiving threads (the process less this main thread, which plays the exchange: it sends
// and polls), the median of the rounds; cut against uncut as the median of the rounds' ratios (a
// cut round against the uncut round run just before it); the whole process's CPU beside it.
//
//     bench_reception_cuts [records = 1500] [rounds = 31]
#include "benchcommon.h"
#include "acquisition/hdextract.h"
#include "acquisition/receivedjournal.h"
#include "acquisition/tst_tcphelpers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace wdorn;
using namespace wdorn::test;

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QByteArray record(int i)
{
    return QStringLiteral("%1,0571%2,T%3,2026-12-14 %4:%5:%6,%7,")
        .arg(8001 + i % 99)
        .arg(i, 7, 10, QLatin1Char('0'))
        .arg(1 + i % 8, 2, 10, QLatin1Char('0'))
        .arg(8 + (i / 3600) % 12, 2, 10, QLatin1Char('0'))
        .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(5 + i % 600)
        .toLatin1();
}

struct Round {
    double seconds = 0, cpu = 0, receiving = 0;
    int calls = 0;
};

// Sends one connection's bytes as an exchange does and waits until the extractor has queued the
// lines they complete (asked of the extractor, so the receiving threads do no work for the
// sender's polls).
bool sendConnection(quint16 port, const QByteArray &bytes, const THdExtractThread &extractor, int lines)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(15000))
        return false;
    s.write(bytes);
    s.disconnectFromHost();
    if (s.state() != QAbstractSocket::UnconnectedState)
        s.waitForDisconnected(15000);
    return pollUntil([&] { return extractor.QueuedLineCount() >= lines; });
}

// The records over connections of ten; cut: each connection but the last ends inside its tenth
// record, whose rest opens the next one.
Round receive(int records, bool cut)
{
    Round r;
    THdExtractThread extractor;   // not started: the lines stay queued
    ServerOnFreePort rx(extractor);
    if (!rx.listen())
        return r;
    std::vector<QByteArray> connections;
    QByteArray carry;
    for (int i = 0; i < records; i += 10) {
        QByteArray bytes = carry;
        carry.clear();
        for (int k = i; k < std::min(records, i + 10); ++k)
            bytes += record(k) + "\r\n";
        if (cut && i + 10 < records) {
            const qsizetype at = bytes.size() - 2 - (7 + i % 23);   // inside the tenth record
            carry = bytes.mid(at);
            bytes.truncate(at);
        }
        connections.push_back(bytes);
    }
    QElapsedTimer clock;
    clock.start();
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), sender = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    int lines = 0;
    for (const QByteArray &bytes : connections)
        if (!sendConnection(rx.port, bytes, extractor, lines += int(bytes.count('\n'))))
            return r;
    pollUntil([&] { return extractor.QueuedLineCount() >= records; }, 60000);
    r.seconds = clock.nsecsElapsed() / 1e9;
    r.cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    r.receiving = r.cpu - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - sender);
    r.calls = int(extractor.QueuedCallLines().size());
    stopAndWait(rx);
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("WDORN_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(20, std::atoi(argv[1])) : 1500;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 31;
    setTimerPeriodMinForTest(1);
    if (!ReceivedJournal::Global().Open(home.filePath(QStringLiteral("journal.log")))) {
        std::printf("reception cuts: the journal could not be opened\n");
        return 1;
    }
    if (!acqtest::makeSeparatedFormatCurrent(10)) {
        std::printf("reception cuts: the record format could not be stored\n");
        return 1;
    }
    std::vector<double> uncutTime, cutTime, uncutCpu, cutCpu, uncutReceiving, cutReceiving, ratios, senderRatios;
    int uncutCalls = 0, cutCalls = 0;
    for (int i = 0; i < rounds; ++i) {
        // In turn, so both meet the same machine.
        const Round u = receive(records, false);
        const Round c = receive(records, true);
        uncutTime.push_back(u.seconds);
        cutTime.push_back(c.seconds);
        uncutCpu.push_back(u.cpu);
        cutCpu.push_back(c.cpu);
        uncutReceiving.push_back(u.receiving);
        cutReceiving.push_back(c.receiving);
        // Each cut round against the uncut round beside it: what the machine did meanwhile weighs
        // on both.
        ratios.push_back(c.receiving / std::max(u.receiving, 1e-9));
        senderRatios.push_back(c.cpu / std::max(u.cpu, 1e-9));
        uncutCalls = u.calls;
        cutCalls = c.calls;
    }
    const double ratio = median(cutTime) / std::max(median(uncutTime), 1e-9);
    std::printf("reception cuts: %d records over connections of 10, every 10th cut across two (median of %d rounds): "
                "cut %.3f s, %.1f us CPU per record receiving (%.1f with the sender), %d calls; "
                "uncut %.3f s, %.1f us CPU per record receiving (%.1f with the sender), %d calls; "
                "cut %.2fx the time of uncut, %.2fx the receiving CPU (target <= 1.10x), %.2fx with the sender; "
                "load average %s\n",
                records, rounds, median(cutTime), 1e6 * median(cutReceiving) / records, 1e6 * median(cutCpu) / records,
                cutCalls, median(uncutTime), 1e6 * median(uncutReceiving) / records, 1e6 * median(uncutCpu) / records,
                uncutCalls, ratio, median(ratios), median(senderRatios), benchcommon::loadAverage().constData());
    return cutCalls == records && uncutCalls == records ? 0 : 1;
}
