#pragma once
// The rule for a record cut by a reconnect, as a step: (a sender's state, one event) -> (its
// state, lines and calls, message texts). It reads no clock, file or table of its own: the
// receiver brings each event with its clocks and keeps the state in the sender's carry
// (HdCarry, saved to its file at each change).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace wdorn {

class ThdgsBase;
class ThdgsOfSep;
class ThdgsOfPos;
class HdPendingLine;
class TvlFetchedHd;

// What the judge keeps of one sender: only what a row of its table reads. Copied freely.
struct HdJudgeState {
    // The unfinished text of the sender's latest connection, that connection, and whether a CR
    // came after it.
    QByteArray tail;
    quint64 tailConnection = 0;
    bool tailCr = false;
    // A cut record's first part, waiting for its rest; closed: it went out as a line, and a line
    // that completes it is its rest (no call).
    QByteArray head;
    bool closed = false;
    bool fresh = false;    // no line came since the head's connection ended
    // A head given up (replaced, closed, or for the files' bound), judged against the lines of the
    // sender's next connection: a line that completes it is its rest (no call) unless the line
    // alone reads the same call.
    QByteArray gone;
    // A line that completes the head: stored with it once a record follows, a new head comes, or
    // kConfirmMs passed. candidateAt: the wall clock when it was held (saved); candidateMono: the
    // monotonic clock then, -1 when read from the file (the minute goes on from candidateAt, a
    // clock set back counting as no time).
    QByteArray candidate;
    qint64 candidateAt = 0;
    qint64 candidateMono = -1;
    // The call head+candidate as parsed when the candidate was held (in memory only; used only
    // while joined still equals head+candidate).
    QByteArray joined;
    std::shared_ptr<TvlFetchedHd> joinedRecord;
    // A record stored from a head that held every column read: remembered until the sender's next
    // different record, so the same call again after any text, time or restart is its resend, and
    // a line that is no record and completes it is its rest.
    QByteArray stored;
    bool storedSawLine = false;   // a line came after it
    // A connection's unfinished line stored as a call (whole, or joined with its rest), and that
    // connection (in memory only): should it go on, the line it completes is no call again.
    QByteArray doneLine;
    quint64 doneConnection = 0;
    // The last call made, and on which connection (in memory only): the same call again as a newer
    // connection's first record is its resend.
    QByteArray lastCall;
    quint64 lastCallConnection = 0;
    // The connections the head and the stored record were the unfinished line of (in memory only).
    quint64 headConnection = 0;
    quint64 storedConnection = 0;
    // The connection on which the head went out (closed), and whether no line that may be its
    // rest came yet (another record came first).
    quint64 closedConnection = 0;
    bool closedWaits = false;
    // What the sender's latest records had in common: their length and their first field's
    // length, and whether its connections each ended after a record by itself and the next began
    // with its line end (a sender that prints the line end before each record); known once kRun
    // in a row agree. Used only where the bytes alone leave two readings (a line that is a record
    // by itself and also completes a head, a head that may be whole): never to refuse a join.
    struct Shape {
        static constexpr int kRun = 3;
        int last = -1;
        int run = 0;
        int known() const { return run >= kRun ? last : -1; }
        void see(int value)
        {
            run = value == last ? std::min(run + 1, kRun) : 1;
            last = value;
        }
        bool operator==(const Shape &) const = default;
    };
    Shape opensWithLineEnd, length, firstField;

    static constexpr qint64 kConfirmMs = 60 * 1000;
    // A text longer than kMaxHeadChars is no head.
    static constexpr int kMaxHeadChars = 900;

    bool pending() const
    {
        return !tail.isEmpty() || !head.isEmpty() || !candidate.isEmpty() || !stored.isEmpty() || !gone.isEmpty();
    }
    // Everything but the shapes.
    void clearState();
};

// Why a head goes out as a line of its own (never a call).
enum class HeadOut { NotContinued, Another, Resent, Undecided, LineEnd, TooMany, TooLong };
// Message window texts of the carry, for the sender named peer ("话单发送端 1.2.3.4"). Texts of
// lines are cut to kShownChars.
inline constexpr int kShownChars = 300;
QString ShownText(const QString &text);
QString HeadKeptText(const QString &peer, int chars);
QString HeadJoinedText(const QString &peer, int chars);
QString HeadWholeText(const QString &peer, const QString &text);
QString HeadOutText(const QString &peer, const QString &text, HeadOut why);
QString HeadRestText(const QString &peer, const QString &line);
QString HeadResentText(const QString &peer, const QString &line);

