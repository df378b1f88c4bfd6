// Records cut by a reconnect at random offsets, through the TCP server receiver and the line
// extractor, for every kind of record output exchanges print: fixed columns of one length with
// columns after the last one read; the called number last and unpadded; words or nothing in the
// number columns; every column read made of digits (dates without separators, two-digit years);
// separated fields with a record id first and the last field sometimes left out; 12-hour times;
// unread columns that change from record to record (direction, a counting number, a rare code);
// output beginning with an empty line and a header, with pages of blank lines and repeated
// headers. Each cut record meets one case of what comes between the cut and its rest. Printed per
// kind and case: the cut records stored exact, lost, wrong, stored twice, and those whose bytes are
// those of another case (cannot be told apart); every other record must be stored once.
#include "acquisition/hdextract.h"
#include "cutlayouts.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/socketlinks.h"
#include "common/testenv.h"
#include "formats/hdlineparse.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"
#include "platform/folders.h"
#include "tst_tcphelpers.h"

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <array>
#include <csignal>
#include <signal.h>
#include <cctype>
#include <memory>

using namespace wdorn;
using namespace wdorn::test;
using namespace wdorn::cutlayouts;

namespace {

enum Case {
    Nothing,
    ZeroMs,
    LongPause,
    Stopped,
    Resent,
    BlankAlone,
    BlankFirst,
    FlowControl,
    Letters,
    Digits,
    OtherAddress,
    AnotherRecord,
    TwoHeads,
    ManyBefore,
    CaseCount
};

const char *caseName(int c)
{
    static const char *names[] = {"nothing between",      "nothing, 0 ms",       "nothing, long pause",
                                  "nothing, link stopped", "resent whole",        "blank line alone",
                                  "blank/header first",   "XON XOFF NUL first",  "letters keepalive",
                                  "digits keepalive",     "other address head",  "another record",
                                  "two heads",            "records before cut"};
    return names[c];
}

struct Tally {
    int cut = 0, exact = 0, lost = 0, undecidable = 0;   // cut records
    int wrong = 0, twice = 0, wholeLost = 0;              // every call and every uncut record
    bool captureWhole = true;
};

// The program's receiving part as a process of its own (the test run again with WDORN_CUT_PORT
// set): the TCP server receiver on that port, the raw capture in WDORN_CUT_CAPTURE, and every
// line the extractor read as a call written to WDORN_CUT_CALLS as it stands, every 10 ms.
int runReceiverChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setServerPort(quint16(qEnvironmentVariableIntValue("WDORN_CUT_PORT")));
    TRawDataSaveThread saver(qEnvironmentVariable("WDORN_CUT_CAPTURE"), 20, 10);
    THdExtractThread extractor;   // not started: the lines stay queued
    auto *rx = new TTcpServerRecv(&extractor, &saver);
    rx->start();
    const QString calls = qEnvironmentVariable("WDORN_CUT_CALLS");
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QFile f(calls + QStringLiteral(".tmp"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(extractor.QueuedCallLines().join(QLatin1Char('\n')).toLatin1());
            f.close();
            QFile::remove(calls);
            f.rename(calls);
        }
    });
    timer.start(10);
    return app.exec();
}

} // namespace

class TstReconnectCuts : public QObject {
    Q_OBJECT

private:
    TestHome m_home;

