// Record files read per second from a folder of 10,000 records (C&C08 "*.bil" and 9000-series
// "*.dat"), with the history saved as reading goes; the cost of a pass over an unchanged folder; a
// restart without duplicates; and the paced rate with the 10 ms pause per record.
// Usage: bench_pbxfiles_read [records] [files] [paced-records]
#include "acquisition/vlpbxhdfileread.h"
#include "common/testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace wdorn;

namespace {

// Builds a binary record of fixed length; only the time and the byte at 62 vary with n. Each
// replacement is as long as the bytes it covers, because a different length would shift all the
// later fields.
QByteArray cc08(int n)
{
    QByteArray r(118, '\0');
    const int s = n % 86400;
    // The time is stored as plain byte values, not as digits: n = 3725 gives 1, 2, 5 for 01:02:05.
    // It starts over after 86,400 records.
    const char start[6] = {15, 3, 4, char(s / 3600 % 24), char(s / 60 % 60), char(s % 60)};
    r.replace(8, 6, QByteArray(start, 6));
    r.replace(14, 6, QByteArray(start, 6));
    r.replace(26, 8, QByteArray::fromHex("80011fffffffffff"));
    r.replace(38, 10, QByteArray::fromHex("02012345678fffffffff"));
    r[62] = char(n & 0xFF);
    return r;
}

QByteArray tl9000(int n)
{
    const int s = n % 86400;
    auto two = [](int v) { return QByteArray::number(v).rightJustified(2, '0'); };
    // A text record of constant length without a line end. Padding each part of the time to two
    // digits keeps that length: 5 becomes "05".
    return QByteArray("000018001 O02012345678        T0012015-03-04") + two(s / 3600 % 24) + ':' + two(s / 60 % 60) +
           ':' + two(s % 60) + "00:01:05----";
}

void fill(const QString &folder, int kind, int records, int files)
{
    for (int f = 0; f < files; ++f) {
        QFile out(QStringLiteral("%1/%2.%3").arg(folder).arg(20150301 + f).arg(kind ? "dat" : "bil"));
        out.open(QIODevice::WriteOnly);
        QByteArray bytes;
        // Deals the records out in turn: with 10 files, file 3 gets records 3, 13, 23 and so on,
        // so the files differ by one record at most.
        for (int i = f; i < records; i += files)
            bytes += kind ? tl9000(i) : cc08(i);
        out.write(bytes);
    }
}

struct Count {
    qint64 n = 0;
};
// The reader hands back the pointer given to ReadNewRecords, which must therefore point to a
// Count.
void counted(void *user, const TvlFetchedHd &) { ++static_cast<Count *>(user)->n; }

// Makes a reader that is ready for a pass: the pause is set and the saved history loaded before
// any folder is scanned.
std::unique_ptr<IvlPbxHdFileRead> reader(const QString &folder, int kind, int pause)
{
    TPbxHdFileOpt opt;
    opt.PbxHdFilePath = folder;
    opt.PbxHdFileType = kind;
    auto r = CreatePbxHdFileReader(opt);
    r->SetRecordPauseMs(pause);
    r->SetErrorReporter([](const QString &t) { std::fprintf(stderr, "%s\n", qPrintable(t)); });
    r->ReadPbxHdFileHis();
    return r;
}

// The steps build on each other: find the files, update what is known of them, then read what is
// new. All three are in the returned time.
qint64 pass(IvlPbxHdFileRead &r, Count &c)
{
    QElapsedTimer t;
    t.start();
    r.ScanPbxHdFile();
    r.UpdatePbxHdFileInfo();
    r.ReadNewRecords(counted, &c);
    return t.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::TestHome home;
    const int records = argc > 1 ? atoi(argv[1]) : 10000;
    const int files = argc > 2 ? atoi(argv[2]) : 10;
    const int paced = argc > 3 ? atoi(argv[3]) : 300;
    for (int kind = 0; kind < 2; ++kind) {
        QTemporaryDir dir;
        fill(dir.path(), kind, records, files);
        // Removes the history left by the previous kind, so that the first pass starts from
        // nothing.
        QFile::remove(TPbxHdFileOpt().m_HisFileName);
        Count c;
        auto r = reader(dir.path(), kind, 0);
        const qint64 first = pass(*r, c);
        Count again;
        // The same reader over an untouched folder: this shows the cost of looking for changes,
        // and the count should stay 0.
        const qint64 second = pass(*r, again);
        r.reset();  // no closing save: a crash
        Count restart;
        // A second reader knows only what the history file holds, so the records it delivers are
        // those that a restart reads twice.
        auto r2 = reader(dir.path(), kind, 0);
        pass(*r2, restart);
        std::printf("%s: %lld records in %d files read in %.1f ms = %.0f records/s (history saved per file and "
                    "every 20 records, %lld bytes); unchanged pass %.2f ms, %lld records; restart after a crash: "
                    "%lld records again\n",
                    kind ? "9000 *.dat" : "C&C08 *.bil", c.n, files, first / 1e6, c.n / (first / 1e9),
                    QFileInfo(TPbxHdFileOpt().m_HisFileName).size(), second / 1e6, again.n, restart.n);
    }
    {
        // The pacing: 10 ms after every record.
        QTemporaryDir dir;
        // With a pause of 10 ms, the default 300 records take at least 3 s, so the rate stays
        // below 100 records/s.
        fill(dir.path(), 0, paced, 1);
        QFile::remove(TPbxHdFileOpt().m_HisFileName);
        Count c;
        auto r = reader(dir.path(), 0, 10);
        const qint64 ns = pass(*r, c);
        // The last figure projects the measured rate: at 95 records/s, 10,000 records would take
        // about 105 s.
        std::printf("paced (10 ms per record): %lld records in %.1f ms = %.1f records/s; 10,000 records would take "
                    "%.0f s\n",
                    c.n, ns / 1e6, c.n / (ns / 1e9), 10000.0 / (c.n / (ns / 1e9)));
    }
    return 0;
}