// The clocks an event comes with, ms: the wall clock (saved with a held rest) and a monotonic one.
struct HdJudgeClock {
    qint64 wall = 0;
    qint64 mono = 0;
};

// The rule. exact(line): the line parses as a call record whose numbers hold digits and fillers,
// a word or nothing (never digits with a dash or a colon); alone(L): L exact with its times in
// digits, right-aligned (a record by itself). complete(T): an exact record that holds every column
// the format reads (fixed columns: it reaches the last one; separated fields: each field read is
// closed by its separator). whole(T), of a connection's unfinished text T: complete, or alone with
// a CR after it, or alone where the sender's connections each end after a record by itself and the
// next begin with its line end (3 in a row) and the next one does. With a head H, a candidate C, a
// stored record S, a given-up head G and a line L of the sender (a join H+L is exact with its times
// in digits):
//
//   event / when                                then                                   branch
//   1 a new connection's first byte, a tail     C held: H+C is stored; else H goes     newConnection,
//     of another connection (ended or not)        out (G = H, or G = H closed on the     promote
//                                                 connection that ended when another
//                                                 record came first). The tail ends
//                                                 there: whole, it is stored (S); else
//                                                 it is the new H (over 900
//                                                 characters: a line, named)
//   2 a tick, the tail's connection ended,      the same                               Tick
//     whole(tail)
//   3 first event a line end, H without C       H goes out (G = H)                     newConnection
//   4 older connection of H goes on             H dropped; C read as a call            olderGoesOn
//   5 the older connection of S goes on         the line that completes S is no call   judgeLine
//   6 an empty line                             nothing changes                        Lines
//   7 S, alone(L) the same call                 no call (its resend), after any text   afterStored
//                                                 or restart
//   8 S, alone(L) another call                  S forgotten; L read on                 afterStored
//   9 S, S+L exact, no H that L completes       no call (its rest, or text before it)  afterStored
//     (or one cut before any line came after S)  (and H goes out)
//  10 G, G+L exact, L alone reads another call  no call; H goes out if L completes it  afterGivenUp
//     or is no record (and L parses or           too
//     completes H)
//  11 G, H+L's middle: G+H+L exact, not alone   H goes out, L no call (cut twice)      afterGivenUp
//  12 H closed, H+L exact, L not alone or       L is no call (H's rest)                afterClosed
//     reads another call
//  13 C held, alone(L) the call H+C             H and C go out; L stored once          withCandidate
//  14 C held, H+L exact, L not alone            of C and L, one digits only (a         withCandidate
//                                                 keepalive) and the other not: the other
//                                                 is the rest, the digits no call; else H,
//                                                 C and L go out (one came between)
//  15 C held, alone(L)                          H+C stored, then L read                withCandidate
//  16 C held for kConfirmMs (monotonic; from    H+C stored                             Tick
//     the saved time after a restart)
//  17 alone(L) begins with H, not another call  H goes out (sent again); L read        withHead
//     that L completes into
//  18 L letters and blanks, H+L exact           H goes out, closed; L no call          withHead
//  19 H+L exact, L not alone or the sender's    C = L (held back)                      withHead
//     shape says rest (H in a first field), L
//     holds a digit, a letter or a separator
//  20 alone(L), H in a first field, H+L exact   H goes out, closed; L no call          withHead
//     another call, nothing known of the shape   (either one's)
//  21 alone(L)                                  H goes out, closed; L read             withHead
//  22 anything else                             L read as it is; H and C wait          withHead
//  23 a head given up for the files' bound      the state is cleared; G = that head    BoundGaveUp
//     (the state was given up with its file)
class HdJudge {
public:
    // line parses as a call record (a record that ends before it starts does not).
    using Parses = std::function<bool(const QString &, TvlFetchedHd &)>;
    HdJudge(const ThdgsBase *format, Parses parses);

