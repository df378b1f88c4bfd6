#pragma once
// A record cut by a reconnect: what a sender's connection left unfinished (the head), kept for the
// sender's next connections in a file of its own, and the rule that judges the lines that follow
// it from the configured record format and the bytes at hand (HdJudge).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace wdorn {

class ThdgsBase;
class ThdgsOfSep;
class ThdgsOfPos;
class HdPendingLine;
class TvlFetchedHd;

// One sender's state (one address, or one host and port). Used on the receiving link's thread.
struct HdCarry {
    QString key;    // the sender (its file's name)
    QString peer;   // as the message window names it ("话单发送端 1.2.3.4")
    // The unfinished text of the sender's latest connection, and that connection.
    QByteArray tail;
    quint64 tailConnection = 0;
    std::weak_ptr<HdPendingLine> tailOwner;
    bool tailCr = false;   // a CR came after it: the line ended there (its LF not yet)
    // A cut record's first part, waiting for its rest; closed: it went out as a line, and a line
    // that completes it is its rest (no call).
    QByteArray head;
    bool closed = false;
    bool fresh = false;    // no line came since the head's connection ended
    // A head given up (replaced, closed, or for the files' bound), judged against the first line
    // after it was given up: a line that completes it is its rest (no call) unless the line alone
    // reads the same call.
    QByteArray gone;
    // A line that completes the head: stored with it once a record follows, a new head comes, or
    // kConfirmMs passed (ms since the epoch).
    QByteArray candidate;
    qint64 candidateAt = 0;
    // When it was held on the monotonic clock (HdCarryMonotonic); -1: read from the file (the
    // minute goes on from candidateAt, a clock set back counting as no time).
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
    };
    Shape opensWithLineEnd, length, firstField;
    // Calls the carry handed on with the journal numbers they get: written before they are
    // journalled, so a kill between the two stores them once (see load).
    QList<QPair<qint64, QByteArray>> handedOn;
    // Calls to hand on again (read back from the file, not journalled before the kill).
    QList<QByteArray> again;
    HdCarry() = default;
    HdCarry(const HdCarry &) = delete;
    HdCarry &operator=(const HdCarry &) = delete;
    ~HdCarry();

    bool onDisk = false;
    int fd = -1;                // its file, while open
    qsizetype writtenSize = 0;  // the longest text the file held since it was opened
    bool staleFile = false;   // the file still names calls the journal has
    bool indexed = false;   // its file is counted in HdCarryFiles
    bool sentRecordCounted = false;   // HdCarryFiles knows the sender sent a whole record
    std::atomic<bool> dropped{false};   // its file was given up for the bound: the state is cleared at its next use

    static constexpr qint64 kConfirmMs = 60 * 1000;
    // A file is read up to this many bytes; a text longer than kMaxHeadChars is no head.
    static constexpr qint64 kMaxFileBytes = 16 * 1024;
    static constexpr int kMaxHeadChars = 900;
    static constexpr int kOpenFiles = 32;
    static std::atomic<int> &openFiles();
    void closeFile();

    bool pending() const
    {
        return !tail.isEmpty() || !head.isEmpty() || !candidate.isEmpty() || !stored.isEmpty() || !gone.isEmpty();
    }
    bool empty() const { return !pending() && handedOn.isEmpty() && again.isEmpty(); }
    void clearState();
    QString filePath(const QString &folder) const;
    // Written whole in one write over the file, or removed when empty; every step checked. False
    // when it failed (the state stays in memory). folder is asked only to open or remove the file.
    bool save(const QString &folder);
    bool save(const std::function<QString()> &folder);
    // Bounded in bytes read. Calls handed on whose journal number the journal has not reached go
    // to again.
    void load(const QString &folder, qint64 journalLastSeq = -1);
};

