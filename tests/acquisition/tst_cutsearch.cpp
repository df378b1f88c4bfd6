// Every short sequence of what a sender and its network may bring after a record cut by a
// reconnect, played through the line extractor and the senders' carries as the receiving link
// drives them: for each layout kind, zero, one or three whole records, a first cut at every offset
// of a record's line (its connection ended, or left open), then up to WDORN_SEARCH_DEPTH events
// (default 5): the next connection bringing the rest (with a record after it), the record again
// (with a line end first), a line end, an empty line, control bytes, a keepalive or banner
// (letters, digits, a date), a page header, another record, another record cut, the middle of the
// record; the older connection going on; a stop; a kill; a minute; the carry files' bound passed.
// Sequences that reach the same judge state (the sender's HdJudgeState), the open connection's
// pending line and the same truth are expanded once. The truth comes from the records and their
// columns alone; checked per sequence: no call the records lack, none twice, every record sent
// whole stored, every cut record whose rest came first on the sender's next connection stored (but
// those the truth tags as unreadable apart), and the same output with every byte a read of its own
// (sequences of up to three events). Every offset of the first cut is played with one event after
// it, one offset per column class beyond; level by level, each kind in a worker process of its own,
// within WDORN_SEARCH_SECONDS in all (default 240); beyond one event a level is a shuffled sample
// of at most WDORN_SEARCH_LIMIT sequences (default 1500), the same on every machine.
// WDORN_SEARCH_KIND narrows to one kind, WDORN_SEARCH_TRACE shows how two divisions differ.
#include "acquisition/hdcarry.h"
#include "acquisition/hdextract.h"
#include "acquisition/socketlinks.h"
#include "acquisitiontestenv.h"
#include "common/testenv.h"
#include "cutlayouts.h"
#include "platform/folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <QSet>
#include <QtTest>

#include <array>
#include <map>
#include <memory>
#include <random>

using namespace wdorn;
using namespace wdorn::cutlayouts;

namespace {

enum EventType {
    Rest, RestRecord, Whole, LineEndWhole, LineEnd, EmptyLine, Control, Letters, Digits, Date, Header,
    Another, AnotherCut, Middle, GoesOn, Stop, Kill, Minute, Flood, EventTypes
};

const char *eventName(int type)
{
    static const char *names[] = {"rest",   "rest+record", "again",   "line end+again", "line end", "empty line",
                                  "XON XOFF NUL", "PING", "0000", "2016-05-01", "header", "another record",
                                  "another cut", "middle", "older goes on", "stop", "kill", "minute", "flood"};
    return names[type];
}

struct Event {
    EventType type;
    int arg = 0;   // Rest: which waiting cut; AnotherCut, Middle: the offset in the line
};

// A sequence: the whole records first, the first cut, the events after it.
struct Sequence {
    int primers = 0;
    int at = 0;          // the first cut: the head is the line's first at bytes
    bool open = false;   // its connection left open
    QList<Event> events;
};

enum Check { Wrong, Twice, WholeLost, CutLost, Divisions, CheckCount };
const char *checkName(int c)
{
    static const char *names[] = {"wrong", "twice", "whole lost", "cut lost", "reads differ"};
    return names[c];
}
enum Tag { LineEndOpen, WordRest, WholeOrRest, GivenUp, DigitRisk, LineEndFirstRisk, TagCount };
const char *tagName(int t)
{
    static const char *names[] = {"cut before line end", "word rest", "whole or rest", "given up", "digit line joined",
                                  "line end first"};
    return names[t];
}

// What each of the other senders leaves when the carry files' bound is passed.
constexpr const char *kFloodHead = "2016-05-01 00:00:00 00:00:1";

bool separatedKind(Kind kind)
{
    return kind == Separated || kind == UnreadId || kind == OpenClose;
}

// A cut record as the truth follows it.
struct Cut {
    int record = 0;
    int at = 0;          // bytes of its line sent so far
    int connection = 0;  // the connection that brought its head (or middle)
    bool waiting = true; // its rest did not come yet
    bool twice = false;  // cut twice
    bool onOpen = false; // its head's connection is still open
    bool givenUp = false;
    bool required = false;   // its rest came first on the next connection
    unsigned tags = 0;
};

// What the truth knows after a sequence.
struct Truth {
    QList<Cut> cuts;
    QSet<int> whole;      // records sent whole (must be stored)
    QHash<int, unsigned> wholeTags;
    QSet<QString> allowed;   // calls that may be stored (the records' own, and the accepted risks')
    QSet<QString> risk;      // calls of a head and a digit line
    int nextRecord = 0;
    int connections = 0;     // the sender's connections so far
    int sentWhole = 0;       // whole records the sender sent
    QList<int> firstFields;  // first field lengths of the sender's whole records, latest last
    QString sinceFlood;      // events since the last bound passed
    // Times each call was sent apart (sent again after another record: a call of its own again).
    QHash<QString, int> times;
    QSet<int> completed;
    int lastComplete = -1;
    int lastEnded = -1;      // the whole record that ended the sender's latest connection