    struct Out {
        QStringList lines;
        std::vector<char> noCall;   // by line
        std::vector<char> carried;  // by line: a call the carry made
        // By line: the call as the judge parsed it (null: parsed when queued).
        std::vector<std::shared_ptr<TvlFetchedHd>> records;
        QStringList messages;       // for the message window
        bool changed = false;
        void put(QString line, bool call, bool fromCarry = false, std::shared_ptr<TvlFetchedHd> record = {});
    };
    // A read of a connection's bytes: its lines (empty ones included) and its unfinished text
    // (p.text, p.crAfterText). firstEvent: the read brought the connection's first text or line end
    // (lineEndFirst: a line end).
    void Lines(HdJudgeState &c, const QString &peer, HdPendingLine &p, QStringList &lines, bool firstEvent,
               bool lineEndFirst, HdJudgeClock clock, Out &out) const;
    // Time passed (tailEnded: the tail's connection ended): a candidate held kConfirmMs is
    // stored, a whole tail is stored.
    void Tick(HdJudgeState &c, const QString &peer, HdJudgeClock clock, bool tailEnded, Out &out) const;
    // The sender's file was given up for the bound: the state goes (cleared: whether it was),
    // and the head it held is judged against what follows.
    void BoundGaveUp(HdJudgeState &c, bool cleared, const QByteArray &head, Out &out) const;
    // A record line the sender printed (what it learns may only tell two readings apart).
    void Learn(HdJudgeState &c, const QString &line) const;

    // record: filled with the parse.
    bool Exact(const QString &line, TvlFetchedHd *record = nullptr) const;
    bool Complete(const QString &head) const;
    // A record by itself as printed: exact, its times in digits (alone, above).
    bool Alone(const QString &line, TvlFetchedHd *record = nullptr) const;
    // A connection's unfinished text that is a record as it stands (whole, above).
    bool WholeTail(const HdJudgeState &c, const QString &tail, bool lineEndNext) const;
    // Fixed columns: every date, time and duration column read holds digits, right-aligned (a
    // record as printed, not a part of one that the parser reads leniently).
    bool DigitTimes(const QString &line) const;

private:
    struct Step;   // one event's sender, clocks and output
    void newConnection(Step &s, HdPendingLine &p, bool lineEndFirst) const;
    void olderGoesOn(Step &s) const;
    void judgeLine(Step &s, HdPendingLine &p, QString &line) const;
    bool afterStored(Step &s, QString &line) const;
    bool afterGivenUp(Step &s, QString &line, bool alone) const;
    void afterClosed(Step &s, QString &line, bool alone, std::shared_ptr<TvlFetchedHd> &parsed) const;
    void withCandidate(Step &s, QString &line, bool alone, std::shared_ptr<TvlFetchedHd> &parsed) const;
    void withHead(Step &s, QString &line, bool alone, bool fresh, std::shared_ptr<TvlFetchedHd> &parsed) const;
    void keepTail(Step &s, HdPendingLine &p) const;
    // The tail goes on from the head it completes (a sender that prints the line end before each
    // record ends a rest with its next connection).
    bool continuesHead(const HdJudgeState &c) const;
    // lineEndNext: the newer connection that ends it began with a line end.
    void promote(Step &s, bool lineEndNext = false) const;
    void promoteWhole(Step &s) const;
    void confirm(Step &s) const;
    // A dash, a slash or a colon between digits only where dates, times and durations are
    // printed (fixed columns), never in a number, trunk, id or account field (separated).
    bool datesInPlace(const QString &line) const;
    // line parses as a call record (exact or not).
    bool parses(const QString &line) const;
    // Both parse to the same call (every column read equal).
    bool sameCall(const QString &a, const QString &b) const;
    // A line that may be a head's rest: named in the message window, no call.
    void putRest(Step &s, QString line) const;
    // keep: the head stays, closed.
    void giveUp(Step &s, HeadOut why, bool keep = false) const;
    bool joins(const QString &joined, TvlFetchedHd *record = nullptr) const;
    // line is the rest of head, which went out: it completes head and is no record by itself, or
    // (a record by itself too) the sender's shape says the two together are a record and it alone
    // is not.
    bool restOf(const HdJudgeState &c, const QString &head, const QString &line, bool alone) const;
    // Of a line that is a record by itself and completes head: the sender's shape says it is the
    // rest (1), a record (0), or nothing is known (-1).
    int shapeSaysRest(const HdJudgeState &c, const QString &head, const QString &line) const;
    int firstFieldOf(const QString &line) const;
    // head ends inside a separated first field.
    bool inFirstField(const QString &head) const;
    void numberColumns(const QString &line, QStringView &caller, QStringView &called) const;

    const ThdgsBase *m_format;
    const ThdgsOfSep *m_sep = nullptr;
    const ThdgsOfPos *m_pos = nullptr;
    QString m_separator;
    int m_lastColumn = 0;   // of fixed columns, the last one read
    int m_reachedColumn = 0;   // and the end of the one before
    std::vector<char> m_timeSpan;   // by fixed column: 'd' inside a date, 't' a time or duration
    int m_lastField = 0;    // of separated fields, the last one read
    Parses m_parses;
};

} // namespace wdorn