// The folder of the carry files in the program folder.
QString HdCarryFolder();
// The carries' clock, ms since the epoch (tests move it on).
qint64 HdCarryNow();
void SetHdCarryClockForTest(std::function<qint64()> clock);
// The carries' monotonic clock, ms (tests: the monotonic test clock, else the test clock).
qint64 HdCarryMonotonic();
void SetHdCarryMonotonicForTest(std::function<qint64()> clock);

// The carry files of the program folder, oldest first: at most kMaxFiles. A file made beyond the
// bound gives up the oldest of a sender that never sent a whole record (else the oldest); its head
// goes out as a line. Any thread.
class HdCarryFiles {
public:
    static constexpr int kMaxFiles = 1024;
    // A carry of the sender is in use (its state is cleared when its file is given up).
    static void Register(const std::shared_ptr<HdCarry> &carry);
    // The sender's file was written (sentRecord: the sender sent a whole record): the heads given
    // up for the bound (their files removed).
    static QStringList Written(const QString &key, bool sentRecord = false);
    static void Removed(const QString &key);
    static void SentRecord(const QString &key);
    static void Reset();   // tests: the folder is read again at the next use
};

// Heads given up for the files' bound, by sender, kept in memory beyond the carries (at most
// kMaxSenders, the oldest let go first) until the sender's carry takes its own back.
class HdGivenUp {
public:
    static constexpr int kMaxSenders = 65536;
    static void Put(const QString &key, const QByteArray &head);
    static QByteArray Take(const QString &key);
    static void Reset();   // tests
};

// Why a head goes out as a line of its own (never a call).
enum class HeadOut { NotContinued, Another, Resent, Undecided, LineEnd, TooMany };
// Message window texts of the carry, for the sender named peer ("话单发送端 1.2.3.4"). Texts of
// lines are cut to kShownChars.
inline constexpr int kShownChars = 300;
QString ShownText(const QString &text);
QString HeadKeptText(const QString &peer, int chars);
QString HeadJoinedText(const QString &peer, int chars);
QString HeadWholeText(const QString &peer, const QString &text);
QString HeadOutText(const QString &peer, const QString &text, HeadOut why);
QString HeadRestText(const QString &peer, const QString &line);