    QString key() const
    {
        QStringList k;
        for (const Cut &c : cuts)
            k << QStringLiteral("c%1@%2/%3%4%5%6%7%8t%9")
                     .arg(c.record)
                     .arg(c.at)
                     .arg(connections - c.connection)
                     .arg(c.waiting)
                     .arg(c.twice)
                     .arg(c.onOpen)
                     .arg(c.givenUp)
                     .arg(c.required)
                     .arg(c.tags);
        QList<int> w = whole.values();
        std::sort(w.begin(), w.end());
        for (int r : w)
            k << QStringLiteral("w%1t%2").arg(r).arg(wholeTags.value(r));
        QStringList a = risk.values();
        a.sort();
        k << a << QString::number(nextRecord) << QString::number(std::min(sentWhole, 3));
        for (qsizetype i = std::max<qsizetype>(0, firstFields.size() - 3); i < firstFields.size(); ++i)
            k << QString::number(firstFields.at(i));
        k << sinceFlood << QString::number(lastComplete) << QString::number(lastEnded);
        for (auto it = times.cbegin(); it != times.cend(); ++it)
            if (it.value() > 1)
                k << it.key() + QString::number(it.value());
        return k.join(u';');
    }
};

struct Outcome {
    QString fingerprint;   // carry, pending lines and truth before the end
    QStringList calls;     // stored, as call keys
    QStringList lines;     // every line queued
    Truth truth;
    QStringList shown;     // the sequence in words and bytes
    bool applicable = true;
};

QString shownBytes(const QByteArray &b)
{
    return QString::fromLatin1(b.toPercentEncoding(" ,:-/()<>*"));
}

class Search {
public:
    Search(Kind kind) : m_kind(kind)
    {
        Records gen(kind, 1217);
        // Three records for the sender's pattern, the cut one (of the kind's own class of record),
        // then the others in order.
        QList<QByteArray> all;
        for (int i = 0; i < 200; ++i)
            all << gen.next();
        const auto cutOne = [kind](const QByteArray &r) {
            switch (kind) {
            case CalledLast:
            case EndFirst:
                return r.size() < 65 && r.size() > 50 && std::isdigit(uchar(r.back()));
            case CalledWord:
            case Words:
                return r.contains("TRANSFER");
            case Pages:
                return r.size() < 82 && r.size() > 60;
            case Separated:
                return r.count(',') == 9;
            case OpenClose:
                return !r.endsWith(',');
            default:
                return true;
            }
        };
        qsizetype c = 3;
        while (!cutOne(all.at(c)))
            ++c;
        m_records = all.mid(0, 3);
        m_records << all.at(c);
        for (qsizetype i = 3; m_records.size() < 12; ++i)
            if (i != c)
                m_records << all.at(i);
        m_format = LoadCurrentHdgs();
    }

    QByteArray line(int r) const { return wire(m_kind, m_records.at(r)); }
    const QByteArray &record(int r) const { return m_records.at(r); }
    static constexpr int kCut = 3;   // the first cut record

    // Offsets one per column class of record r's line, beyond from: the first, an inner and the
    // last byte of the last column read (the one a cut leaves open), an inner byte of the first
    // one, the CR and the LF.
    QList<int> classOffsets(int r, int from) const
    {
        const int shift = m_kind == EndFirst ? 2 : 0;
        const auto columns = readColumns(m_kind, m_records.at(r));
        QList<int> at;
        if (!columns.isEmpty()) {
            const auto &[b, e] = columns.last();
            at << int(b) + 1 + shift << int(b + e) / 2 + 1 + shift << int(e) + shift;
            at << int(columns.first().first + columns.first().second) / 2 + 1 + shift;
        }
        const int n = int(line(r).size());
        if (m_kind == EndFirst)
            at << 1;
        else
            at << n - 2 << n - 1;
        QList<int> out;
        for (int o : at)
            if (o > from && o >= 1 && o < n && !out.contains(o))
                out << o;
        std::sort(out.begin(), out.end());
        return out;
    }

    QString call(const QByteArray &text) const
    {
        return callKey(*m_format, QString::fromLatin1(text));
    }
    // The record's text of a line's first bytes (without the line end of its wire form).
    QByteArray recordPart(const QByteArray &wireBytes) const
    {
        QByteArray t = wireBytes;
        t.replace("\r", "").replace("\n", "");
        return t;
    }
    int firstFieldLength(const QByteArray &text) const
    {
        const qsizetype comma = text.indexOf(',');
        return int(comma < 0 ? text.size() : comma);
    }

    Outcome play(const Sequence &s, bool byteReads);

