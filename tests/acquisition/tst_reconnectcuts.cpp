// Records cut by a reconnect at random offsets, through the TCP server receiver's own fragment
// carry and the line extractor, for the three kinds of record formats exchanges print: fixed
// columns of one length, fixed columns whose lines vary in length (the called number last and
// unpadded), and separated fields with the last one sometimes left out. Each cut record meets one
// case of what comes between the cut and its rest. Printed per format and case: the cut records
// stored exact, lost and wrong, those stored twice, and those whose rest cannot be told from the
// record sent again (the same bytes would come from either).
#include "acquisition/hdextract.h"
#include "acquisition/rawdatasave.h"
#include "common/testenv.h"
#include "formats/hdlineparse.h"
#include "formats/vlfetchedhd.h"
#include "formats/vlhdgsclasses.h"
#include "tst_tcphelpers.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <array>
#include <memory>

using namespace wdorn;
using namespace wdorn::test;

namespace {

enum Kind { FixedOne, FixedVarying, Separated };
enum Case { Nothing, Resent, Keepalive, Banner, OtherAddress, TwoHeads, ManyBefore };

const char *kindName(int kind)
{
    static const char *names[] = {"fixed columns, one length", "fixed columns, varying length", "separated fields"};
    return names[kind];
}

const char *caseName(int c)
{
    static const char *names[] = {"nothing between",     "record resent whole", "keepalive connection",
                                  "banner before rest",  "other address head",  "two heads of one address",
                                  "records before cut"};
    return names[c];
}

bool makeFormatCurrent(Kind kind)
{
    if (kind == Separated) {
        ThdgsOfSep f;
        f.zjIndex = 1;
        f.bjIndex = 2;
        f.trkIndex = 3;
        f.qsDateTimeIndex = 4;
        f.durationIndex = 5;
        f.durationFmtId = 2;
        f.BContainZH = true;
        f.zhIndex = 6;
        f.HuanHang = 10;
        return f.SaveToRegistry();
    }
    ThdgsOfPos f;
    f.HuanHang = 10;
    if (kind == FixedOne) {
        // caller 1-6, called 7-27, trunk 29-31, start 33-51, duration 53-60: 60 characters
        f.zjFrom = 1, f.zjTo = 6, f.bjFrom = 8, f.bjTo = 27, f.trkFrom = 29, f.trkTo = 31;
        f.qsNianFrom = 33, f.qsNianTo = 36, f.qsYueFrom = 38, f.qsYueTo = 39, f.qsRiFrom = 41, f.qsRiTo = 42;
        f.qsShiFrom = 44, f.qsShiTo = 45, f.qsFenFrom = 47, f.qsFenTo = 48, f.qsMiaoFrom = 50, f.qsMiaoTo = 51;
        f.thShiFrom = 53, f.thShiTo = 54, f.thFenFrom = 56, f.thFenTo = 57, f.thMiaoFrom = 59, f.thMiaoTo = 60;
    } else {
        // start 1-19, duration 21-28, caller 30-35, trunk 37-39, called from 41 on: 43 to 52 characters
        f.qsNianFrom = 1, f.qsNianTo = 4, f.qsYueFrom = 6, f.qsYueTo = 7, f.qsRiFrom = 9, f.qsRiTo = 10;
        f.qsShiFrom = 12, f.qsShiTo = 13, f.qsFenFrom = 15, f.qsFenTo = 16, f.qsMiaoFrom = 18, f.qsMiaoTo = 19;
        f.thShiFrom = 21, f.thShiTo = 22, f.thFenFrom = 24, f.thFenTo = 25, f.thMiaoFrom = 27, f.thMiaoTo = 28;
        f.zjFrom = 30, f.zjTo = 35, f.trkFrom = 37, f.trkTo = 39, f.bjFrom = 41, f.bjTo = 60;
    }
    return f.SaveToRegistry();
}

// Records as the exchanges print them; each has a start time of its own, so its fields name it.
class Records {
public:
    Records(Kind kind, quint32 seed) : m_kind(kind), m_rng(seed) {}

    QByteArray next()
    {
        const QByteArray start =
            QDateTime(QDate(2016, 5, 1), QTime(0, 0)).addSecs(60 * m_serial++).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        const int seconds = m_rng.bounded(3600);
        const QByteArray duration = QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss")).toLatin1();
        const QByteArray trunk = "T" + QByteArray::number(m_rng.bounded(10, 100));
        switch (m_kind) {
        case FixedOne:
            return digits(3, 6).leftJustified(6, ' ') + ' ' + digits(3, 12).leftJustified(20, ' ') + ' ' + trunk + ' '
                   + start + ' ' + duration;
        case FixedVarying:
            return start + ' ' + duration + ' ' + digits(3, 6).leftJustified(6, ' ') + ' ' + trunk + ' ' + digits(3, 12);
        case Separated:
            break;
        }
        // Each field ends with the separator.
        QByteArray r = digits(3, 12) + ',' + digits(3, 12) + ',' + trunk + ',' + start + ',' + duration + ',';
        if (m_rng.bounded(2))
            r += digits(4, 4) + ',';   // the account, left out of the other records
        return r;
    }
    int bounded(int lo, int hi) { return m_rng.bounded(lo, hi); }

private:
    QByteArray digits(int least, int most)
    {
        QByteArray d;
        const int n = m_rng.bounded(least, most + 1);
        for (int i = 0; i < n; ++i)
            d += char('0' + m_rng.bounded(10));
        return d;
    }

