// TCP reception figures: the whole pipeline (TCP server receiver, line extractor, processor, store
// into the call tables of an SQLite file) with the waits of a 1 ms timer period. A writer thread
// sends record lines to the listening port over loopback; a watcher thread with its own connection
// sees each row appear. Printed: the latency from the write of a line to its stored row at a paced
// rate (default 5 records per second), and records per second at full speed.
//
//     bench_links_tcp [paced records = 200] [rate per second = 5] [full-speed records = 500]
#include "benchcommon.h"
#include "acquisition/cmdsend.h"
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "billing/huadan.h"
#include "acquisition/acquisitiontestenv.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "formats/vlhdgsclasses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace wdorn;

namespace {

// The steady clock is shared by all threads and does not jump with the wall clock, so a writer's
// time can be subtracted from the watcher's.
qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Record i: its called number carries the index.
QByteArray recordLine(int i)
{
    // Record 3725 becomes "825,05710003725,T01,2016-05-01 09:02:05,125,". The index is padded to
    // seven digits after the 0571 prefix, which is what indexOfCalled relies on to get it back.
    return QStringLiteral("%1,0571%2,T01,2016-05-01 %3:%4:%5,125,\r\n")
        .arg(800 + i % 100)
        .arg(i, 7, 10, QLatin1Char('0'))
        .arg(8 + (i / 3600) % 12, 2, 10, QLatin1Char('0'))
        .arg((i / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

// Undoes the numbering of recordLine: "05710003725" gives 3725. A number without the prefix gives
// -1, which the watcher ignores.
int indexOfCalled(const QString &called)
{
    return called.startsWith(QLatin1String("0571")) ? called.mid(4).toInt() : -1;
}

// Sees rows appear in the call tables through its own connection and notes when each index showed.
class RowWatcher {
public:
    // One slot per expected record; 0 means that its row has not been seen yet.
    RowWatcher(const QString &file, int capacity) : m_file(file), m_seenUs(size_t(capacity), 0) {}
    ~RowWatcher() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        // Can be called more than once: main stops the watcher explicitly and the destructor does
        // so again. The joinable check makes the second call harmless, and a std::thread destroyed
        // unjoined would end the process.
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    int seen() const { return m_seen.load(); }
    qint64 seenUs(int i) const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_seenUs[size_t(i)];
    }

private:
    void run()
    {
        const QString name = QStringLiteral("bench-watcher");
        {
            // Qt allows a connection to be used only in the thread that created it, so it is
            // opened here and not in the constructor.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_file);
            // Read-only, so the watcher cannot alter what is measured; the busy timeout lets a
            // query wait up to a second for a lock instead of failing at once.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
            if (db.open()) {
                // The highest rowid seen so far in each of the eight tables. Each sweep asks only
                // for rows above it, so its cost does not grow with the table.
                std::vector<qint64> lastRowid(8, 0);
                while (!m_stop.load()) {
                    for (int kind = 0; kind < 8; ++kind) {
                        QSqlQuery q(db);
                        q.prepare(QStringLiteral("select rowid, callNum from %1 where rowid > ?").arg(CallTableName(kind)));
                        q.addBindValue(lastRowid[size_t(kind)]);
                        // A failed query leaves the rowid mark untouched, so the next sweep asks
                        // for the same rows again.
                        if (!q.exec())
                            continue;
                        while (q.next()) {
                            // Taken when the row is fetched, so the latency includes the wait for
                            // the next sweep as well as the store.
                            const qint64 now = nowUs();
                            lastRowid[size_t(kind)] = std::max(lastRowid[size_t(kind)], q.value(0).toLongLong());
                            const int i = indexOfCalled(q.value(1).toString());
                            std::lock_guard<std::mutex> g(m_lock);
                            // Only the first sighting of an index counts. A duplicate row would
                            // otherwise raise m_seen and let main stop waiting before all records
                            // are in.
                            if (i >= 0 && size_t(i) < m_seenUs.size() && m_seenUs[size_t(i)] == 0) {
                                m_seenUs[size_t(i)] = now;
                                // Raised after the time is noted and under the same lock, so
                                // whoever sees the count can also read the time behind it.
                                m_seen.fetch_add(1);
                            }
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } else {
                std::printf("watcher: cannot open %s\n", qPrintable(m_file));
            }
        }
        // The inner block has ended by now, which destroyed the connection object and its queries;
        // Qt requires that before a connection is removed.
        QSqlDatabase::removeDatabase(name);
    }

    QString m_file;
    mutable std::mutex m_lock;
    std::vector<qint64> m_seenUs;
    std::atomic<int> m_seen{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Connects to the receiver and writes lines [from, to) with the given gap (0: as fast as it can);
// notes the moment each write returned.
void writeLines(quint16 port, int from, int to, int gapUs, std::vector<qint64> &writtenUs, std::atomic<bool> &ok)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ok.store(false);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // Turns off the coalescing of small packets, which could hold a short line back and add to the
    // measured latency.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the receiver has taken the client
    const qint64 start = nowUs();
    for (int i = from; i < to; ++i) {
        if (gapUs > 0) {
            // Counted from the common start rather than from the previous line, so delays do not
            // add up: at a gap of 200,000 us the line ten places after the first is due at 2 s.
            const qint64 due = start + qint64(i - from) * gapUs;
            while (nowUs() < due)
                std::this_thread::sleep_for(std::chrono::microseconds(std::min<qint64>(due - nowUs(), 1000)));
        }
        const QByteArray line = recordLine(i);
        // A line sent only in part counts as a failure. MSG_NOSIGNAL makes a connection closed by
        // the receiver return an error instead of killing the process with SIGPIPE.
        if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size()) {
            ok.store(false);
            break;
        }
        // Needs no lock: one writer runs at a time, and main reads the times only after joining
        // it.
        writtenUs[size_t(i)] = nowUs();
    }
    ::shutdown(fd, SHUT_WR);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);
}

// Runs the main event loop (socket reads, stores) until cond holds or ms passed.
template <class F>
bool runUntil(F cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        // Each turn serves events for about 5 ms before cond is tested again. Sleeping here
        // instead would block the main thread's event handling.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank without interpolation: for 200 values, p99 gives 0.99 * 199 + 0.5 = 197.51 and
    // so index 197. The vector is a copy, so sorting leaves the caller's order alone.
    const size_t at = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[at];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // Text that is no number parses as 0. The lower bounds keep the counts and the rate usable as
    // divisors further down.
    const int paced = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200;
    const double rate = argc > 2 ? std::max(0.1, QByteArray(argv[2]).toDouble()) : 5.0;
    const int full = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 500;
    const int total = paced + full;

    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return 1;
    acqtest::makeSeparatedFormatCurrent();
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of the block, so
        // that the receiver can listen on the same number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    // The port and the reception style are stored before StartJfThreads, so the receiver finds
    // them when it starts.
    TTcpServerRecvOpt srv;
    srv.SrvPort = port;
    srv.SaveSettings();
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 2;
    style.m_StyleDesc = RecvStyleDescription(2);
    style.SaveToRegistry();

    InstallAcquisitionPipeline();
    RegisterLinkWorkers();
    StartJfThreads();
    if (!runUntil([] { return IsThreadClassRunning(QStringLiteral("TTcpServerRecv")); }, 5000)) {
        std::printf("the TCP server receiver did not start\n");
        return 1;
    }
    // The condition never holds, so this simply serves events for 300 ms.
    runUntil([] { return false; }, 300);   // the first open attempt listens

    RowWatcher watcher(db.databaseName(), total);
    watcher.start();
    // -1 marks a line that was never written, so the latency loop can leave it out.
    std::vector<qint64> writtenUs(size_t(total), -1);
    std::atomic<bool> ok{true};

    // 1. Paced.
    {
        std::thread writer(writeLines, port, 0, paced, int(1e6 / rate), std::ref(writtenUs), std::ref(ok));
        // The time the lines need plus 30 s of grace: 200 records at 5 per second give 70 s. A
        // failed writer ends the wait early.
        runUntil([&] { return watcher.seen() >= paced || !ok.load(); }, int(paced / rate * 1000) + 30000);
        writer.join();
    }
    std::vector<double> latMs;
    int within100 = 0;
    for (int i = 0; i < paced; ++i) {
        const qint64 seen = watcher.seenUs(i);
        if (seen > 0 && writtenUs[size_t(i)] > 0) {
            const double ms = double(seen - writtenUs[size_t(i)]) / 1000.0;
            latMs.push_back(ms);
            if (ms <= 100.0)
                ++within100;
        }
    }
    // The share within 100 ms is taken of all paced records, not of the stored ones, so a lost
    // record counts as a miss: 190 quick rows out of 200 give 95%.
    std::printf("paced %.1f records/s over TCP: %d of %d stored; latency write -> row: p50 %.1f ms, p99 %.1f ms, "
                "max %.1f ms; within 100 ms: %.2f%% (target 99%%)\n",
                rate, int(latMs.size()), paced, percentile(latMs, 50), percentile(latMs, 99),
                latMs.empty() ? 0.0 : *std::max_element(latMs.begin(), latMs.end()),
                100.0 * within100 / paced);

    // 2. Full speed.
    {
        std::thread writer(writeLines, port, paced, total, 0, std::ref(writtenUs), std::ref(ok));
        runUntil([&] { return watcher.seen() >= total || !ok.load(); }, 600000);
        writer.join();
        qint64 last = 0;
        for (int i = paced; i < total; ++i)
            last = std::max(last, watcher.seenUs(i));
        // The watcher counts across both runs, so the paced records already evaluated are taken
        // off.
        const int stored = watcher.seen() - int(latMs.size());
        // If no row of this run was seen, last is still 0 and the span comes out negative; the
        // test on s then prints a rate of 0.
        const double s = double(last - writtenUs[size_t(paced)]) / 1e6;   // first write to last row
        std::printf("full speed over TCP: %d of %d stored in %.2f s = %.1f records/s (one record per processor "
                    "wake of 20 ms: ceiling 50)\n",
                    stored, full, s, s > 0 ? stored / s : 0.0);
    }
    watcher.stop();
    StopJfThreads();
    QCoreApplication::processEvents();
    return ok.load() ? 0 : 1;
}