    Kind m_kind;
    QList<QByteArray> m_records;
    std::unique_ptr<ThdgsBase> m_format;
};

Outcome Search::play(const Sequence &s, bool byteReads)
{
    Outcome out;
    Truth &t = out.truth;
    QDir(folders::programPath(QStringLiteral("RecvCarry"))).removeRecursively();
    HdCarryFiles::Reset();
    HdGivenUp::Reset();
    acqtest::RecordingCommInfo info;
    qint64 now = 1462060800000, mono = 1000;
    SetHdCarryClockForTest([&now] { return now; });
    SetHdCarryMonotonicForTest([&mono] { return mono; });
    THdExtractThread extractor;   // not started: the lines stay queued
    auto carries = std::make_unique<HdCarries>();
    const QString key = QStringLiteral("10.2.2.2");
    const auto settle = [&] { carries->Settle([&](HdCarry &carry) { extractor.SettleCarry(carry); }); };
    std::shared_ptr<HdPendingLine> first;   // the first cut's connection, while open
    const auto add = [&](HdPendingLine *p, const QByteArray &bytes) {
        if (byteReads) {
            for (char b : bytes)
                extractor.AddBytes(&b, 1, p);
        } else if (!bytes.isEmpty()) {
            extractor.AddBytes(bytes, p);
        }
    };
    // The sender's records complete on a connection: its whole records (the sender's pattern).
    const auto sawWhole = [&](int r) {
        ++t.sentWhole;
        t.firstFields << firstFieldLength(m_records.at(r));
    };
    // A record complete on the sender's connections: sent once more when another came between.
    const auto completed = [&](int r) {
        const QString k = call(m_records.at(r));
        if (!t.completed.contains(r))
            t.times[k] = 1;
        else if (t.lastComplete != r)
            ++t.times[k];
        t.completed.insert(r);
        t.lastComplete = r;
    };
    // A cut record's rest: the same sending as its head's.
    const auto restOf = [&](int r) {
        if (t.completed.contains(r))
            t.lastComplete = r;
        else
            completed(r);
    };
    // The shape the sender's last three whole records share, or -1.
    const auto knownFirstField = [&] {
        const qsizetype n = t.firstFields.size();
        if (n < 3 || t.firstFields.at(n - 1) != t.firstFields.at(n - 2) || t.firstFields.at(n - 2) != t.firstFields.at(n - 3))
            return -1;
        return t.firstFields.last();
    };
    // A line whole (at the beginning of a connection) after a head in a separated first field:
    // it reads both as a record and as the head's rest, unless the sender's pattern tells.
    const auto wholeOrRest = [&](const QByteArray &head, const QByteArray &lineText) {
        if (!separatedKind(m_kind) || head.isEmpty() || head.contains(','))
            return false;
        if (call(head + lineText) == call(lineText) || call(head + lineText).isEmpty() || call(lineText).isEmpty())
            return false;
        const int k = knownFirstField();
        const bool joinedFits = firstFieldLength(head + lineText) == k, aloneFits = firstFieldLength(lineText) == k;
        return k < 0 || joinedFits == aloneFits;
    };
    const auto waitingHeads = [&] {
        QList<Cut *> w;
        for (Cut &c : t.cuts)
            if (c.waiting)
                w << &c;
        return w;
    };
    // A new connection of the sender bringing bytes (then it ends). first: the sender's first
    // line after a head that waits, for the truth's tags.
    const auto connection = [&](const QByteArray &bytes, const QString &what) {
        ++t.connections;
        out.shown << QStringLiteral("%1 \"%2\"").arg(what, shownBytes(bytes));
        const std::shared_ptr<HdPendingLine> c = carries->Connection(key, key);
        add(c.get(), bytes);
        c->ended = true;
        t.lastEnded = -1;
    };
    const auto allow = [&](int r) { t.allowed.insert(call(m_records.at(r))); };
    // A whole record line at the beginning of the next connection after waiting heads.
    const auto wholeFirst = [&](int r, bool lineEndFirst) {
        t.whole.insert(r);
        allow(r);
        sawWhole(r);
        completed(r);
        if (lineEndFirst)
            return;
        for (Cut *c : waitingHeads())
            if (c->connection == t.connections)
                if (wholeOrRest(recordPart(line(c->record).left(c->at)), m_records.at(r)))
                    t.wholeTags[r] |= 1u << WholeOrRest;
    };

    // A head that holds every column read is that record's call (sent, for its resends).
    const auto headHoldsCall = [&](int r, int at) {
        const auto columns = readColumns(m_kind, m_records.at(r));
        const qsizetype size = recordPart(line(r).left(at)).size();
        return !columns.isEmpty() && (separatedKind(m_kind) ? size > columns.last().second : size >= columns.last().second);
    };

    // The whole records and the first cut.
    QByteArray bytes;
    for (int i = 0; i < s.primers; ++i) {
        allow(i), t.whole.insert(i), sawWhole(i), completed(i);
        if (m_kind == EndFirst) {
            connection(line(i), QStringLiteral("R%1").arg(i));
            t.lastEnded = i;
            // Before its connections showed the habit (the first one), a record unpadded at the
            // end whose line end the next connection brings reads as a cut inside its last field.
            if (i == 0 && openAtLineEnd(m_kind, m_records.at(i)))
                t.wholeTags[i] |= 1u << LineEndOpen;
        } else {
            bytes += line(i);
        }
    }
    t.nextRecord = kCut + 1;
    allow(kCut);
    {
        bytes += line(kCut).left(s.at);
        ++t.connections;
        out.shown << QStringLiteral("%1R3[0:%2]%3 \"%4\"")
                         .arg(s.primers ? QStringLiteral("%1 whole, ").arg(s.primers) : QString())
                         .arg(s.at)
                         .arg(s.open ? QStringLiteral(" left open") : QString())
                         .arg(shownBytes(line(kCut).left(s.at)));
        const std::shared_ptr<HdPendingLine> c = carries->Connection(key, key);
        add(c.get(), bytes);
        if (s.open)
            first = c;
        else
            c->ended = true;
        Cut cut;
        cut.record = kCut;
        cut.at = s.at;
        cut.connection = t.connections;
        cut.onOpen = s.open;
        t.cuts << cut;
        if (headHoldsCall(kCut, s.at))
            completed(kCut);
    }
    settle();

    for (const Event &e : s.events) {
        if (!t.sinceFlood.isNull())
            t.sinceFlood += QString::number(int(e.type)) + QLatin1Char('.') + QString::number(e.arg) + QLatin1Char(' ');
        QList<Cut *> waiting = waitingHeads();
        // The next connection is the first after the latest head's connection.
        const auto firstAfter = [&](const Cut &c) { return c.connection == t.connections; };
        switch (e.type) {
        case Rest:
        case RestRecord: {
            if (e.arg >= waiting.size())
                return out.applicable = false, out;
            Cut &c = *waiting.at(e.arg);
            const QByteArray full = line(c.record);
            QByteArray b = full.mid(c.at);
            const QByteArray head = recordPart(full.left(c.at)), rest = recordPart(b);
            const bool isFirst = firstAfter(c) && !c.twice;
            if (isFirst) {
                c.required = true;
                if (m_kind != EndFirst && b == "\r\n" && openAtLineEnd(m_kind, m_records.at(c.record)))
                    c.tags |= 1u << LineEndOpen;
                if (std::any_of(rest.begin(), rest.end(), [](char ch) { return std::isalpha(uchar(ch)); })
                    && std::all_of(rest.begin(), rest.end(), [](char ch) { return std::isalpha(uchar(ch)) || ch == ' '; })
                    && call(head) != call(m_records.at(c.record)))
                    c.tags |= 1u << WordRest;
                if (wholeOrRest(head, rest))
                    c.tags |= 1u << WholeOrRest;
                if (c.givenUp)
                    c.tags |= 1u << GivenUp;
                if (m_kind == EndFirst) {
                    const auto columns = readColumns(m_kind, m_records.at(c.record));
                    if (!columns.isEmpty() && c.at - 2 >= columns.last().first && openAtLineEnd(m_kind, m_records.at(c.record))) {
                        c.tags |= 1u << LineEndFirstRisk;
                        t.allowed.insert(call(head));
                    }
                }
            }
            c.waiting = false;
            c.at = int(full.size());
            QString what = QStringLiteral("R%1[%2:]").arg(c.record).arg(full.size() - b.size());
            if (isFirst)
                sawWhole(c.record);
            restOf(c.record);
            int ended = c.record;
            if (e.type == RestRecord) {
                const int r = t.nextRecord++;
                b += line(r);
                what += QStringLiteral("|R%1").arg(r);
                t.whole.insert(r), allow(r), sawWhole(r), completed(r);
                ended = r;
            }
            connection(b, what);
            t.lastEnded = e.type == RestRecord ? ended : -1;
            break;
        }
        case Whole:
        case LineEndWhole: {
            const int r = t.cuts.last().record;
            const bool lineEndFirst = e.type == LineEndWhole;
            wholeFirst(r, lineEndFirst);
            connection((lineEndFirst ? QByteArray("\r\n") : QByteArray()) + line(r),
                       QStringLiteral("%1R%2").arg(lineEndFirst ? QStringLiteral("line end, ") : QString()).arg(r));
            t.lastEnded = r;
            break;
        }
        case LineEnd:
        case EmptyLine:
        case Control:
        case Letters:
        case Digits:
        case Date:
        case Header: {
            static const QHash<int, QByteArray> texts{{LineEnd, "\r\n"},
                                                      {EmptyLine, "\r\n\r\n"},
                                                      {Control, QByteArray("\x11\x13\x00\r\n", 5)},
                                                      {Letters, "PING\r\n"},
                                                      {Digits, "0000\r\n"},
                                                      {Date, "2016-05-01\r\n"},
                                                      {Header, Records::header() + "\r\n"}};
            // The accepted risk: a digit line that completes a waiting head is joined (lines that
            // do not complete it come between unheeded).
            for (Cut *c : waiting) {
                if (e.type != Digits)
                    continue;
                const QString joined = call(recordPart(line(c->record).left(c->at)) + "0000");
                if (!joined.isEmpty() && !t.allowed.contains(joined)) {
                    t.allowed.insert(joined);
                    t.risk.insert(joined);
                }
            }
            connection(texts.value(e.type), QString::fromLatin1(eventName(e.type)));
            break;
        }
        case Another: {
            const int r = t.nextRecord++;
            wholeFirst(r, m_kind == EndFirst);
            connection(line(r), QStringLiteral("R%1").arg(r));
            t.lastEnded = r;
            break;
        }
        case AnotherCut: {
            const int r = t.nextRecord++;
            for (Cut *c : waiting)
                c->givenUp = true;   // replaced by a newer head
            allow(r);
            connection(line(r).left(e.arg), QStringLiteral("R%1[0:%2]").arg(r).arg(e.arg));
            Cut cut;
            cut.record = r;
            cut.at = e.arg;
            cut.connection = t.connections;
            t.cuts << cut;
            if (headHoldsCall(r, e.arg))
                completed(r);
            break;
        }
        case Middle: {
            if (waiting.isEmpty() || e.arg <= waiting.last()->at)
                return out.applicable = false, out;
            Cut &c = *waiting.last();
            connection(line(c.record).mid(c.at, e.arg - c.at), QStringLiteral("R%1[%2:%3]").arg(c.record).arg(c.at).arg(e.arg));
            c.at = e.arg;
            c.twice = true;
            c.connection = t.connections;
            break;
        }
        case GoesOn: {
            if (!first)
                return out.applicable = false, out;
            Cut &c = t.cuts.first();
            const QByteArray full = line(c.record);
            const int r = t.nextRecord++;
            const QByteArray b = full.mid(s.at) + line(r);
            out.shown << QStringLiteral("the older goes on: R%1[%2:]|R%3 \"%4\"").arg(c.record).arg(s.at).arg(r).arg(shownBytes(b));
            // Its line is whole on its own connection, and so is the record after it.
            t.whole.insert(c.record), sawWhole(c.record), restOf(c.record);
            t.whole.insert(r), allow(r), sawWhole(r), completed(r);
            t.lastEnded = r;
            if (c.waiting && c.at == s.at)
                c.waiting = false;
            c.onOpen = false;
            add(first.get(), b);
            first->ended = true;
            first.reset();
            break;
        }
        case Stop:
        case Kill:
            out.shown << QString::fromLatin1(eventName(e.type));
            if (first)
                first.reset(), t.cuts.first().onOpen = false;
            carries = std::make_unique<HdCarries>();
            HdCarryFiles::Reset();
            if (e.type == Kill)
                HdGivenUp::Reset();
            break;
        case Minute:
            out.shown << QStringLiteral("a minute");
            now += HdCarry::kConfirmMs;
            mono += HdCarry::kConfirmMs;
            break;
        case Flood:
            out.shown << QStringLiteral("1,100 other senders leave a head");
            for (int i = 0; i < 1100; ++i) {
                const QString address = QStringLiteral("10.9.%1.%2").arg(i / 250).arg(i % 250 + 1);
                const std::shared_ptr<HdPendingLine> c = carries->Connection(address, address);
                extractor.AddBytes(QByteArray(kFloodHead), c.get());
                c->ended = true;
            }
            if (t.sentWhole == 0)
                for (Cut *c : waiting)
                    c->givenUp = true;
            t.sinceFlood = QStringLiteral("flood ");
            break;
        default:
            break;
        }
        settle();
    }

    // The fingerprint: the sender's carry, the open connection's pending line, the truth and
    // the calls so far.
    {
        const std::shared_ptr<HdCarry> c = carries->Sender(key, key);
        const auto conn = [&](quint64 id) {
            if (id == 0)
                return QStringLiteral("-");
            if (first && first->connection == id)
                return QStringLiteral("first");
            return QStringLiteral("other");
        };
        const auto shape = [](const HdCarry::Shape &sh) { return QStringLiteral("%1/%2").arg(sh.last).arg(sh.run); };
        QStringList f{QString::fromLatin1(c->tail.toPercentEncoding()), QString::number(c->tailCr),
                      QString::fromLatin1(c->head.toPercentEncoding()), QString::number(c->closed), QString::number(c->fresh),
                      QString::fromLatin1(c->gone.toPercentEncoding()), QString::fromLatin1(c->candidate.toPercentEncoding()),
                      QString::number(c->candidate.isEmpty() ? 0 : c->candidateAt - now),
                      QString::number(c->candidateMono < 0 || c->candidate.isEmpty() ? -1 : c->candidateMono - mono),
                      QString::fromLatin1(c->stored.toPercentEncoding()), QString::number(c->storedSawLine),
                      QString::number(c->closedWaits), shape(c->opensWithLineEnd), shape(c->length), shape(c->firstField),
                      conn(c->headConnection), conn(c->storedConnection), conn(c->closedConnection), conn(c->tailConnection),
                      QString::fromLatin1(c->lastCall.toPercentEncoding()), conn(c->lastCallConnection)};
        if (first)
            f << QString::fromLatin1(first->text.toPercentEncoding()) << QString::fromLatin1(c->doneLine.toPercentEncoding()) << conn(c->doneConnection)
              << QString::number(first->started) << QString::number(first->crAfterText) << QString::number(first->lineJudged);
        QStringList calls = storedKeys(extractor);
        calls.sort();
        out.fingerprint = f.join(u'|') + u'#' + t.key() + u'#' + calls.join(u';');
    }

    // The second accepted risk: a head cut inside the unpadded last field of a sender that prints
    // the line end before each record may be stored as it stands.
    for (const Cut &c : std::as_const(t.cuts)) {
        const auto columns = readColumns(m_kind, m_records.at(c.record));
        // (a head that reaches every column but the last reads as a record whose last is empty)
        if (m_kind == EndFirst && columns.size() >= 2 && c.at - 2 >= columns.at(columns.size() - 2).second)
            t.allowed.insert(call(recordPart(line(c.record).left(c.at))));
    }
    // A sender that prints the line end before each record: its last record, unpadded at the
    // end, is a head until the sender's pattern shows its records end with their connections.
    if (m_kind == EndFirst && t.lastEnded >= 0 && openAtLineEnd(m_kind, m_records.at(t.lastEnded)) && t.sentWhole <= 3)
        t.wholeTags[t.lastEnded] |= 1u << LineEndFirstRisk;

    // The end: every connection ends, and two minutes pass.
    if (first)
        first->ended = true;
    settle();
    for (int i = 0; i < 2; ++i) {
        now += HdCarry::kConfirmMs;
        mono += HdCarry::kConfirmMs;
        settle();
    }
    out.calls = storedKeys(extractor);
    out.lines = extractor.QueuedLines();
    SetHdCarryClockForTest({});
    SetHdCarryMonotonicForTest({});
    return out;
}

bool has(const Sequence &s, EventType type)
{
    return std::any_of(s.events.begin(), s.events.end(), [type](const Event &e) { return e.type == type; });
}

struct KindResult {
    qint64 explored = 0, expanded = 0;
    int depth = 0;   // every sequence up to this many events explored
    int reached = 0; // the most events of a sequence explored
    qint64 lastLevel = 0, lastDone = 0;   // sequences of that many events, and those played
    std::array<qint64, CheckCount> failed{};
    std::array<qint64, CheckCount> failedShallow{};   // of sequences of at most one event (every one played)
    std::array<qint64, TagCount> tagged{};
    std::array<QStringList, CheckCount> examples;
    qint64 ms = 0;
};

// The checks of one sequence; failed[c] set per check that fails.
std::array<bool, CheckCount> judge(const Search &search, const Outcome &o, std::array<qint64, TagCount> &tagged, QString &why)
{
    std::array<bool, CheckCount> f{};
    QHash<QString, int> stored;
    for (const QString &k : o.calls)
        ++stored[k];
    QStringList reasons;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!o.truth.allowed.contains(it.key()))
            f[Wrong] = true, reasons << QStringLiteral("wrong %1").arg(it.key());
        else if (it.value() > std::max(1, o.truth.times.value(it.key())))
            f[Twice] = true, reasons << QStringLiteral("twice %1").arg(it.key());
    }
    for (int r : o.truth.whole) {
        const unsigned tags = o.truth.wholeTags.value(r);
        for (int tg = 0; tg < TagCount; ++tg)
            if (tags & (1u << tg))
                ++tagged[tg];
        if (tags == 0 && !stored.contains(search.call(search.record(r))))
            f[WholeLost] = true, reasons << QStringLiteral("R%1 lost").arg(r);
    }
    for (const Cut &c : o.truth.cuts) {
        if (!c.required)
            continue;
        for (int tg = 0; tg < TagCount; ++tg)
            if (c.tags & (1u << tg))
                ++tagged[tg];
        if (c.tags == 0 && !stored.contains(search.call(search.record(c.record))))
            f[CutLost] = true, reasons << QStringLiteral("cut R%1 lost").arg(c.record);
    }
    for (const QString &r : o.truth.risk)
        if (stored.contains(r))
            ++tagged[DigitRisk];
    why = reasons.join(QStringLiteral(", "));
    return f;
}