// The rule. exact(line): the line parses as a call record whose numbers hold digits and fillers,
// a word or nothing (never digits with a dash or a colon); alone(L): L exact with its times in
// digits (a record by itself). complete(head): an exact record that holds every column the format
// reads (fixed columns: it reaches the last one; separated fields: each field read is closed by
// its separator). With a head H, a candidate C, a stored record S, a given-up head G and a line L
// of the sender (a join H+L is exact with its times in digits):
//
//   when                                        then
//   1 a new connection's first byte, a tail    C held: H+C is stored; else H goes out (G = H,
//     of another connection (ended or not)       or G = H closed on the connection that ended
//                                                 when another record came first). The tail
//                                                 ends there: complete, it is stored at once
//                                                 (S); else it is the new H
//   2 the tail's connection ended, complete     the same, at the link's next tick
//   3 first event a line end, H without C       H goes out (G = H)
//   4 S, alone(L) the same call                 no call (its resend), after any text or restart
//   5 S, alone(L) another call                  S forgotten; L read on
//   6 S, S+L exact, no H that L completes       no call (its rest, or text before it)
//     (or one cut before any line came after S)  (and H goes out)
//   7 the older connection of S goes on         the line that completes S is no call
//   8 G, G+L exact, L alone reads another call  no call; H goes out if L completes it too
//     or is no record (and L parses or
//     completes H)
//   9 G, H+L's middle: G+H+L exact, not alone   H goes out, L no call (cut twice)
//  10 H closed, H+L exact, L not alone          L is no call (H's rest)
//  11 C held, alone(L) the call H+C             H and C go out; L stored once
//  12 C held, H+L exact, L not alone            H, C and L go out, H closed: one came between
//  13 C held, alone(L)                          H+C stored, then L read
//  14 C held for kConfirmMs (monotonic; from    H+C stored
//     the saved time after a restart)
//  15 alone(L) begins with H                    H goes out (sent again); L read
//  16 L letters and blanks, H+L exact           H goes out, closed; L no call
//  17 H+L exact, L not alone or the sender's    C = L (held back)
//     shape says rest (H in a first field)
//  18 alone(L), H in a first field, H+L exact   H goes out, closed; L no call (either one's)
//     another call, nothing known of the shape
//  19 alone(L)                                  H goes out, closed; L read
//  20 anything else                             L read as it is; H and C wait
// A head given up for the files' bound comes back as G at the sender's next use (HdGivenUp).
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
        bool changed = false;
        void put(QString line, bool call, bool fromCarry = false, std::shared_ptr<TvlFetchedHd> record = {});
    };
    // A connection's lines. firstEvent: the block brought the connection's first text or line
    // end (lineEndFirst: a line end).
    void Lines(HdCarry &c, HdPendingLine &p, QStringList &lines, bool firstEvent, bool lineEndFirst, qint64 now,
               Out &out) const;
    // Time passed: a candidate held kConfirmMs is stored, a complete tail whose connection ended is
    // stored.
    void Tick(HdCarry &c, qint64 now, Out &out) const;
    // A record line the sender printed (what it learns may only make a join stricter).
    void Learn(HdCarry &c, const QString &line) const;

    // record: filled with the parse.
    bool Exact(const QString &line, TvlFetchedHd *record = nullptr) const;
    bool Complete(const QString &head) const;
    // A connection's unfinished line that is a record as it stands: complete, or a record by
    // itself whose line end began (a CR came after it: cut between CR and LF) or, for a sender
    // whose connections each end after a record and begin with its line end, whose next
    // connection began with its line end (lineEndNext).
    bool WholeTail(const HdCarry &c, const QString &tail, bool lineEndNext) const;
    // Fixed columns: every date, time and duration column read holds digits, right-aligned (a
    // record as printed, not a part of one that the parser reads leniently).
    bool DigitTimes(const QString &line) const;

private:
    void takeOver(HdCarry &c, Out &out) const;
    // lineEndNext: the newer connection that ends it began with a line end.
    void promote(HdCarry &c, Out &out, bool lineEndNext = false) const;
    void promoteWhole(HdCarry &c, Out &out) const;
    void confirm(HdCarry &c, Out &out) const;
    bool takeStored(HdCarry &c, const QString &line, Out &out) const;
    // line parses as a call record (exact or not).
    bool parses(const QString &line) const;
    // Both parse to the same call (every column read equal).
    bool sameCall(const QString &a, const QString &b) const;
    // A line that may be a head's rest: named in the message window, no call.
    void putRest(const HdCarry &c, Out &out, QString line) const;
    // keep: the head stays, closed.
    void giveUp(HdCarry &c, HeadOut why, Out &out, bool keep = false) const;
    bool joins(const HdCarry &c, const QString &joined, TvlFetchedHd *record = nullptr) const;
    // line is the rest of head, which went out: it completes head and is no record by itself, or
    // (a record by itself too) the sender's shape says the two together are a record and it alone
    // is not.
    bool restOf(const HdCarry &c, const QString &head, const QString &line, bool alone) const;
    // Of a line that is a record by itself and completes head: the sender's shape says it is the
    // rest (1), a record (0), or nothing is known (-1).
    int shapeSaysRest(const HdCarry &c, const QString &head, const QString &line) const;
    int firstFieldOf(const QString &line) const;
    // head ends inside a separated first field.
    bool inFirstField(const QString &head) const;
    void numberColumns(const QString &line, QStringView &caller, QStringView &called) const;

    const ThdgsBase *m_format;
    const ThdgsOfSep *m_sep = nullptr;
    const ThdgsOfPos *m_pos = nullptr;
    QString m_separator;
    int m_lastColumn = 0;   // of fixed columns, the last one read
    int m_lastField = 0;    // of separated fields, the last one read
    Parses m_parses;
};

} // namespace wdorn
