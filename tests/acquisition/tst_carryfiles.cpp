// The files that keep a sender's unfinished line (RecvCarry), through the TCP server receiver: a
// write that fails for a full disk, many senders leaving unfinished lines beyond the files' bound,
// and a huge or damaged file found at start.
#include "acquisition/hdcarry.h"
#include "acquisition/hdextract.h"
#include "acquisition/receivedjournal.h"
#include "acquisition/socketlinks.h"
#include "acquisition/tcpserverrecv.h"
#include "common/testenv.h"
#include "db/connectionprovider.h"
#include "tst_tcphelpers.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace wdorn;
using namespace wdorn::test;

namespace {

// Record i of the separated test format.
QByteArray recordOf(int i)
{
    return "8" + QByteArray::number(i) + ",0101000001,T01,2016-05-01 08:10:00,65,";
}

QStringList calls(std::initializer_list<int> records)
{
    QStringList out;
    for (const int i : records)
        out << QString::fromLatin1(recordOf(i));
    return out;
}

// The program's journal, open in a folder of its own while this lives.
class TestJournal : public QTemporaryDir {
public:
    bool open() { return ReceivedJournal::Global().Open(filePath(QStringLiteral("journal.log"))); }
    ~TestJournal() { ReceivedJournal::Global().Close(); }
};

// Every entry of the carry folder, temporary files included.
QStringList carryEntries()
{
    return QDir(HdCarryFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A full disk for this process while it lives: files cannot grow beyond limit bytes (a write
// beyond fails with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit now = m_old;
        now.rlim_cur = limit;
        m_set = ::setrlimit(RLIMIT_FSIZE, &now) == 0;
    }
    ~FileSizeLimit() { lift(); }
    bool isSet() const { return m_set; }
    void lift()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        m_set = false;
        if (m_oldHandler != SIG_ERR)
            std::signal(SIGXFSZ, m_oldHandler);
        m_oldHandler = SIG_ERR;
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_ERR;
    bool m_set = false;
};

// Bytes this process read from files and sockets so far.
qint64 bytesRead()
{
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Loopback address n (from 127.1.1.1 on, each of its parts 1-254).
QByteArray loopbackAddress(int n)
{
    return "127." + QByteArray::number(1 + n / (254 * 254)) + '.' + QByteArray::number(1 + n / 254 % 254) + '.'
           + QByteArray::number(1 + n % 254);
}

// A connection from address that sends bytes and closes, without waiting for the receiver.
bool sendFrom(const QByteArray &address, quint16 port, const QByteArray &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    to.sin_port = htons(port);
    bool ok = ::inet_pton(AF_INET, address.constData(), &from.sin_addr) == 1
              && ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr) == 1
              && ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) == 0
              && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    ok = ok && ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    ::close(fd);
    return ok;
}

// Counts the message window's lines that hold a text, reading only the lines added since the last
// call.
class LineCounter {
public:
    LineCounter(const RecordingCommInfo &info, QString part) : m_info(info), m_part(std::move(part)) {}
    int operator()()
    {
        for (; m_seen < m_info.lines.size(); ++m_seen)
            if (m_info.lines.at(m_seen).contains(m_part))
                ++m_count;
        return m_count;
    }

private:
    const RecordingCommInfo &m_info;
    QString m_part;
    qsizetype m_seen = 0;
    int m_count = 0;
};

const QString kKept = QStringLiteral("的连接断开时有一行未收完");
const QString kNotWritten = QStringLiteral("无法写入");
const QString kBound = QStringLiteral("保留未收完的行的发送端已有 %1 个").arg(HdCarryFiles::kMaxFiles);

} // namespace

class TstCarryFiles : public QObject {
    Q_OBJECT

private:
    TestHome m_home;

private slots:
    void initTestCase() { setTimerPeriodMinForTest(1); }
    // Each test starts with no sender's unfinished line kept from an earlier one.
    void init()
    {
        QDir(HdCarryFolder()).removeRecursively();
        HdCarryFiles::Reset();
    }
    void cleanup() { checkNoLeftoverWorkers(); }