    Kind m_kind;
    QRandomGenerator m_rng;
    int m_serial = 0;
};

// A line the exchange could have printed: every number of any length (a separated number has no
// width), as the record layout of the kind places it.
bool possibleRecord(Kind kind, const QByteArray &text)
{
    static const QString dt = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
    static const QString hms = QStringLiteral("\\d\\d:\\d\\d:\\d\\d");
    static const std::array<QRegularExpression, 3> layouts{
        QRegularExpression(QStringLiteral("^(?=\\d+ * )[\\d ]{6} (?=\\d+ * )[\\d ]{20} T\\d\\d %1 %2$").arg(dt, hms)),
        QRegularExpression(QStringLiteral("^%1 %2 (?=\\d+ * )[\\d ]{6} T\\d\\d \\d{1,20}$").arg(dt, hms)),
        QRegularExpression(QStringLiteral("^\\d+,\\d+,T\\d\\d,%1,%2,(\\d+,)?$").arg(dt, hms))};
    return layouts[size_t(kind)].match(QString::fromLatin1(text)).hasMatch();
}

// What names a stored call: its fields as the program reads them.
QString callKey(const ThdgsBase &format, const QString &line)
{
    TvlFetchedHd r;
    if (ParseHdLine(&format, line, r) != 0)
        return {};
    return QStringList{r.CallerNum, r.CalledNum, r.TrunkNum, r.StartDateTime.toStoredText(), r.DurationText,
                       r.BAccount ? r.Account : QString()}
        .join(QLatin1Char('|'));
}

struct Tally {
    int cut = 0, exact = 0, lost = 0, undecidable = 0;   // cut records
    int wrong = 0, twice = 0, wholeLost = 0;              // every call and every uncut record
    bool captureWhole = true;
};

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
        TRawDataSaveThread saver(capturePath, 20, 10);
        THdExtractThread extractor;   // not started: the lines stay queued
        ServerOnFreePort rx(extractor, &saver);
        QVERIFY(rx.listen());
        const auto format = LoadCurrentHdgs();
        QVERIFY(format);

        QByteArray sent;
        QHash<QString, int> stored;   // call key: times stored
        QStringList wholeKeys, cutKeys, cutHeads;
        QList<bool> cutUndecidable;
        const auto send = [&](const QByteArray &bytes, const char *address = nullptr) {
            sent += bytes;
            return sendOneConnection(rx, bytes, address);
        };
        QStringList unparsed;
        const auto records = [&](int n) {
            QByteArray bytes;
            for (int i = 0; i < n; ++i) {
                const QByteArray r = gen.next();
                bytes += r + "\r\n";
                wholeKeys << callKey(*format, QString::fromLatin1(r));
                if (wholeKeys.last().isEmpty())
                    unparsed << QString::fromLatin1(r);
            }
            return bytes;
        };
        // A record cut at a random offset: the head a connection leaves, the rest the next brings
        // (from the CR on, and between CR and LF, too).
        struct Cut {
            QByteArray record, head, rest;
        };
        const auto cutRecord = [&](bool counted) {
            Cut cut;
            cut.record = gen.next();
            const QByteArray line = cut.record + "\r\n";
            const int at = gen.bounded(1, int(line.size()));
            cut.head = line.left(at);
            cut.rest = line.mid(at);
            if (counted) {
                cutKeys << callKey(*format, QString::fromLatin1(cut.record));
                cutHeads << QString::fromLatin1(cut.head.toPercentEncoding());
                // The first line after the cut could be both the rest and the record sent again.
                const QByteArray next = c == Resent ? cut.record : cut.rest.left(cut.rest.indexOf('\r'));
                const QByteArray head = cut.head.left(cut.head.indexOf('\r') < 0 ? cut.head.size() : cut.head.indexOf('\r'));
                cutUndecidable << (at < cut.record.size() && next.startsWith(head) && possibleRecord(kind, next)
                                   && possibleRecord(kind, head + next));
            }
            return cut;
        };