// The search of one kind: every sequence up to maxDepth events, level by level, until budgetMs.
KindResult explore(Kind kind, int maxDepth, qint64 budgetMs)
{
    KindResult result;
    QElapsedTimer timer;
    timer.start();
    Search search(kind);
    const int lineSize = int(search.line(Search::kCut).size());
    const QList<int> classAt = search.classOffsets(Search::kCut, 0);
    QSet<QString> seen;
    QList<Sequence> level;
    for (int primers : {0, 1, 3})
        for (int at = 1; at < lineSize; ++at)
            for (bool open : {false, true})
                level << Sequence{primers, at, open, {}};
    const auto record = [&](const Sequence &s, const Outcome &o, const std::array<bool, CheckCount> &f, const QString &why) {
        for (int c = 0; c < CheckCount; ++c) {
            if (!f[c])
                continue;
            ++result.failed[c];
            if (s.events.size() <= 1)
                ++result.failedShallow[c];
            if (result.examples[c].size() < 4)
                result.examples[c] << QStringLiteral("[%1 events] %2  => %3").arg(s.events.size()).arg(o.shown.join(QStringLiteral(" ; ")), why);
        }
    };
    bool outOfTime = false;
    // Beyond one event, at most this many sequences of a level (the same ones on every machine).
    const qsizetype limit = qEnvironmentVariableIsSet("WDORN_SEARCH_LIMIT") ? qEnvironmentVariableIntValue("WDORN_SEARCH_LIMIT") : 1500;
    for (int depth = 0; depth <= maxDepth && !level.isEmpty() && !outOfTime; ++depth) {
        if (depth >= 2 && level.size() > limit)
            level.resize(limit);
        QList<Sequence> next;
        result.reached = depth;
        result.lastLevel = level.size();
        result.lastDone = 0;
        for (const Sequence &s : std::as_const(level)) {
            if (timer.elapsed() > budgetMs) {
                outOfTime = true;
                break;
            }
            ++result.lastDone;
            const Outcome o = search.play(s, false);
            if (!o.applicable)
                continue;
            ++result.explored;
            QString why;
            std::array<bool, CheckCount> f = judge(search, o, result.tagged, why);
            if (depth <= 3) {
                const Outcome b = search.play(s, true);
                // The sender's lines compared as a set: which of the other senders' heads go out
                // for the bound, and in what order, is not the sender's.
                QStringList oneRead = o.lines, byteReads = b.lines;
                oneRead.removeAll(QString::fromLatin1(kFloodHead)), byteReads.removeAll(QString::fromLatin1(kFloodHead));
                oneRead.sort(), byteReads.sort();
                if (b.calls != o.calls || byteReads != oneRead) {
                    f[Divisions] = true;
                    if (qEnvironmentVariableIsSet("WDORN_SEARCH_TRACE") && result.failed[Divisions] < 2) {
                        qInfo("calls, one read: %s", qPrintable(o.calls.join(u" / ")));
                        qInfo("calls, a byte a read: %s", qPrintable(b.calls.join(u" / ")));
                        qInfo("lines: %lld one read, %lld a byte a read", qint64(oneRead.size()), qint64(byteReads.size()));
                        for (const QString &l : QSet<QString>(oneRead.begin(), oneRead.end()) | QSet<QString>(byteReads.begin(), byteReads.end()))
                            if (oneRead.count(l) != byteReads.count(l))
                                qInfo("line %lld times in one read, %lld in byte reads: %s", qint64(oneRead.count(l)),
                                      qint64(byteReads.count(l)), qPrintable(l));
                    }
                    why += QStringLiteral(" reads differ: %1 calls one read, %2 a byte a read").arg(o.calls.size()).arg(b.calls.size());
                }
            }
            record(s, o, f, why);
            if (depth == maxDepth || seen.contains(o.fingerprint))
                continue;
            seen.insert(o.fingerprint);
            // Every offset of the first cut with one event after it; beyond, one offset per
            // column class.
            if (depth >= 1 && !classAt.contains(s.at))
                continue;
            ++result.expanded;
            const auto child = [&](EventType type, int arg = 0) {
                Sequence c = s;
                c.events << Event{type, arg};
                next << c;
            };
            for (int type = 0; type < EventTypes; ++type) {
                switch (EventType(type)) {
                case Rest:
                case RestRecord:
                    child(EventType(type), 0);
                    if (has(s, AnotherCut))
                        child(EventType(type), 1);
                    break;
                case GoesOn:
                    if (s.open && !has(s, GoesOn) && !has(s, Stop) && !has(s, Kill))
                        child(GoesOn);
                    break;
                case AnotherCut: {
                    const int r = Search::kCut + 1;
                    for (int at : search.classOffsets(r, 0))
                        child(AnotherCut, at);
                    break;
                }
                case Middle:
                    for (int at : classAt)
                        child(Middle, at);
                    break;
                case Header:
                    if (kind == Pages)
                        child(Header);
                    break;
                case Flood:
                    // 1,100 carry files: once a sequence, after a cut at a column class's offset.
                    if (classAt.contains(s.at) && !has(s, Flood))
                        child(Flood);
                    break;
                default:
                    child(EventType(type));
                    break;
                }
            }
        }
        if (!outOfTime)
            result.depth = depth;
        // A level left unfinished is a sample of it, not its first part.
        std::shuffle(next.begin(), next.end(), std::mt19937(20261218 + depth));
        level = next;
    }
    result.ms = timer.elapsed();
    return result;
}