    // One batch of trials on a receiver of its own; the tally grows.
    void batch(Kind kind, Case c, Records &gen, int trials, Tally &tally)
    {
        RecordingCommInfo info;
        QTemporaryDir dir;
        const QString capturePath = dir.filePath(QStringLiteral("PbxData.dat"));
        QDir(folders::programPath(QStringLiteral("RecvCarry"))).removeRecursively();
        TRawDataSaveThread saver(capturePath, 20, 10);
        THdExtractThread extractor;   // not started: the lines stay queued
        auto rx = std::make_unique<ServerOnFreePort>(extractor, &saver);
        QVERIFY(rx->listen());
        const auto format = LoadCurrentHdgs();
        QVERIFY(format);

        QByteArray sent;
        QList<QByteArray> whole;   // records sent whole
        struct Cut {
            QByteArray record, head, rest;
            bool undecidable = false;
        };
        QList<Cut> cuts;
        QList<QByteArray> others;   // records of other senders, cut and never completed: may be stored
        QList<QByteArray> apartWhole;   // uncut records that read as a head's rest too
        const auto send = [&](const QByteArray &bytes, const char *address = nullptr, bool noWait = false) {
            sent += bytes;
            return sendOneConnection(*rx, bytes, address, noWait);
        };
        const auto records = [&](int n) { return gen.lines(n, whole); };
        // A separated head inside the first field, waiting, and a record that begins with it: the
        // record's bytes are also the head's rest.
        const auto apartIfBeginsWith = [&](const QByteArray &head, qsizetype record) {
            if (kind == Separated && !head.contains(',') && whole.at(record).startsWith(head))
                apartWhole << whole.at(record);
        };
        // A record cut at a random offset: the head a connection leaves, the rest the next brings
        // (from the CR on, and between CR and LF, too).
        const auto cutRecord = [&](bool counted) {
            Cut cut;
            cut.record = gen.next();
            const QByteArray line = cut.record + "\r\n";
            const int at = gen.bounded(1, int(line.size()));
            cut.head = line.left(at);
            cut.rest = line.mid(at);
            // A head inside a separated first field whose rest begins with it: the rest's bytes
            // are those of the record sent again.
            // The record sent again after such a head reads the same way.
            cut.undecidable = kind == Separated && !cut.head.contains(',') && (cut.rest.startsWith(cut.head) || c == Resent);
            // A head cut just before its line end whose last field read is unpadded and ends it
            // reads as one cut inside that field.
            const bool lineEndOnly = cut.rest == "\r\n" || cut.rest == "\n";
            if (lineEndOnly && openAtLineEnd(kind, cut.record))
                cut.undecidable = true;
            // A head cut inside or before a word that ends the record reads as a head and a
            // keepalive after it.
            if (cutInLastWord(cut.record, cut.head.size()))
                cut.undecidable = true;
            if (counted)
                cuts << cut;
            else
                others << cut.record;
            return cut;
        };
        // The exchange's output begins with an empty line and a header; whole records before the
        // first cut give the sender's shape.
        QVERIFY(send((kind == Pages ? QByteArray("\r\n" + Records::header() + "\r\n") : QByteArray()) + records(10)));
        static const QList<QByteArray> words{"PING", "LOGIN OK", "KEEPALIVE", "ALIVE"};
        static const QList<QByteArray> numbers{"0000", "--------", "2016-05-01", "00:00:00"};
        for (int t = 0; t < trials; ++t) {
            const Cut w = cutRecord(true);
            QVERIFY(send(records(c == ManyBefore ? gen.bounded(3, 9) : gen.bounded(0, 3)) + w.head, nullptr, c == ZeroMs));
            // The rest and the next records, made when they are sent.
            const auto after = [&]() -> QByteArray { return w.rest + records(gen.bounded(1, 3)); };
            switch (c) {
            case Nothing:
            case ZeroMs:
            case ManyBefore:
                QVERIFY(send(after()));
                break;
            case LongPause:
                // The carry reads no clock: a pause of any length is a pause with other
                // connections' traffic and the link's timers in it.
                pump(2);
                QVERIFY(send(after()));
                break;
            case Stopped:
                rx.reset();
                rx = std::make_unique<ServerOnFreePort>(extractor, &saver);
                QVERIFY(rx->listen());
                QVERIFY(send(after()));
                break;
            case Resent:
                QVERIFY(send(w.record + "\r\n" + records(gen.bounded(1, 3))));
                break;
            case BlankAlone:
                QVERIFY(send("\r\n"));
                QVERIFY(send(after()));
                break;
            case BlankFirst:
                QVERIFY(send((gen.bounded(0, 2) ? QByteArray("\r\n") : QByteArray("\r\n" + Records::header() + "\r\n")) + after()));
                break;
            case FlowControl:
                QVERIFY(send(QByteArray("\x11\x13\x00\r\n", 5) + after()));
                break;
            case Letters:
            case Digits: {
                const QByteArray text = (c == Letters ? words : numbers).at(gen.bounded(0, 4)) + "\r\n";
                if (gen.bounded(0, 2)) {
                    QVERIFY(send(text));
                    QVERIFY(send(after()));
                } else {
                    QVERIFY(send(text + after()));
                }
                break;
            }
            case OtherAddress: {
                const Cut v = cutRecord(false);
                QVERIFY(send(v.head, "127.0.0.2"));
                QVERIFY(send(after()));
                break;
            }
            case AnotherRecord: {
                // Other records come first; the rest comes later, when it is no longer a rest.
                const qsizetype firstAfter = whole.size();
                QVERIFY(send(records(gen.bounded(1, 3))));
                apartIfBeginsWith(w.head, firstAfter);
                QVERIFY(send(after()));
                break;
            }
            case TwoHeads: {
                const Cut v = cutRecord(true);
                QVERIFY(send(v.head));
                const bool crossed = gen.bounded(0, 2) == 1;
                const qsizetype firstAfter = whole.size();
                QVERIFY(send((crossed ? v.rest : w.rest) + records(gen.bounded(1, 3))));
                if (!crossed)
                    apartIfBeginsWith(v.head, firstAfter);
                QVERIFY(send((crossed ? w.rest : v.rest) + records(gen.bounded(1, 3))));
                break;
            }
            default:
                break;
            }
        }
        QVERIFY(stopAndWait(*rx));
        rx.reset();
        QCoreApplication::processEvents();

        QHash<QString, int> stored;   // call key: times stored
        for (const QString &key : storedKeys(extractor))
            ++stored[key];
        QSet<QString> sentKeys;
        QStringList unparsed;
        for (const QByteArray &r : std::as_const(whole)) {
            const QString key = callKey(*format, QString::fromLatin1(r));
            if (key.isEmpty())
                unparsed << QString::fromLatin1(r);
            sentKeys.insert(key);
            if (stored.value(key) == 0 && apartWhole.contains(r))
                ++tally.undecidable;
            else
                tally.wholeLost += stored.value(key) == 0;
            if (stored.value(key) == 0 && qEnvironmentVariableIsSet("WDORN_SHOW_CUTS"))
                qInfo("uncut lost: %s", r.constData());
        }
        QVERIFY2(unparsed.isEmpty(), qPrintable(QStringLiteral("records that do not parse: ") + unparsed.join(u'|')));
        const bool show = qEnvironmentVariableIsSet("WDORN_SHOW_CUTS");
        if (qEnvironmentVariableIsSet("WDORN_SHOW_LINES")) {
            for (const QString &l : extractor.QueuedLines())
                qInfo("line: %s", qPrintable(l));
            for (const QString &l : info.lines)
                qInfo("info: %s", qPrintable(l.left(150)));
        }
        QSet<QString> otherKeys;
        for (const QByteArray &r : std::as_const(others))
            otherKeys.insert(callKey(*format, QString::fromLatin1(r)));
        for (const Cut &cut : std::as_const(cuts)) {
            const QString key = callKey(*format, QString::fromLatin1(cut.record));
            sentKeys.insert(key);
            ++tally.cut;
            if (stored.value(key) > 0) {
                ++tally.exact;
            } else if (cut.undecidable) {
                ++tally.undecidable;
            } else {
                ++tally.lost;
                if (show)
                    qInfo("lost: \"%s\" | \"%s\"", cut.head.toPercentEncoding(" ").constData(),
                          cut.rest.toPercentEncoding(" ").constData());
            }
        }
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (!sentKeys.contains(it.key()) && !otherKeys.contains(it.key())) {
                tally.wrong += it.value();
                if (show)
                    qInfo("wrong: %s", qPrintable(it.key()));
                if (show)
                    for (const QString &l : extractor.QueuedCallLines())
                        if (callKey(*format, l) == it.key())
                            qInfo("wrong line: %s", qPrintable(l));
            } else if (it.value() > 1) {
                ++tally.twice;
                if (show)
                    qInfo("twice: %s", qPrintable(it.key()));
            }
        }