    // The disk is full when a connection ends inside a line: the failed write is named once (not
    // again for the next ones), no empty or half-written file stays behind, and the line kept in
    // memory is joined to its rest from the next connection.
    void fullDiskKeepsTheLineInMemory_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("nothing can be written") << 0;
        QTest::newRow("a few bytes can be written") << 16;
    }
    void fullDiskKeepsTheLineInMemory()
    {
        QFETCH(int, limit);
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        QVERIFY(QDir().mkpath(HdCarryFolder()));
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor);
        QVERIFY(rx.listen());
        const QByteArray two = recordOf(2), five = recordOf(5);

        // Only waits while files cannot grow (a failed check's text could not be written either).
        FileSizeLimit full{rlim_t(limit)};
        QVERIFY(full.isSet());
        const bool cut = sendOneConnection(rx, recordOf(1) + "\r\n" + two.left(20), "127.0.0.2")
                         && pollUntil([&] { return info.count(kKept) == 1; })
                         && sendOneConnection(rx, recordOf(4) + "\r\n" + five.left(15), "127.0.0.3")
                         && pollUntil([&] { return info.count(kKept) == 2; });
        const QStringList afterCuts = carryEntries();
        const bool rests = sendOneConnection(rx, two.mid(20) + "\r\n" + recordOf(3) + "\r\n", "127.0.0.2")
                           && sendOneConnection(rx, five.mid(15) + "\r\n" + recordOf(6) + "\r\n", "127.0.0.3")
                           && pollUntil([&] { return extractor.QueuedCallLines().size() == 6; });
        full.lift();

        QVERIFY(cut);
        QVERIFY2(afterCuts.isEmpty(), qPrintable(afterCuts.join(u' ')));
        QVERIFY(rests);
        QVERIFY(stopAndWait(rx));
        QCOMPARE(extractor.QueuedCallLines(), calls({1, 4, 2, 3, 5, 6}));
        QCOMPARE(info.count(kNotWritten), 1);
        QVERIFY(info.hasPart(kNotWritten + QStringLiteral(" ") + QDir::toNativeSeparators(HdCarryFolder())));
        QCOMPARE(carryEntries(), QStringList());
    }

    // A call joined from a cut record is journalled; its sender's file names it with its journal
    // number until the file is next written. The program ends there (killed) and starts again:
    // with the call in the journal it is not handed on again; with the journal short of it (a
    // kill between the file's write and the journal's) it is handed on once at the sender's next
    // connection.
    void joinedCallHandedOnOnce_data()
    {
        QTest::addColumn<bool>("journalled");
        QTest::newRow("in the journal") << true;
        QTest::newRow("not in the journal") << false;
    }
    void joinedCallHandedOnOnce()
    {
        QFETCH(bool, journalled);
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        TestJournal journalDir;
        ReceivedJournal &journal = ReceivedJournal::Global();
        QVERIFY(journalDir.open());
        const QByteArray two = recordOf(2);
        {
            THdExtractThread extractor;   // not started: the lines stay queued
            ServerOnFreePort rx(extractor);
            QVERIFY(rx.listen());
            QVERIFY(sendOneConnection(rx, recordOf(1) + "\r\n" + two.left(20)));
            QVERIFY(sendOneConnection(rx, two.mid(20) + "\r\n" + recordOf(3) + "\r\n"));
            QVERIFY(stopAndWait(rx));
            QCOMPARE(extractor.QueuedCallLines(), calls({1, 2, 3}));
        }
        QCOMPARE(journal.LastSeq(), 3);
        if (!journalled) {
            // A journal that ends before the joined call.
            journal.Close();
            QVERIFY(journal.Open(journalDir.filePath(QStringLiteral("short.log"))));
        }
        // Started again: the files are read anew.
        HdCarryFiles::Reset();
        THdExtractThread extractor;
        ServerOnFreePort rx(extractor);
        QVERIFY(rx.listen());
        QVERIFY(sendOneConnection(rx, recordOf(4) + "\r\n"));
        QVERIFY(stopAndWait(rx));
        QCOMPARE(extractor.QueuedCallLines(), journalled ? calls({4}) : calls({2, 4}));
    }

    // Senders from ever new addresses, each connection ending inside a line: no more files than
    // the bound stay, each sender given up for it is named once, and every line given up goes out as a line
    // of its own, never as a call; a connection that ends on a line end leaves no file.
    void manySendersStayWithinTheBound()
    {
        RecordingCommInfo info;
        acqtest::RecordingFormatWindow shown;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        TestJournal journalDir;
        ReceivedJournal &journal = ReceivedJournal::Global();
        QVERIFY(journalDir.open());
        OwnedWorker<THdExtractThread> extractor(new THdExtractThread);
        extractor->start();
        ServerOnFreePort rx(*extractor);
        QVERIFY(rx.listen());

        // A head reads as a call record by itself, yet its line end never came.
        const auto headOf = [](int n) -> QByteArray { return "9" + QByteArray::number(n) + ",0101000001,T01,2016-05-01 08:10:00,65"; };
        const int senders = 12000, batch = 30, lineEndEvery = 100;
        LineCounter kept(info, kKept);
        int heads = 0, pings = 0;
        QSet<QByteArray> lineEndOnly;
        const auto givenUp = [&] {
            QStringList out;
            for (const QString &line : std::as_const(shown.lines))
                if (!line.startsWith(QLatin1String("PING")))
                    out << line;
            return out;
        };
        for (int n = 0; n < senders + senders / lineEndEvery; n += batch) {
            for (int k = n; k < n + batch && k < senders + senders / lineEndEvery; ++k) {
                const QByteArray address = loopbackAddress(k);
                if (k % (lineEndEvery + 1) == lineEndEvery) {
                    QVERIFY(sendFrom(address, rx.port, "PING\r\n"));
                    lineEndOnly << address;
                    ++pings;
                } else {
                    QVERIFY(sendFrom(address, rx.port, headOf(k)));
                    ++heads;
                }
            }
            const int gone = std::max(0, heads - HdCarryFiles::kMaxFiles);
            QVERIFY2(pollUntil([&] { return kept() == heads && rx->ClientCount() == 0; }, 30000),
                     qPrintable(QStringLiteral("%1 of %2 kept").arg(kept()).arg(heads)));
            QVERIFY2(pollUntil([&] { return shown.lines.size() == gone + pings; }, 30000),
                     qPrintable(QStringLiteral("%1 lines, %2 expected").arg(shown.lines.size()).arg(gone + pings)));
        }
        QVERIFY(stopAndWait(rx));
        rx.reset();
        QVERIFY(stopAndWait(extractor));

        const QStringList files = carryEntries();
        QCOMPARE(files.size(), HdCarryFiles::kMaxFiles);
        // Each sender given up is named once, with its address.
        QSet<QString> named;
        for (const QString &line : std::as_const(info.lines))
            if (line.contains(kBound))
                named << line.section(QStringLiteral("话单发送端 "), 1).section(u' ', 0, 0);
        QCOMPARE(info.count(kBound), heads - HdCarryFiles::kMaxFiles);
        QCOMPARE(named.size(), heads - HdCarryFiles::kMaxFiles);
        QCOMPARE(journal.LastSeq(), 0);   // no call
        // Every head is in a file or went out as a line, once.
        QSet<QString> heldBy;
        for (const QString &file : files) {
            HdCarry carry;
            carry.key = QFileInfo(file).completeBaseName();
            QVERIFY2(!lineEndOnly.contains(carry.key.toLatin1()), qPrintable(file));
            carry.load(HdCarryFolder());
            QVERIFY(!carry.tail.isEmpty());
            heldBy << QString::fromLatin1(carry.tail);
        }
        const QStringList out = givenUp();
        QCOMPARE(out.size(), heads - HdCarryFiles::kMaxFiles);
        QSet<QString> all = heldBy;
        for (const QString &line : out)
            all << line;
        QCOMPARE(all.size(), heads);
        for (int k = 0; k < senders + senders / lineEndEvery; ++k)
            if (k % (lineEndEvery + 1) != lineEndEvery)
                QVERIFY2(all.contains(QString::fromLatin1(headOf(k))), headOf(k).constData());
    }

    // A file written over by a shorter state, one left by a longer state before (a kill between
    // the two cannot tear the one write), and one of the older form without an end: each reads
    // back as the state last written.
    void shorterStateOverLonger()
    {
        const QString folder = HdCarryFolder();
        QDir(folder).removeRecursively();
        HdCarry c;
        c.key = QStringLiteral("10.9.9.9");
        c.head = QByteArray(300, '7');
        c.candidate = "801,0101";
        c.candidateAt = 5;
        QVERIFY(c.save(folder));
        c.head = "801,01";
        c.candidate.clear();
        c.candidateAt = 0;
        c.tail = "12";
        QVERIFY(c.save(folder));
        HdCarry d;
        d.key = c.key;
        d.load(folder);
        QCOMPARE(d.head, QByteArray("801,01"));
        QCOMPARE(d.candidate, QByteArray());
        QCOMPARE(d.tail, QByteArray("12"));
        c.head.clear();
        c.tail.clear();
        QVERIFY(c.save(folder));
        QVERIFY(!QFile::exists(c.filePath(folder)));   // no head, no file

        QFile old(c.filePath(folder));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("head 801%2C0101\nfresh 1\n");
        old.close();
        HdCarry e;
        e.key = c.key;
        e.load(folder);
        QCOMPARE(e.head, QByteArray("801,0101"));
        QVERIFY(e.fresh);
    }

    // A file of 50 MB in place of a sender's kept line, found at start: at most the read bound of
    // it is read, a text beyond a record's length is no line kept, nothing shown is longer than
    // the shown cut, and the sender's reception works on (a line cut by its reconnect is joined).
    // Network edition: each account set keeps its senders' heads apart. A head kept while one set
    // is current is never joined into another; back in its own set, its rest joins it.
    void accountSetsKeepTheirOwnHeads()
    {
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        const bool option8 = db::ConnectionProvider::hasOption8(), option13 = db::ConnectionProvider::hasOption13();
        const QString database = db::ConnectionProvider::currentDatabase();
        const auto restore = qScopeGuard([&] {
            db::ConnectionProvider::setRunOptions(option8, option13);
            db::ConnectionProvider::setCurrentDatabase(database);
            HdCarryFiles::Reset();
        });
        db::ConnectionProvider::setRunOptions(true, false);
        const auto inSet = [&](const QString &set, const QList<QByteArray> &connections) {
            db::ConnectionProvider::setCurrentDatabase(set);
            HdCarryFiles::Reset();
            THdExtractThread extractor;   // not started: the lines stay queued
            ServerOnFreePort rx(extractor);
            if (!rx.listen())
                return QStringList{QStringLiteral("not listening")};
            for (const QByteArray &bytes : connections)
                if (!sendOneConnection(rx, bytes, "127.0.0.4"))
                    return QStringList{QStringLiteral("not sent")};
            if (!stopAndWait(rx))
                return QStringList{QStringLiteral("not stopped")};
            return extractor.QueuedCallLines();
        };
        const QByteArray one = recordOf(1);
        QCOMPARE(inSet(QStringLiteral("set_a"), {one.left(5)}), QStringList());
        const QString folderA = HdCarryFolder();
        QVERIFY(folderA.endsWith(QStringLiteral("RecvCarry-set_a")));
        QVERIFY(!inSet(QStringLiteral("set_b"), {recordOf(2) + "\r\n"}).contains(QString::fromLatin1(one)));
        QVERIFY(HdCarryFolder().endsWith(QStringLiteral("RecvCarry-set_b")));
        QCOMPARE(inSet(QStringLiteral("set_a"), {one.mid(5) + "\r\n" + recordOf(3) + "\r\n"}), calls({1, 3}));
        QDir(folderA).removeRecursively();
    }

    // A connection that ends inside a text of over 900 characters: no head, named in the message
    // window; the sender's next connection is read as it comes.
    void overlongUnfinishedTextNamed()
    {
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor);
        QVERIFY(rx.listen());
        QVERIFY(sendOneConnection(rx, recordOf(1) + "\r\n" + QByteArray(1000, 'x'), "127.0.0.3"));
        QVERIFY(sendOneConnection(rx, recordOf(2) + "\r\n", "127.0.0.3"));
        QVERIFY(stopAndWait(rx));
        QCOMPARE(extractor.QueuedCallLines(), calls({1, 2}));
        QCOMPARE(info.count(QStringLiteral("收到超过 900 个字符仍未结束的一行")), 1);
        QVERIFY(carryEntries().isEmpty());
    }

    void hugeFileReadWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("start");   // the file's first bytes, then 50 MB of fill
        QTest::addColumn<int>("fill");           // the fill's byte, -1: random bytes
        QTest::newRow("a head of 50 MB") << QByteArray("head 801%2C01010") << int('0');
        QTest::newRow("an unfinished line of 50 MB") << QByteArray("more 801%2C01010") << int('0');
        QTest::newRow("garbage") << QByteArray() << -1;
    }
    void hugeFileReadWithinBounds()
    {
        QFETCH(QByteArray, start);
        QFETCH(int, fill);
        RecordingCommInfo info;
        QVERIFY(acqtest::makeSeparatedFormatCurrent(10));
        QVERIFY(QDir().mkpath(HdCarryFolder()));
        const QString path = HdCarryFolder() + QStringLiteral("/127.0.0.2.txt");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.write(start) == start.size());
            QRandomGenerator random(7);
            QByteArray chunk(1024 * 1024, char(fill));
            for (int i = 0; i < 50; ++i) {
                if (fill < 0)
                    random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
                QVERIFY(f.write(chunk) == chunk.size());
            }
        }
        const qint64 readBefore = bytesRead();
        QVERIFY(readBefore >= 0);
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor);
        QVERIFY(rx.listen());
        const QByteArray two = recordOf(2);
        QVERIFY(sendOneConnection(rx, recordOf(1) + "\r\n" + two.left(20), "127.0.0.2"));
        QVERIFY(sendOneConnection(rx, two.mid(20) + "\r\n" + recordOf(3) + "\r\n", "127.0.0.2"));
        QVERIFY(stopAndWait(rx));
        rx.reset();
        const qint64 read = bytesRead() - readBefore;

        // Besides the file the reception reads little (settings, name look-ups): far below 1 MB.
        QVERIFY2(read < HdCarry::kMaxFileBytes + 1024 * 1024, qPrintable(QString::number(read)));
        QCOMPARE(extractor.QueuedCallLines(), calls({1, 2, 3}));
        for (const QString &line : extractor.QueuedLines())
            QVERIFY2(line.size() <= HdCarry::kMaxHeadChars, qPrintable(line.left(100)));
        for (const QString &line : std::as_const(info.lines))
            QVERIFY2(line.size() <= 2 * kShownChars, qPrintable(line.left(100)));
        QVERIFY(QFileInfo(path).size() <= HdCarry::kMaxFileBytes);
    }
};

QTEST_GUILESS_MAIN(TstCarryFiles)
#include "tst_carryfiles.moc"