// A kind's result as a worker prints it, and read back.
QByteArray serialized(const KindResult &r)
{
    QStringList n{QString::number(r.explored), QString::number(r.expanded), QString::number(r.depth),
                  QString::number(r.reached), QString::number(r.ms),
                  QString::number(r.lastLevel), QString::number(r.lastDone)};
    for (qint64 v : r.failed)
        n << QString::number(v);
    for (qint64 v : r.failedShallow)
        n << QString::number(v);
    for (qint64 v : r.tagged)
        n << QString::number(v);
    QByteArray out = "RESULT " + n.join(u' ').toLatin1() + '\n';
    for (int c = 0; c < CheckCount; ++c)
        for (const QString &e : r.examples[c])
            out += "EXAMPLE " + QByteArray::number(c) + ' ' + e.toUtf8().toPercentEncoding() + '\n';
    return out;
}

bool deserialized(const QByteArray &text, KindResult &r)
{
    bool found = false;
    for (const QByteArray &l : text.split('\n')) {
        const QList<QByteArray> w = l.trimmed().split(' ');
        if (w.value(0) == "RESULT" && w.size() == 8 + 2 * CheckCount + TagCount) {
            r.explored = w.at(1).toLongLong(), r.expanded = w.at(2).toLongLong(), r.depth = w.at(3).toInt();
            r.reached = w.at(4).toInt(), r.ms = w.at(5).toLongLong();
            r.lastLevel = w.at(6).toLongLong(), r.lastDone = w.at(7).toLongLong();
            for (int c = 0; c < CheckCount; ++c)
                r.failed[c] = w.at(8 + c).toLongLong();
            for (int c = 0; c < CheckCount; ++c)
                r.failedShallow[c] = w.at(8 + CheckCount + c).toLongLong();
            for (int t = 0; t < TagCount; ++t)
                r.tagged[t] = w.at(8 + 2 * CheckCount + t).toLongLong();
            found = true;
        } else if (w.value(0) == "EXAMPLE" && w.size() == 3) {
            r.examples[w.at(1).toInt()] << QString::fromUtf8(QByteArray::fromPercentEncoding(w.at(2)));
        }
    }
    return found;
}