        for (int t = 0; t < trials; ++t) {
            const Cut w = cutRecord(true);
            QVERIFY(send(records(c == ManyBefore ? gen.bounded(3, 9) : gen.bounded(0, 3)) + w.head));
            switch (c) {
            case Nothing:
            case ManyBefore:
                QVERIFY(send(w.rest + records(gen.bounded(1, 3))));
                break;
            case Resent:
                QVERIFY(send(w.record + "\r\n" + records(gen.bounded(1, 3))));
                break;
            case Keepalive:
                QVERIFY(send("PING\r\n"));
                QVERIFY(send(w.rest + records(gen.bounded(1, 3))));
                break;
            case Banner:
                QVERIFY(send("LOGIN OK\r\n" + w.rest + records(gen.bounded(1, 3))));
                break;
            case OtherAddress: {
                const Cut v = cutRecord(false);
                QVERIFY(send(v.head, "127.0.0.2"));
                QVERIFY(send(w.rest + records(gen.bounded(1, 3))));
                break;
            }
            case TwoHeads: {
                const Cut v = cutRecord(true);
                QVERIFY(send(v.head));
                const bool crossed = gen.bounded(0, 2) == 1;
                QVERIFY(send((crossed ? v.rest : w.rest) + records(gen.bounded(1, 3))));
                QVERIFY(send((crossed ? w.rest : v.rest) + records(gen.bounded(1, 3))));
                break;
            }
            }
        }
        QVERIFY(stopAndWait(rx));
        rx.reset();
        QCoreApplication::processEvents();

        for (const QString &line : extractor.QueuedCallLines())
            ++stored[callKey(*format, line)];
        QSet<QString> sentKeys(wholeKeys.cbegin(), wholeKeys.cend());
        sentKeys.unite(QSet<QString>(cutKeys.cbegin(), cutKeys.cend()));
        if (qEnvironmentVariableIsSet("WDORN_SHOW_CUTS"))
            for (const QString &line : extractor.QueuedCallLines())
                if (!sentKeys.contains(callKey(*format, line)))
                    qInfo("wrong call from the line \"%s\"", qPrintable(line));
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (!sentKeys.contains(it.key()))
                tally.wrong += it.value();

            else if (it.value() > 1)
                ++tally.twice;
        }
        QVERIFY2(unparsed.isEmpty(), qPrintable(QStringLiteral("records that do not parse: ") + unparsed.join(u'|')));
        for (const QString &k : std::as_const(wholeKeys))
            tally.wholeLost += stored.value(k) == 0;
        for (qsizetype i = 0; i < cutKeys.size(); ++i) {
            ++tally.cut;
            if (cutUndecidable.at(i))
                ++tally.undecidable;
            else if (stored.value(cutKeys.at(i)) == 0 && ++tally.lost && qEnvironmentVariableIsSet("WDORN_SHOW_CUTS"))
                qInfo("lost: %s cut after %s", qPrintable(cutKeys.at(i)), qPrintable(cutHeads.at(i)));
            else if (stored.value(cutKeys.at(i)) > 0)
                ++tally.exact;
        }

        // The capture holds every byte received once, with line ends of the program's own only
        // for the fragments that went out as lines, and every call as a line of its own.
        QFile f(capturePath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray capture = f.readAll();
        std::array<qsizetype, 256> counts{};
        for (const char b : capture)
            ++counts[uchar(b)];
        for (const char b : std::as_const(sent))
            --counts[uchar(b)];
        const qsizetype ownEnds = counts[uchar('\n')];
        counts[uchar('\n')] = 0;
        const int out = info.count(QStringLiteral("单独作为一行读取，不作为话单"));
        if (counts != std::array<qsizetype, 256>{} || ownEnds < 0 || ownEnds > out)
            tally.captureWhole = false;
        QSet<QByteArray> captureLines;
        for (QByteArray l : capture.split('\n'))
            captureLines.insert(l.replace('\r', QByteArray()));
        for (const QString &line : extractor.QueuedCallLines())
            if (!captureLines.contains(line.toLatin1()))
                tally.captureWhole = false;
    }

private slots:
    void initTestCase() { setTimerPeriodMinForTest(1); }

    // 300 cuts for each format and case, in batches of 100 on a receiver of their own.
    void randomCuts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("what");
        for (int kind : {FixedOne, FixedVarying, Separated})
            for (int c = Nothing; c <= ManyBefore; ++c)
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
        qInfo("%-30s %-26s cut records %d: exact %d, lost %d, wrong %d, twice %d, undecidable %d; uncut lost %d; "
              "capture %s",
              kindName(kind), caseName(what), tally.cut, tally.exact, tally.lost, tally.wrong, tally.twice,
              tally.undecidable, tally.wholeLost, tally.captureWhole ? "whole" : "NOT WHOLE");
        QCOMPARE(tally.wrong, 0);
        QCOMPARE(tally.twice, 0);
        QCOMPARE(tally.wholeLost, 0);
        QVERIFY(tally.captureWhole);
        if (what == Nothing || what == Resent || what == ManyBefore)
            QCOMPARE(tally.lost, 0);
        QVERIFY(tally.cut >= 300);
    }
};

QTEST_GUILESS_MAIN(TstReconnectCuts)
#include "tst_reconnectcuts.moc"