        // The capture holds every byte received, once, and nothing else.
        QFile f(capturePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray capture = f.readAll();
        std::array<qsizetype, 256> counts{};
        for (const char b : capture)
            ++counts[uchar(b)];
        for (const char b : std::as_const(sent))
            --counts[uchar(b)];
        if (counts != std::array<qsizetype, 256>{} || (c != ZeroMs && capture != sent))
            tally.captureWhole = false;
    }

private slots:
    void initTestCase() { setTimerPeriodMinForTest(1); }

    // A plain reconnect across a kill of the program: the receiving process is killed once the
    // head arrived; a new one gets the rest first, then the next records. The cut record is stored
    // once and whole, and the raw capture holds the head's bytes. Cuts inside a number, in the
    // blanks, just before the CR (the unpadded called number may go on: kept out of the calls, the
    // next records stored) and between CR and LF (the CR ended the line: stored).
    void plainReconnectAcrossKill_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("joined");
        QTest::newRow("inside the caller") << 32 << true;
        QTest::newRow("inside the called number") << 44 << true;
        QTest::newRow("before the CR") << -2 << false;
        QTest::newRow("between CR and LF") << -1 << true;
    }
    void plainReconnectAcrossKill()
    {
        QFETCH(int, at);
        QFETCH(bool, joined);
        QVERIFY(makeFormatCurrent(CalledLast));
        QDir(folders::programPath(QStringLiteral("RecvCarry"))).removeRecursively();
        QTemporaryDir dir;
        const QString capturePath = dir.filePath(QStringLiteral("PbxData.dat"));
        const quint16 port = freeLoopbackPort();
        Records gen(CalledLast, 78);
        QList<QByteArray> before, after;
        const QByteArray first = gen.lines(10, before);
        QByteArray record = gen.next();
        while (record.size() < 50)
            record = gen.next();
        const QByteArray line = record + "\r\n";
        const QByteArray head = line.left(at < 0 ? line.size() + at : at), rest = line.mid(head.size());
        const QByteArray next = gen.lines(2, after);

        const auto start = [&](QProcess &p, const QString &calls) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("WDORN_CUT_PORT"), QString::number(port));
            env.insert(QStringLiteral("WDORN_CUT_CAPTURE"), capturePath);
            env.insert(QStringLiteral("WDORN_CUT_CALLS"), calls);
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QCoreApplication::applicationFilePath(), {});
            return p.waitForStarted(120000);
        };
        // Waits until the receiving process listens (it starts slowly on a loaded machine).
        const auto send = [&](const QByteArray &bytes) {
            QTcpSocket s;
            const bool connected = pollUntil([&] {
                s.abort();
                s.connectToHost(QHostAddress::LocalHost, port);
                return s.waitForConnected(200);
            }, 120000);
            if (!connected)
                return false;
            s.write(bytes);
            s.disconnectFromHost();
            return s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(120000);
        };
        const auto calls = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>{};
        };
        const auto captured = [&] {
            QFile f(capturePath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };

        QProcess one;
        QVERIFY(start(one, dir.filePath(QStringLiteral("calls1"))));
        QVERIFY(send(first + head));
        QVERIFY(pollUntil([&] { return calls(dir.filePath(QStringLiteral("calls1"))) == before; }, 120000));
        QVERIFY(pollUntil([&] { return captured() == first + head; }, 120000));
        ::kill(pid_t(one.processId()), SIGKILL);
        QVERIFY(one.waitForFinished(15000));

        QProcess two;
        QVERIFY(start(two, dir.filePath(QStringLiteral("calls2"))));
        QVERIFY(send(rest + next));
        const QList<QByteArray> expected = (joined ? QList<QByteArray>{record} : QList<QByteArray>{}) + after;
        // Waits until the next records are in the calls (they come after the cut one).
        const auto hasNext = [&] {
            const QList<QByteArray> got = calls(dir.filePath(QStringLiteral("calls2")));
            return got.size() >= after.size() && got.mid(got.size() - after.size()) == after;
        };
        const bool stored = pollUntil(hasNext, 120000);
        const QList<QByteArray> got = calls(dir.filePath(QStringLiteral("calls2")));
        ::kill(pid_t(two.processId()), SIGKILL);
        two.waitForFinished(15000);
        QVERIFY(stored);
        QCOMPARE(got, expected);
        QCOMPARE(captured(), first + head + rest + next);
    }

    // Fixed sequences the random cuts seldom meet: a text alone on a connection between the
    // halves that would make a record with the head, were it not of another length or two numbers
    // in one column; a new sender (no shape known yet) cut inside the record id, then the record
    // sent again, whose bytes are those of the head's rest.
    void cutSequences_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("primers");          // whole records sent first
        QTest::addColumn<int>("at");               // the head: the record's first characters
        QTest::addColumn<QByteArray>("between");   // a connection of its own between the halves
        QTest::addColumn<bool>("resent");          // the record comes whole again instead of its rest
        QTest::addColumn<bool>("stored");          // the cut record is a call (else no call at all)
        QTest::newRow("fixed 130, cut past the last column read, a keepalive alone")
            << int(FixedWide) << 40 << 100 << QByteArray("PING\r\n") << false << true;
        QTest::newRow("called last, cut before the called number, two numbers alone")
            << int(CalledLast) << 40 << 40 << QByteArray("0000 0000\r\n") << false << true;
        QTest::newRow("separated, a new sender cut in the record id, the record sent again")
            << int(Separated) << 0 << 2 << QByteArray() << true << false;
    }
    void cutSequences()
    {
        QFETCH(int, kind);
        QFETCH(int, primers);
        QFETCH(int, at);
        QFETCH(QByteArray, between);
        QFETCH(bool, resent);
        QFETCH(bool, stored);
        QVERIFY(makeFormatCurrent(Kind(kind)));
        QDir(folders::programPath(QStringLiteral("RecvCarry"))).removeRecursively();
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor);
        QVERIFY(rx.listen());
        Records gen(Kind(kind), 78);
        QList<QByteArray> before, after;
        const QByteArray first = gen.lines(primers, before);
        QByteArray record = gen.next();
        while (record.size() < at + 4 || !std::isdigit(uchar(record.at(at))))
            record = gen.next();
        const QByteArray next = gen.lines(2, after);
        QVERIFY(sendOneConnection(rx, first + record.left(at)));
        if (!between.isEmpty())
            QVERIFY(sendOneConnection(rx, between));
        QVERIFY(sendOneConnection(rx, (resent ? record : record.mid(at)) + "\r\n" + next));
        QVERIFY(stopAndWait(rx));
        // Compared as calls: a head holding every column read is stored without the unread rest.
        const auto format = LoadCurrentHdgs();
        QVERIFY(format);
        QStringList expected, got;
        for (const QByteArray &r : before + (stored ? QList<QByteArray>{record} : QList<QByteArray>{}) + after)
            expected << callKey(*format, QString::fromLatin1(r));
        got = storedKeys(extractor);
        if (qEnvironmentVariableIsSet("WDORN_SHOW_LINES"))
            for (const QString &l : extractor.QueuedLines())
                qInfo("line: %s", qPrintable(l));
        QCOMPARE(got, expected);
    }

    // Plain reconnects from the sender's first byte: one stream of records, 300 of them cut once at
    // a random offset (a connection may hold a rest alone, or be cut again right after it), each
    // connection's bytes in reads of random sizes (or one byte each, or one read), the link stopped
    // or the program killed at random between connections (the carries read back from their
    // files), and at random the older connection left open, as after a drop the receiver never
    // saw. The calls stored are those of the stream given whole; a head cut just before its line
    // end that a record by itself ends is kept out and counted apart.
    void plainReconnectsInReads_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reads");   // 0 random sizes, 1 one byte each, 2 one read
        const char *readNames[] = {"random reads", "one byte a read", "one read"};
        for (int kind = 0; kind < KindCount; ++kind)
            for (int reads = 0; reads < 3; ++reads)
                QTest::addRow("%s, %s", kindName(kind), readNames[reads]) << kind << reads;
    }
    void plainReconnectsInReads()
    {
        QFETCH(int, kind);
        QFETCH(int, reads);
        QVERIFY(makeFormatCurrent(Kind(kind)));
        QDir(folders::programPath(QStringLiteral("RecvCarry"))).removeRecursively();
        HdCarryFiles::Reset();
        RecordingCommInfo info;
        const auto format = LoadCurrentHdgs();
        QVERIFY(format);
        Records gen(Kind(kind), quint32(20261218 + 7 * kind + reads));
        QRandomGenerator rng(quint32(99 + kind * 3 + reads));
        QList<QByteArray> records;
        const QByteArray stream = gen.lines(kind == Pages ? 650 : 500, records);
        // 300 records cut once each, at a random offset up to between CR and LF, the first record
        // among them (a record cut twice is a connection without a line end between two heads).
        QList<qsizetype> starts;
        for (qsizetype at = 0; const QByteArray &r : std::as_const(records))
            starts << (at = stream.indexOf(r, at)), at += r.size();
        QList<int> picked{0};
        while (picked.size() < 300) {
            const int i = int(rng.bounded(quint32(records.size())));
            if (!picked.contains(i))
                picked << i;
        }
        QList<qsizetype> cuts;
        for (int i : std::as_const(picked)) {
            cuts << starts.at(i) + 1 + qsizetype(rng.bounded(quint32(records.at(i).size() + 1)));
            if (rng.bounded(4) == 0 && i + 1 < records.size())
                cuts << starts.at(i + 1);   // the rest alone on its connection
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        THdExtractThread extractor;   // not started: the lines stay queued
        auto carries = std::make_unique<HdCarries>();
        std::vector<std::shared_ptr<HdPendingLine>> open;   // connections left open
        int restarts = 0, leftOpen = 0;
        qsizetype shown = 0, said = 0;
        qsizetype from = 0;
        for (qsizetype k = 0; k <= cuts.size(); ++k) {
            const qsizetype to = k < cuts.size() ? cuts.at(k) : stream.size();
            const std::shared_ptr<HdPendingLine> c = carries->Connection(QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.1"));
            for (qsizetype at = from; at < to;) {
                const qsizetype n = reads == 1 ? 1 : reads == 2 ? to - at : std::min<qsizetype>(to - at, 1 + rng.bounded(40));
                extractor.AddBytes(stream.constData() + at, n, c.get());
                at += n;
            }
            QByteArray note;
            if (rng.bounded(5) == 0) {
                open.push_back(c);   // the receiver never saw it end
                ++leftOpen;
                note += " open";
            } else {
                c->ended = true;
            }
            if (rng.bounded(10) == 0) {
                // A stop or a kill: what is in memory is gone, the files stay.
                open.clear();
                carries = std::make_unique<HdCarries>();
                ++restarts;
                note += " restart";
            }
            if (qEnvironmentVariableIsSet("WDORN_SHOW_CONNECTIONS")) {
                qInfo("connection %lld:%s \"%s\"", qlonglong(k), note.constData(),
                      stream.mid(from, to - from).toPercentEncoding(" :,-/").constData());
                const QStringList all = extractor.QueuedLines(), callLines = extractor.QueuedCallLines();
                for (qsizetype i = shown; i < all.size(); ++i)
                    qInfo("    line: %s%s", qPrintable(all.at(i)), callLines.contains(all.at(i)) ? "" : "  (no call)");
                shown = all.size();
                QCoreApplication::processEvents();
                for (qsizetype i = said; i < info.lines.size(); ++i)
                    qInfo("    info: %s", qPrintable(info.lines.at(i).left(160)));
                said = info.lines.size();
            }
            from = to;
        }
        QVERIFY(restarts > 0 && leftOpen > 0);
        // A minute later, with nothing after the last rest.
        const qint64 later = QDateTime::currentMSecsSinceEpoch() + HdCarry::kConfirmMs;
        SetHdCarryClockForTest([later] { return later; });
        carries->Settle([&](HdCarry &carry) { extractor.SettleCarry(carry); });
        SetHdCarryClockForTest({});
        // Which records were cut just before their line end with a record by itself left.
        QHash<QString, int> stored;
        for (const QString &key : storedKeys(extractor))
            ++stored[key];
        int exact = 0, lost = 0, apart = 0, wrong = 0, twice = 0;
        QSet<QString> keys;
        qsizetype at = 0;
        for (const QByteArray &r : std::as_const(records)) {
            at = stream.indexOf(r, at);
            const qsizetype end = at + r.size();
            const bool beforeLineEnd = cuts.contains(end) || cuts.contains(end + 1);
            const bool open = openAtLineEnd(Kind(kind), r);
            bool inWord = false;
            for (qsizetype x = at + 1; x < end; ++x)
                inWord = inWord || (cuts.contains(x) && cutInLastWord(r, x - at));
            // A separated record cut inside its first field whose rest reads as a record by itself
            // too, where the sender's last records (after a start) do not tell which it is.
            bool inFirstField = false;
            for (qsizetype x = at + 1; Kind(kind) == Separated && x < at + r.indexOf(','); ++x)
                inFirstField = inFirstField || cuts.contains(x);
            const QString key = callKey(*format, QString::fromLatin1(r));
            keys.insert(key);
            if (stored.value(key) > 0)
                ++exact;
            else if ((beforeLineEnd && open) || inWord || inFirstField)
                ++apart;
            else {
                ++lost;
                if (qEnvironmentVariableIsSet("WDORN_SHOW_CUTS")) {
                    QByteArray where;
                    for (qsizetype x = at - 2; x <= end + 2; ++x)
                        if (cuts.contains(x))
                            where += QByteArray::number(x - at) + ' ';
                    qInfo("lost: %s (cut at %s)", r.constData(), where.constData());
                }
            }
            at = end;
        }
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (!keys.contains(it.key())) {
                wrong += it.value();
                if (qEnvironmentVariableIsSet("WDORN_SHOW_CUTS"))
                    qInfo("wrong: %s", qPrintable(it.key()));
            } else if (it.value() > 1) {
                ++twice;
            }
        }
        qInfo("%-22s records %lld, cuts %lld, restarts %d, left open %d: exact %d, lost %d, wrong %d, twice %d, apart %d",
              kindName(kind), qlonglong(records.size()), qlonglong(cuts.size()), restarts, leftOpen, exact, lost, wrong, twice,
              apart);
        QCOMPARE(wrong, 0);
        QCOMPARE(twice, 0);
        QCOMPARE(lost, 0);
    }

    // Fixed sequences, one per way a cut record went wrong before, fed connection by connection
    // (each connection ends before the next begins unless it is left open). A connection's bytes
    // are parts separated by "|": "R2" is record 2 with its line end, "R2[a:b]" its characters a
    // to b (no line end; b may be left out or count from the end), anything else as it stands.
    // Records 1 to 5 of the kind, chosen by pick: 1 a called number that ends the record before
    // the last column read, 2 an account, 3 no account, 4 a word
    // last. calls: the calls stored, in order, each
    // written as a connection's parts.
    // Entries that are no connection: "^k:parts" more bytes on connection k (left open),
    // "!restart" the program started again (what was in memory is gone, the files stay), "!wait s"
    // s seconds pass and the link ticks, "!step s" the wall clock is set on by s seconds (back when
    // negative), "!flood" 1,100 other senders each leave a head (past the bound of the files).
    void fixedSequences_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("pick");
        QTest::addColumn<int>("primers");
        QTest::addColumn<QStringList>("connections");
        QTest::addColumn<QList<int>>("leftOpen");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("minuteLater");
        const QList<int> none;
        QTest::newRow("new sender, fixed 130 cut past the last column read")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:100]", "R1[100:]|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("new sender, all digits cut at byte 1")
            << int(AllDigits) << 0 << 0 << QStringList{"R1[0:1]", "R1[1:]|R2"} << none << QStringList{"R1", "R2"} << false;
        // A sender of three records: the length of their first field tells the next record from
        // a rest (the bytes alone read both ways).
        QTest::newRow("separated head in the first field after three records, another record")
            << int(Separated) << 0 << 3 << QStringList{"R1[0:10]", "R2|R3"} << none << QStringList{"R2", "R3"} << false;
        // The next record begins with the head: its bytes are the head's rest too. Neither is a call.
        QTest::newRow("new sender, separated head in the first field, a record beginning with it")
            << int(Separated) << 0 << 0 << QStringList{"R1[0:5]", "R2|R3"} << none << QStringList{"R3"} << false;
        QTest::newRow("new sender, a word cut, a line end first, the record again read by read")
            << int(Words) << 0 << 0 << QStringList{"R1[0:6]", "\r\n", "R1|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("unread columns differ from the records before")
            << int(FixedWide) << 0 << 3 << QStringList{"R1[0:50]", "R1[50:]|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("cut before the line end, the line end and a cut, twice")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:-2]", "\r\n|R2[0:20]", "R2[20:]|R3[0:30]", "R3[30:]"}
            << none << QStringList{"R1", "R2", "R3"} << true;
        QTest::newRow("the rest, the end, an empty line and a header")
            << int(Pages) << 1 << 0
            << QStringList{"R1[0:45]", "R1[45:]", "\r\nDATE       TIME     DURATION D SEQ  CALLER TRK CODE      CALLED\r\n|R2"} << none
            << QStringList{"R1", "R2"} << false;
        QTest::newRow("half-open: the older connection never ended")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:45]", "R1[45:]|R2"} << QList<int>{0} << QStringList{"R1", "R2"} << false;
        QTest::newRow("half-open, an uncut record on the older connection first")
            << int(AllDigits) << 0 << 0 << QStringList{"R1|R2[0:30]", "R2[30:]|R3"} << QList<int>{0} << QStringList{"R1", "R2", "R3"}
            << false;
        QTest::newRow("cut before the CR, a line end, a date and an empty line")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:-2]", "\r\n2016-05-01\r\n\r\n|R2"} << none << QStringList{"R2"}
            << false;
        QTest::newRow("the rest without its line end, then a line end and 0000")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:45]", "R1[45:-2]", "\r\n0000\r\n|R2"} << none
            << QStringList{"R2"} << false;
        // A line of digits that completes the head is its rest: when it was a keepalive, the call
        // made of the two is the risk accepted. What the sender printed before never refuses it.
        QTest::newRow("separated without its account, 0000 and the line end")
            << int(Separated) << 3 << 3 << QStringList{"R1[0:-2]", "0000\r\n\r\n|R2"} << none
            << QStringList{"R1[0:-2]|0000", "R2"} << false;
        // Two lines complete the head: one came between the halves, neither is joined.
        QTest::newRow("separated cut in the last field, LOGIN OK, the rest")
            << int(Separated) << 2 << 0 << QStringList{"R1[0:-4]", "LOGIN OK\r\n|R1[-4:]|R2"} << none << QStringList{"R2"}
            << false;
        QTest::newRow("fixed 130 cut past the last column read, a keepalive, the rest")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:100]", "000\r\n|R1[100:]|R2"} << none << QStringList{"R1", "R2"}
            << false;
        QTest::newRow("a head that reads as a record, a line end and another record")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:-5]", "\r\n|R2"} << none << QStringList{"R2"} << false;
        // A connection without a line end after a head is a new head: a record cut more than once
        // is lines, and nothing is glued.
        QTest::newRow("a record cut four times, the last piece's connection left open")
            << int(TwelveHour) << 0 << 0
            << QStringList{"R1[0:40]", "R1[40:]|R2[0:8]", "R2[8:13]", "R2[13:17]", "R2[17:33]", "R2[33:]|R3"} << QList<int>{4}
            << QStringList{"R1", "R3"} << false;
        QTest::newRow("the rest alone, nothing after it for a minute")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:45]", "R1[45:]"} << none << QStringList{"R1"} << true;
        QTest::newRow("the rest alone, nothing after it yet")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:45]", "R1[45:]"} << none << QStringList{} << false;
        // A record stored from a head is remembered until the sender's next different record: the
        // same call again after any text, time or restart is its resend.
        QTest::newRow("stored head past the last column read, PING, the record again")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:100]", "PING\r\n|R1|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("stored head past the last column read, LOGIN OK alone, the record again")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:100]", "LOGIN OK\r\n", "R1|R2"} << none << QStringList{"R1", "R2"}
            << false;
        QTest::newRow("stored head past the last column read, a line end, the record again")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:100]", "\r\n|R1|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("stored head past the last column read, a restart, the record again")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:100]", "!wait 2", "!restart", "PING\r\n|R1|R2"} << none
            << QStringList{"R1", "R2"} << false;
        QTest::newRow("fixed 130 cut in the unread gap, PING, the record again")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:78]", "PING\r\n|R1|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("separated with every field closed, PING, the record again")
            << int(Separated) << 2 << 0 << QStringList{"R1[0:-2]", "PING\r\n|R1|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("separated cut between CR and LF, a line end, the record again")
            << int(Separated) << 2 << 0 << QStringList{"R1[0:-1]", "\r\n|R1|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("fixed 130 cut between CR and LF, the record again")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:-1]", "R1|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("stored head left open, a newer connection, the older goes on")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:100]", "R2", "^0:R1[100:]|R3"} << QList<int>{0}
            << QStringList{"R1", "R2", "R3"} << false;
        QTest::newRow("all digits stored head left open, a newer connection, the older goes on")
            << int(AllDigits) << 0 << 0 << QStringList{"R1[0:52]", "R2", "^0:R1[52:]|R3"} << QList<int>{0}
            << QStringList{"R1", "R2", "R3"} << false;
        QTest::newRow("separated without the line end left open, a newer connection, the older goes on")
            << int(Separated) << 2 << 0 << QStringList{"R1[0:-2]", "R2", "^0:R1[-2:]|R3"} << QList<int>{0}
            << QStringList{"R1", "R2", "R3"} << false;
        QTest::newRow("a head before the called number, PING, the record again")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:40]", "PING\r\n|R1|R2"} << none << QStringList{"R1", "R2"} << false;
        // A head given up is remembered: its rest, when it comes, completes nothing else.
        QTest::newRow("separated head in the first field given up for the bound, then its rest")
            << int(Separated) << 0 << 0 << QStringList{"R1[0:5]", "!flood", "R1[5:]|R2"} << none << QStringList{"R2"}
            << false;
        QTest::newRow("unread id head given up for the bound, then its rest: the same call")
            << int(UnreadId) << 0 << 19 << QStringList{"R1[0:1]", "!flood", "R1[1:]|R2"} << none << QStringList{"R1", "R2"}
            << false;
        QTest::newRow("a sender of records keeps its head past the bound, then its rest")
            << int(CalledLast) << 1 << 3 << QStringList{"R1[0:40]", "!flood", "R1[40:]|R2"} << none << QStringList{"R1", "R2"}
            << false;
        QTest::newRow("a head given up for the bound, then its rest")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:40]", "!flood", "R1[40:]|R2"} << none << QStringList{"R2"}
            << false;
        QTest::newRow("all digits head given up for the bound, then its rest")
            << int(AllDigits) << 0 << 0 << QStringList{"R1[0:20]", "!flood", "R1[20:]|R2"} << none << QStringList{"R2"}
            << false;
        QTest::newRow("a head replaced by a newer head, then the first one's rest")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:40]", "R2|R3[0:40]", "R1[40:]|R4"} << none
            << QStringList{"R2", "R4"} << false;
        QTest::newRow("separated head in the first field of a new sender, PING, the rest")
            << int(Separated) << 0 << 0 << QStringList{"R1[0:5]", "PING\r\n|R1[5:]|R2"} << none << QStringList{"R2"} << false;
        QTest::newRow("separated record cut twice, its middle alone")
            << int(Separated) << 0 << 1 << QStringList{"R1[0:5]", "R1[5:30]", "R1[30:]|R2"} << none << QStringList{"R2"}
            << false;
        QTest::newRow("a head before the called number, a date, another record")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:40]", "2016-05-01\r\n|R2"} << none << QStringList{"R2"} << false;
        QTest::newRow("a head before the called number, PING, another record")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:40]", "PING\r\n|R2"} << none << QStringList{"R2"} << false;
        QTest::newRow("a head before the called number, OK alone, another record")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:40]", "OK\r\n", "R2"} << none << QStringList{"R2"} << false;
        // An uncut record is stored.
        QTest::newRow("unread id cut after one digit, another record")
            << int(UnreadId) << 0 << 1 << QStringList{"R1[0:1]", "R2|R3"} << none << QStringList{"R2", "R3"} << false;
        QTest::newRow("unread id cut after two digits, another record")
            << int(UnreadId) << 0 << 19 << QStringList{"R1[0:2]", "R2|R3"} << none << QStringList{"R2", "R3"} << false;
        QTest::newRow("a line end first, then another record")
            << int(AllDigits) << 0 << 0 << QStringList{"R1[0:4]", "\r\n|R2|R3"} << none << QStringList{"R2", "R3"} << false;
        QTest::newRow("separated head in the first field, a line end first, then another record")
            << int(Separated) << 0 << 0 << QStringList{"R1[0:4]", "\r\n|R2|R3"} << none << QStringList{"R2", "R3"} << false;
        QTest::newRow("a head, the record again, then another record")
            << int(AllDigits) << 0 << 0 << QStringList{"R1[0:4]", "R1", "R2|R3"} << none << QStringList{"R1", "R2", "R3"} << false;
        QTest::newRow("a head, a banner, then another record")
            << int(AllDigits) << 0 << 0 << QStringList{"R1[0:4]", "LOGIN OK\r\n|R2|R3"} << none << QStringList{"R2", "R3"} << false;
        // A received CR ends the line; blank lines between records change nothing; what the sender
        // printed before never refuses a join; two readings of the same call store it once.
        QTest::newRow("called last cut between CR and LF, its LF, another record")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:-1]", "\n|R2"} << none << QStringList{"R1", "R2"} << false;
        QTest::newRow("fixed 130 cut at 45, the rest, an empty line, another record")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:45]", "R1[45:]|\r\n|R2"} << none << QStringList{"R1", "R2"}
            << false;
        QTest::newRow("fixed 130 cut at 30, the rest, a page header, another record")
            << int(FixedWide) << 0 << 0 << QStringList{"R1[0:30]", "R1[30:]|\r\n\r\nDATE TIME CALLER\r\n|R2"} << none
            << QStringList{"R1", "R2"} << false;
        QTest::newRow("separated, records closed, one left open, cut inside")
            << int(Separated) << 2 << 3 << QStringList{"R1[0:20]", "R1[20:-3]|\r\n|R2"} << none
            << QStringList{"R1[0:-3]", "R2"} << false;
        QTest::newRow("unread id cut after two digits, the record again")
            << int(UnreadId) << 0 << 19 << QStringList{"R1[0:2]", "R1|R2"} << none << QStringList{"R1", "R2"} << false;
        // A sender that prints the line end before each record, a connection per record: once its
        // connections showed it, a record by itself before the next line end is whole.
        QTest::newRow("line end before each record, a connection each")
            << int(CalledLast) << 1 << 0
            << QStringList{"\r\n|R1[0:-2]", "\r\n|R2[0:-2]", "\r\n|R3[0:-2]", "\r\n|R4[0:-2]", "\r\n|R5[0:-2]", "\r\n"}
            << none << QStringList{"R2", "R3", "R4", "R5"} << false;
        // A head that reads as a record by itself, cut inside a word: a keepalive after it is no rest,
        // and the word's own rest reads the same way (neither is joined).
        QTest::newRow("cut inside a word that ends the record, PING, another record")
            << int(CalledLast) << 4 << 0 << QStringList{"R1[0:-5]", "PING\r\n|R2"} << none << QStringList{"R2"} << false;
        QTest::newRow("cut inside a word that ends the record, its rest, another record")
            << int(CalledLast) << 4 << 0 << QStringList{"R1[0:-5]", "R1[-5:]|R2"} << none << QStringList{"R2"} << false;
        // The minute counts from the rest, across a restart.
        QTest::newRow("the rest, a restart 10 s later, a minute after the rest")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:45]", "R1[45:]", "!wait 10", "!restart", "!wait 51"} << none
            << QStringList{"R1"} << false;
        QTest::newRow("the rest, the clock set back an hour, a minute after the rest")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:45]", "R1[45:]", "!step -3600", "!wait 60"} << none
            << QStringList{"R1"} << false;
        QTest::newRow("the rest, a restart, the clock set back, a minute after the start")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:45]", "R1[45:]", "!wait 10", "!restart", "!step -3600", "!wait 60"}
            << none << QStringList{"R1"} << false;
        QTest::newRow("the rest, a restart, less than a minute after the rest")
            << int(CalledLast) << 1 << 0 << QStringList{"R1[0:45]", "R1[45:]", "!wait 10", "!restart", "!wait 40"} << none
            << QStringList{} << false;
    }
    void fixedSequences()
    {
        QFETCH(int, kind);
        QFETCH(int, pick);
        QFETCH(int, primers);
        QFETCH(QStringList, connections);
        QFETCH(QList<int>, leftOpen);
        QFETCH(QStringList, calls);
        QFETCH(bool, minuteLater);
        QVERIFY(makeFormatCurrent(Kind(kind)));
        QDir(folders::programPath(QStringLiteral("RecvCarry"))).removeRecursively();
        HdCarryFiles::Reset();
        HdGivenUp::Reset();
        RecordingCommInfo info;
        Records gen(Kind(kind), 1217);
        QList<QByteArray> before, records{QByteArray()};
        const QByteArray first = gen.lines(primers, before);
        while (records.size() < 6) {
            const QByteArray r = gen.next();
            const bool fits = pick == 0 || (pick == 1 && r.size() >= 50 && r.size() < 65)
                              || (pick == 2 && r.count(',') == 10) || (pick == 3 && r.count(',') == 9)
                              || (pick == 4 && r.endsWith("TRANSFER"));
            if (fits)
                records << r;
        }
        // The carries' clocks: moved on only by "!wait" ("!step" sets the wall clock alone).
        qint64 now = QDateTime::currentMSecsSinceEpoch(), mono = 1000;
        SetHdCarryClockForTest([&now] { return now; });
        SetHdCarryMonotonicForTest([&mono] { return mono; });
        const auto clockBack = qScopeGuard([] {
            SetHdCarryClockForTest({});
            SetHdCarryMonotonicForTest({});
        });
        THdExtractThread extractor;   // not started: the lines stay queued
        auto carries = std::make_unique<HdCarries>();
        const auto settle = [&] { carries->Settle([&](HdCarry &carry) { extractor.SettleCarry(carry); }); };
        // A connection's bytes from its parts (see above).
        const auto bytesOf = [&records](const QString &entry) {
            QByteArray bytes;
            for (const QString &part : entry.split(u'|')) {
                const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^R(\\d)(?:\\[(-?\\d*):(-?\\d*)\\])?$")).match(part);
                if (!m.hasMatch()) {
                    bytes += part.toLatin1();
                    continue;
                }
                const QByteArray r = records.at(m.captured(1).toInt());
                if (m.captured(2).isEmpty() && m.captured(3).isEmpty() && !part.contains(u'[')) {
                    bytes += r + "\r\n";
                    continue;
                }
                const QByteArray line = r + "\r\n";
                const auto place = [&](const QString &t, qsizetype fallback) {
                    if (t.isEmpty())
                        return fallback;
                    const qsizetype v = t.toInt();
                    return v < 0 ? line.size() + v : v;
                };
                const qsizetype a = place(m.captured(2), 0), b = place(m.captured(3), line.size());
                bytes += line.mid(a, b - a);
            }
            return bytes;
        };
        QHash<int, std::shared_ptr<HdPendingLine>> open;
        for (qsizetype k = 0; k < connections.size(); ++k) {
            QString entry = connections.at(k);
            if (entry == u"!restart") {
                open.clear();
                carries = std::make_unique<HdCarries>();
                HdCarryFiles::Reset();
                settle();
                continue;
            }
            if (entry.startsWith(u"!wait ")) {
                now += 1000 * entry.mid(6).toInt();
                mono += 1000 * entry.mid(6).toInt();
                settle();
                continue;
            }
            if (entry.startsWith(u"!step ")) {
                now += 1000 * entry.mid(6).toInt();
                continue;
            }
            if (entry == u"!flood") {
                for (int i = 0; i < 1100; ++i) {
                    const QString address = QStringLiteral("10.9.%1.%2").arg(i / 250).arg(i % 250 + 1);
                    const std::shared_ptr<HdPendingLine> c = carries->Connection(address, address);
                    extractor.AddBytes(QByteArray("2016-05-01 00:00:00 00:00:1"), c.get());
                    c->ended = true;
                }
                settle();
                continue;
            }
            std::shared_ptr<HdPendingLine> c;
            if (entry.startsWith(u'^')) {
                const qsizetype colon = entry.indexOf(u':');
                c = open.value(entry.mid(1, colon - 1).toInt());
                QVERIFY2(c, "a connection goes on that was not left open");
                entry = entry.mid(colon + 1);
            }
            const QByteArray bytes = (k == 0 ? first : QByteArray()) + bytesOf(entry);
            const bool goesOn = bool(c);
            if (!c)
                c = carries->Connection(QStringLiteral("10.2.2.2"), QStringLiteral("10.2.2.2"));
            // Each connection read by read, a few bytes at a time.
            for (qsizetype at = 0; at < bytes.size(); at += 7)
                extractor.AddBytes(bytes.constData() + at, std::min<qsizetype>(7, bytes.size() - at), c.get());
            if (leftOpen.contains(int(k)))
                open.insert(int(k), c);
            else if (!goesOn)
                c->ended = true;
        }
        settle();
        if (minuteLater) {
            now += HdCarry::kConfirmMs;
            mono += HdCarry::kConfirmMs;
            settle();
        }
        // Compared as the calls they read as (a head that holds every column read is stored as
        // it came).
        const auto format = LoadCurrentHdgs();
        QStringList expected, got;
        for (const QByteArray &r : std::as_const(before))
            expected << callKey(*format, QString::fromLatin1(r));
        for (const QString &call : std::as_const(calls))
            expected << callKey(*format, QString::fromLatin1(bytesOf(call).trimmed()));
        got = storedKeys(extractor);
        if (qEnvironmentVariableIsSet("WDORN_SHOW_LINES")) {
            for (const QString &l : extractor.QueuedLines())
                qInfo("line: %s", qPrintable(l));
            for (const QString &l : info.lines)
                qInfo("info: %s", qPrintable(l.left(150)));
        }
        QCOMPARE(got, expected);
    }

    // 300 cuts for each kind and case, in batches of 100 on a receiver of their own.
    void randomCuts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("what");
        const int onlyKind = qEnvironmentVariableIsSet("WDORN_CUT_KIND") ? qEnvironmentVariableIntValue("WDORN_CUT_KIND") : -1;
        for (int kind = 0; kind < KindCount; ++kind)
            for (int c = 0; c < CaseCount; ++c)
                if (onlyKind < 0 || onlyKind == kind)
                    QTest::addRow("%s, %s", kindName(kind), caseName(c)) << kind << c;
    }
    void randomCuts()
    {
        QFETCH(int, kind);
        QFETCH(int, what);
        QVERIFY(makeFormatCurrent(Kind(kind)));
        Records gen(Kind(kind), quint32(20261217 + 31 * kind + what));
        Tally tally;
        for (int b = 0; b < 3; ++b) {
            batch(Kind(kind), Case(what), gen, 100, tally);
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%-22s %-20s cut %d: exact %d, lost %d, wrong %d, twice %d, cannot be told apart %d; uncut lost %d; "
              "capture %s",
              kindName(kind), caseName(what), tally.cut, tally.exact, tally.lost, tally.wrong, tally.twice,
              tally.undecidable, tally.wholeLost, tally.captureWhole ? "whole" : "NOT WHOLE");
        QCOMPARE(tally.wrong, 0);
        QCOMPARE(tally.twice, 0);
        QCOMPARE(tally.wholeLost, 0);
        QVERIFY(tally.captureWhole);
        if (what <= Resent || what == ManyBefore)
            QCOMPARE(tally.lost, 0);
        QVERIFY(tally.cut >= 300);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("WDORN_CUT_PORT"))
        return runReceiverChild(argc, argv);
    QCoreApplication app(argc, argv);
    TstReconnectCuts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_reconnectcuts.moc"