// The kinds whose failures are printed but not asserted (WDORN_SEARCH_STRICT asserts them too).
const QList<int> kOpenKinds{EndFirst};

int searchDepth()
{
    return qEnvironmentVariableIsSet("WDORN_SEARCH_DEPTH") ? qEnvironmentVariableIntValue("WDORN_SEARCH_DEPTH") : 5;
}

// One kind searched in a process of its own (the test run again with WDORN_SEARCH_WORKER set to
// the kind and WDORN_SEARCH_BUDGET to its milliseconds): its result on the standard output.
int runWorker(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::TestHome home;
    const Kind kind = Kind(qEnvironmentVariableIntValue("WDORN_SEARCH_WORKER"));
    if (!makeFormatCurrent(kind))
        return 2;
    const Search search(kind);
    for (const QByteArray &r : search.m_records)
        if (search.call(r).isEmpty())
            printf("UNPARSED %s\n", r.toPercentEncoding().constData());
    const KindResult r = explore(kind, searchDepth(), qEnvironmentVariableIntValue("WDORN_SEARCH_BUDGET"));
    fputs(serialized(r).constData(), stdout);
    return 0;
}

} // namespace

class TstCutSearch : public QObject {
    Q_OBJECT

private:
    test::TestHome m_home;
    QList<QPair<int, KindResult>> m_results;
    QHash<int, QByteArray> m_worker;   // by kind: what its worker printed
    QElapsedTimer m_clock;

private slots:
    // The kinds are searched by workers, a few at a time: each kind gets its share of
    // WDORN_SEARCH_SECONDS (default 240) of the whole.
    void initTestCase()
    {
        m_clock.start();
        QList<int> kinds;
        const int only = qEnvironmentVariableIsSet("WDORN_SEARCH_KIND") ? qEnvironmentVariableIntValue("WDORN_SEARCH_KIND") : -1;
        for (int kind = 0; kind < AllKinds; ++kind)
            if (only < 0 || only == kind)
                kinds << kind;
        // A quarter of the cores: the other tests run beside it.
        const int jobs = std::clamp(QThread::idealThreadCount() / 4, 1, 4);
        const qint64 total = 1000 * (qEnvironmentVariableIsSet("WDORN_SEARCH_SECONDS") ? qEnvironmentVariableIntValue("WDORN_SEARCH_SECONDS") : 240);
        const qint64 budget = total * std::min<qsizetype>(jobs, kinds.size()) / kinds.size();
        qInfo("%lld kinds, %d at a time, %lld s each", qint64(kinds.size()), jobs, budget / 1000);
        std::vector<std::unique_ptr<QProcess>> running;
        QList<int> runningKinds;
        while (!kinds.isEmpty() || !running.empty()) {
            while (!kinds.isEmpty() && int(running.size()) < jobs) {
                auto p = std::make_unique<QProcess>();
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("WDORN_SEARCH_WORKER"), QString::number(kinds.first()));
                env.insert(QStringLiteral("WDORN_SEARCH_BUDGET"), QString::number(budget));
                p->setProcessEnvironment(env);
                p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                p->start(QCoreApplication::applicationFilePath(), {});
                QVERIFY(p->waitForStarted(60000));
                running.push_back(std::move(p));
                runningKinds << kinds.takeFirst();
            }
            for (size_t i = 0; i < running.size(); ++i) {
                if (running[i]->waitForFinished(20)) {
                    m_worker.insert(runningKinds.at(qsizetype(i)), running[i]->readAllStandardOutput());
                    running.erase(running.begin() + qsizetype(i));
                    runningKinds.removeAt(qsizetype(i));
                    break;
                }
            }
        }
    }

    void search_data()
    {
        QTest::addColumn<int>("kind");
        const int only = qEnvironmentVariableIsSet("WDORN_SEARCH_KIND") ? qEnvironmentVariableIntValue("WDORN_SEARCH_KIND") : -1;
        for (int kind = 0; kind < AllKinds; ++kind)
            if (only < 0 || only == kind)
                QTest::addRow("%s", kindName(kind)) << kind;
    }
    void search()
    {
        QFETCH(int, kind);
        KindResult r;
        QVERIFY2(deserialized(m_worker.value(kind), r), "the worker printed no result");
        QVERIFY2(!m_worker.value(kind).contains("UNPARSED"), m_worker.value(kind).constData());
        m_results << qMakePair(kind, r);
        QStringList counts;
        for (int c = 0; c < CheckCount; ++c)
            counts << QStringLiteral("%1 %2").arg(checkName(c)).arg(r.failed[c]);
        QStringList tags;
        for (int t = 0; t < TagCount; ++t)
            tags << QStringLiteral("%1 %2").arg(tagName(t)).arg(r.tagged[t]);
        QStringList shallow;
        for (int c = 0; c < CheckCount; ++c)
            shallow << QString::number(r.failedShallow[c]);
        qInfo("%s: %lld sequences (%lld expanded), every one to %d events, %lld of %lld of %d events, %lld ms; %s "
              "(of at most one event: %s); tags: %s",
              kindName(kind), r.explored, r.expanded, r.depth, r.lastDone, r.lastLevel, r.reached, r.ms,
              qPrintable(counts.join(QStringLiteral(", "))), qPrintable(shallow.join(u'/')), qPrintable(tags.join(QStringLiteral(", "))));
        for (int c = 0; c < CheckCount; ++c)
            for (const QString &e : r.examples[c])
                qInfo("  %s: %s", checkName(c), qPrintable(e));
        // Every sequence of at most one event after the first cut holds; beyond, the counts of
        // the sample are printed (asserted too with WDORN_SEARCH_STRICT), as are those of the
        // kinds the judge does not hold yet.
        const bool strict = qEnvironmentVariableIsSet("WDORN_SEARCH_STRICT");
        if (kOpenKinds.contains(kind) && !strict) {
            qWarning("%s: not held yet, counts only", kindName(kind));
            return;
        }
        for (int c = 0; c < CheckCount; ++c)
            QCOMPARE(strict ? r.failed[c] : r.failedShallow[c], 0);
    }

    void cleanupTestCase()
    {
        QString head = QStringLiteral("%1 %2 %3 %4").arg(QStringLiteral("kind"), -24).arg(QStringLiteral("sequences"), 10).arg(QStringLiteral("depth"), 6).arg(QStringLiteral("next: done/all"), 16);
        for (int c = 0; c < CheckCount; ++c)
            head += QStringLiteral(" %1").arg(QString::fromLatin1(checkName(c)), 12);
        for (int t = 0; t < TagCount; ++t)
            head += QStringLiteral(" %1").arg(QString::fromLatin1(tagName(t)), 10);
        head += QStringLiteral(" %1").arg(QStringLiteral("ms"), 7);
        qInfo("%s", qPrintable(head));
        for (const auto &[kind, r] : std::as_const(m_results)) {
            QString row = QStringLiteral("%1 %2 %3 %4").arg(QString::fromLatin1(kindName(kind)), -24).arg(r.explored, 10).arg(r.depth, 6).arg(QStringLiteral("%1/%2").arg(r.lastDone).arg(r.lastLevel), 16);
            for (int c = 0; c < CheckCount; ++c)
                row += QStringLiteral(" %1").arg(r.failed[c], 12);
            for (int t = 0; t < TagCount; ++t)
                row += QStringLiteral(" %1").arg(r.tagged[t], 10);
            row += QStringLiteral(" %1").arg(r.ms, 7);
            qInfo("%s", qPrintable(row));
        }
        qInfo("search time: %lld s", m_clock.elapsed() / 1000);
    }
};

int main(int argc, char **argv)
{
    // The carry files of a million short sequences: on a memory file system where there is one.
    if (!qEnvironmentVariableIsSet("TMPDIR") && QDir(QStringLiteral("/dev/shm")).exists())
        qputenv("TMPDIR", "/dev/shm");
    // The workers' search takes about WDORN_SEARCH_SECONDS in all (initTestCase).
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    if (qEnvironmentVariableIsSet("WDORN_SEARCH_WORKER"))
        return runWorker(argc, argv);
    QCoreApplication app(argc, argv);
    TstCutSearch test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cutsearch.moc"
