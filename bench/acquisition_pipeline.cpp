// Acquisition pipeline figures: line assembly alone (MB/s, lines/s), and records per second end to
// end from the test feed into the call tables of an SQLite file (WAL, synchronous=NORMAL), with the
// peak memory and the memory after the drain.
#include "benchcommon.h"
#include "acquisition/filereadthread.h"
#include "acquisition/hdextract.h"
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "billing/huadan.h"
#include "acquisition/acquisitiontestenv.h"
#include "common/testdb.h"
#include "db/dmconnect.h"
#include "db/vlsqlfunction.h"
#include "formats/vlhdgsclasses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <cstdio>

using namespace wdorn;

namespace {

// Finds a line such as "VmRSS:   12345 kB" by its prefix, colon included, and returns 12345. Gives
// -1 when the file cannot be read or has no such line.
long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(field))
            return l.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

QByteArray makeLines(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("%1,0101234567%2,T01,2016-05-01 %3:%4:00,125,\r\n")
                   .arg(800 + i % 100)
                   .arg(i % 10)
                   .arg(8 + (i / 60) % 12, 2, 10, QLatin1Char('0'))
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .toLatin1();
    return out;
}

// Adds up all eight call tables, so the total does not depend on which kind a record was stored
// as.
int callRows()
{
    int n = 0;
    for (int kind = 0; kind < 8; ++kind)
        n += SqlFunc->CountRows(CallTableName(kind));
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    // 1. Assembly alone.
    {
        const QByteArray data = makeLines(200000);
        QStringList lines;
        // Carries a line cut by the end of one block into the next call. Each line is 46 bytes, so
        // a 65536-byte block ends 32 bytes into its 1425th line.
        HdPendingLine pending;
        QElapsedTimer t;
        t.start();
        for (qsizetype at = 0; at < data.size(); at += 65536) {
            AssembleHdLines(data.constData() + at, std::min<qsizetype>(65536, data.size() - at), 10, pending, lines);
            // Keeps the list from growing to all 200000 lines; the clearing is part of the
            // measured time.
            if (lines.size() > 10000)
                lines.clear();
        }
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("extractor AddBytes: %.1f MB in %.3f s = %.1f MB/s, %.0f lines/s\n", data.size() / 1e6, s,
                    data.size() / 1e6 / s, 200000 / s);
    }

    // 2. End to end through the test feed.
    test::TestDatabase db(QStringLiteral("sqlite"));
    if (!benchcommon::ready(db, QStringLiteral("sqlite")))
        return 1;
    acqtest::makeSeparatedFormatCurrent();
    TvlHdSaveOpt save;
    save.m_BSaveHd = true;
    // The daily files go under the test database's own home folder.
    save.m_SaveFilePath = db.home()->path(QStringLiteral("daily"));
    save.EnsureSaveFolder();
    save.SaveSettings();
    TvlDataRecvStyle style;
    style.m_RecvStyleId = 7;  // no receiver
    style.SaveToRegistry();
    const QString feed = db.home()->writeFile(QStringLiteral("feed.dat"), makeLines(records));

    StartJfThreads();
    // Read after the pipeline's threads have started, so their start-up memory belongs to the
    // baseline.
    const long before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    StartFileReadThread(feed);
    // Rows are counted about every 100 ms, so the measured time can run over by roughly that much.
    while (callRows() < records) {
        // The main thread keeps its event loop running (the processor stores through it).
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        // After ten minutes the wait is given up, and the figures are printed for the rows stored
        // so far.
        if (t.elapsed() > 600000)
            break;
    }
    const double s = t.nsecsElapsed() / 1e9;
    const int rows = callRows();
    // The peak covers the whole process since it started, the 9.2 MB of text from the assembly
    // step included.
    const long peak = statusKb("VmHWM:");
    StopJfThreads();
    // Handles events still queued for the main thread after the stop, before the remaining memory
    // is read.
    QCoreApplication::processEvents();
    const long after = statusKb("VmRSS:");
    std::printf("end to end: %d rows in %.2f s = %.1f records/s (ceiling 50 with a 1 ms period)\n", rows, s, rows / s);
    std::printf("memory: RSS before %ld KiB, peak (VmHWM) %ld KiB, after the drain %ld KiB\n", before, peak, after);
    return 0;
}
