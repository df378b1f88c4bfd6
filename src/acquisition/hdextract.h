#pragma once
// Line extractor: assembles record lines from received bytes (AddBytes, on the feeder's thread) and,
// on its own thread, one line per wake: forwards it, shows it in the format editor, parses it with
// the current record format and queues the record to the processor.
#include "acquisition/jfthread.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace wdorn {

class ThdgsBase;
class ThdgsOfSep;
class ThdgsOfPos;
class TvlFetchedHd;
class VlDateTime;

class HdPendingLine;

// What one sender's connections (one address) left unfinished, for its later connections: a
// connection that ends inside a line leaves its head here, and the first lines of the sender's next
// connections decide what becomes of it (THdExtractThread::AddBytes says how). There is no time
// limit: the state is written to a file of its own in the program folder whenever it changes and
// read back at the sender's first connection after a start, so a stop or a kill of the program
// loses none of it. Used on the receiving link's thread only.
struct HdCarry {
    QString key;    // the sender (its file's name)
    QString peer;   // as the message window names it ("话单发送端 1.2.3.4")
    // The unfinished text of the sender's latest connection as it stands, and that connection
    // (the first byte of a new connection makes it a head once that connection ended).
    QByteArray tail;
    quint64 tailConnection = 0;
    std::weak_ptr<HdPendingLine> tailOwner;
    // Heads left by ended connections, oldest first; two or more: they may be crossed and none is
    // joined (their rests are no calls).
    QList<QByteArray> heads;
    // A line that completes the single head into an exact record: the two are stored as one once a
    // record follows (a text between the halves, such as a keepalive, could complete it too).
    QByteArray candidate;
    // A connection began with one line end, or with as many as the sender's page breaks print
    // after a text, after the head: the head may have been whole.
    bool blank = false;
    // Heads given up for another record: the first line of the next connection that completes one
    // is no call.
    QList<QByteArray> gone;
    // The shape of the sender's records: the last one's length and how many before it had the same
    // (a layout of one length once kSameLengths did: a third of some layouts' records have one
    // length, with no number at their end); of separated fields likewise the first field's length
    // (once kSameFirstFields did), and the most separators a record had.
    static constexpr int kSameLengths = 32;
    static constexpr int kSameFirstFields = 8;
    int length = 0, sameLengths = 0;
    int firstField = 0, sameFirstFields = 0;
    int separators = 0;
    int longest = 0;       // the longest record
    // Of fixed columns: the character every record had at each place outside the columns read
    // (up to the last one read), kVaries where they differed or a column is read there.
    static constexpr char kVaries = '\x01';
    QByteArray gaps;
    // Words the sender's records printed in number columns ("INCOMING"), the latest kMaxWords.
    static constexpr int kMaxWords = 16;
    QList<QByteArray> words;
    // Runs of two or more line ends the sender printed between texts (page breaks), the latest
    // kMaxRuns lengths.
    static constexpr int kMaxRuns = 4;
    QList<int> runs;
    bool onDisk = false;   // its file exists

    bool empty() const { return tail.isEmpty() && heads.isEmpty() && gone.isEmpty(); }
    // The file in folder; written (replaced whole) or removed when there is nothing to keep.
    QString filePath(const QString &folder) const;
    bool save(const QString &folder) const;
    void load(const QString &folder);
};

// The folder of the carry files in the program folder.
QString HdCarryFolder();

// Why a head goes out as a line of its own (never a call): another record came instead of its
// rest, its record came again whole, what came could be its rest or not, it was one of two or
// more heads (crossed), or too many were kept.
enum class HeadOut { NotContinued, Resent, Undecided, Crossed, TooMany };
// Message window texts of the carry, for the sender named peer ("话单发送端 1.2.3.4").
QString HeadKeptText(const QString &peer, int chars);
QString HeadJoinedText(const QString &peer, int chars);
QString HeadWholeText(const QString &peer, const QString &text);
QString HeadOutText(const QString &peer, const QString &text, HeadOut why);
// A line that may be a head's rest, or that came between a head and its rest, and is no call.
QString HeadRestText(const QString &peer, const QString &line);

// Characters received since the last terminator, of one feeder (each receiver connection and the
// test feed has its own, so feeders never mix their bytes).
class HdPendingLine : public std::enable_shared_from_this<HdPendingLine> {
public:
    QByteArray text;
    bool cutting = false;    // the current line passed kMaxHdLine: its rest is dropped
    qint64 cutLines = 0;     // lines cut so far
    bool cutReported = false;
    qint64 records = 0;      // lines that parsed as call records (counted for a feeder's own line)
    // A receiver connection: its sender's carry and the connection's number (each connection of
    // the link has its own); started: a byte of text or a line end came; judging: its lines are
    // judged against the carry's heads until one settles them.
    std::shared_ptr<HdCarry> carry;
    quint64 connection = 0;
    bool started = false;
    bool judging = false;
    bool firstLine = true;   // no line of the connection was complete yet
    bool ended = false;      // the connection ended (its last bytes were read)
    int run = -1;            // line ends since the connection's last text (-1: no text yet)
};

// Assembly rule: bytes 0x20..0x7E are kept; the terminator (a whole number, so one above 255 never
// matches) ends a line, queued when not empty; other bytes are dropped. A line is cut after
// kMaxHdLine characters (the rest up to its terminator is dropped). After the block an
// unterminated rest longer than 900 characters is cleared. Linear in the bytes, whatever they are.
inline constexpr int kMaxPendingLine = 900;
inline constexpr int kMaxHdLine = 2048;
// ends: when given, the offset just past each line's terminator in bytes.
void AssembleHdLines(const char *bytes, qsizetype count, int terminator, HdPendingLine &pending,
                     QStringList &lines, std::vector<qsizetype> *ends = nullptr);

// How AssembleHdLines packs a line's kept bytes: one byte at a time, by byte shuffles, or by byte
// compression. It uses the best the processor has; tests choose a lesser one to check it too (a
// better one than the processor has is not taken). Not while lines are assembled.
enum class HdCompactScans { Plain, Shuffle, Compress };
HdCompactScans BestHdCompactScans();
void SetHdCompactScans(HdCompactScans scans);

// The records of parsed lines. A record comes back for another line once nobody holds it any
// more, with its text buffers: making and freeing a record per line would cost as much as
// parsing the line. Any thread.
class THdRecordPool {
public:
    // Appends count records to out, each in its default state or as its last line left it (the
    // parser sets every field); one lock for all of them.
    void Take(size_t count, std::vector<std::shared_ptr<TvlFetchedHd>> &out);

private:
    static constexpr size_t kKept = 1024;
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;  // a few instructions are guarded: spun, not slept
    std::vector<std::shared_ptr<TvlFetchedHd>> m_ring;
    size_t m_next = 0;
};

// The local time for the parts of a received line that the line does not print: read once a
// second per thread (with TZ unset every read of the local time looks at the zone file again).
VlDateTime ReceptionClock();

class THdExtractThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"THdExtractThread", "THdExtractThread"};

    // Loads the current record format (a style other than 0 or 1 leaves none: lines end at byte 10
    // and are still forwarded and shown, but parse to nothing; one status line says so). Sends the
    // format's MachineName to the main window's status panel. A format without a clock of its own
    // reads ReceptionClock.
    THdExtractThread();
    // Tests: a given format (may be null).
    explicit THdExtractThread(std::unique_ptr<ThdgsBase> format);
    ~THdExtractThread() override;

    // Lines queued beyond this make IsFull() true: receivers stop reading until there is room
    // (AddBytes itself never drops a line).
    static constexpr int kMaxQueuedLines = 2000;
    // Heads kept for one sender at most (beyond, the oldest goes out as a line).
    static constexpr int kMaxHeads = 8;

    // Any thread. pending null: the extractor's own pending line (guarded for feeders without one).
    // Each line that parses as a call record is written to the received-record journal before
    // this returns. Returns the number of lines the bytes completed. A receiver connection's lines
    // are judged against its sender's carry first (see carryLines).
    int AddBytes(const char *bytes, qsizetype count, HdPendingLine *pending = nullptr);
    int AddBytes(const QByteArray &bytes, HdPendingLine *pending = nullptr)
    {
        return AddBytes(bytes.constData(), bytes.size(), pending);
    }

    // A record read from an exchange record file, journalled with the file's read position after
    // it; handed to the processor in turn with the lines (any thread; waits while IsFull(), unless
    // stop returns true).
    void AddFileRecord(const TvlFetchedHd &record, const QString &file, quint64 pos,
                       const std::function<bool()> &stop = {});
    // Full also while reception is paused because the journal cannot be written: the records
    // received are kept in order and journalled again every kJournalRetryMs; none is handed on or
    // acknowledged before it is on disk.
    bool IsFull() const;
    bool WaitForRoom(int ms) const;
    bool JournalPaused() const;
    static constexpr int kJournalRetryMs = 1000;

    // 0, or -1 when the line is not a call record (or there is no format). A record that ends
    // before it starts is no call.
    int ParseLine(const QString &line, TvlFetchedHd &record) const;

    int Terminator() const { return m_terminator; }
    const ThdgsBase *Format() const { return m_format.get(); }
    int QueuedLineCount() const;
    QStringList QueuedLines() const;  // tests
    QStringList QueuedCallLines() const;  // tests: the queued lines that parsed as call records
    QString OwnPendingLine() const;   // tests
    int WaitMs() const;               // max(10 x period, 20)

protected:
    void Execute() override;

private:
    struct Item {
        QString line;         // empty for a file record
        qint64 seq = 0;       // journal number, 0 when not journalled
        bool parsed = false;  // record holds the call record
        bool needsJournal = false;
        bool noCall = false;  // a head or a line that may be one's rest: shown, not parsed nor forwarded
        std::shared_ptr<TvlFetchedHd> record;
        QString file;         // a file record: its file and the read position after it
        quint64 pos = 0;
    };
    void init();
    void addLine(QString &line, std::shared_ptr<TvlFetchedHd> &record, bool noCall, std::vector<Item> &items,
                 qint64 &records);
    // A receiver connection's lines, judged against its sender's carry: the lines to queue, some
    // of them no call (noCall, by index). firstEvent: the block brought the connection's first
    // text or line end (leadRun: the line ends it began with, counted up to its first text or the
    // block's end).
    // True when the carry changed.
    bool carryLines(HdPendingLine &pending, QStringList &lines, bool firstEvent, int leadRun,
                    std::vector<char> &noCall);
    // line parses as a call record whose numbers hold digits and fillers, a word or nothing; with
    // carry, it also has the shape of the sender's records (of fixed columns the length where they
    // had one, no more than the longest, what they all printed between the columns read; of
    // separated fields the first field's length where they had one, no more separators).
    bool exact(const QString &line, const HdCarry *carry, qsizetype headSize = 0) const;
    // word, in number column k (0 the caller, 1 the called number) of a head of headSize characters
    // joined to a line, lies wholly in the head or has digits beside it in the line's part.
    bool wordOfRecord(const QString &line, int k, const QString &word, qsizetype headSize) const;
    // True when the shape changed.
    bool learnShape(HdCarry &carry, const QString &line) const;
    // The caller's and the called number's columns of line as printed.
    void numberColumns(const QString &line, QString &caller, QString &called) const;
    // Parses, journals and queues the lines (noCall: lines that are no call, by index); the
    // number queued.
    // shapeChanged: set when a record changed the shape of the pending line's carry.
    int queueLines(QStringList &lines, HdPendingLine *pending, const std::vector<char> *noCall = nullptr,
                   bool *shapeChanged = nullptr);
    int parseLine(const QString &line, TvlFetchedHd &record, bool *endBeforeStart) const;
    // Journals (in turn) and queues the items.
    void queue(std::vector<Item> &items);
    // With the queue lock: journals item; false when the append failed (item waits).
    bool journalLocked(Item &item);
    // Journals the waiting records in order; false while it fails.
    bool journalPending();
    void reportPause();
    bool takeItem(Item &item);
    void handOn(const Item &item);

    std::unique_ptr<ThdgsBase> m_format;
    int m_terminator = 10;
    const ThdgsOfSep *m_sep = nullptr;   // the format when its fields are separated
    const ThdgsOfPos *m_pos = nullptr;   // the format when its columns are fixed
    int m_lastColumn = 0;                // of fixed columns, the last one read
    std::vector<char> m_readPlaces;      // of fixed columns: 1 where a column is read (0-based)
    QString m_separator;                 // the separator of separated fields
    mutable std::mutex m_queueLock;
    mutable std::condition_variable m_roomCond;
    std::deque<Item> m_lines;
    int m_unjournalled = 0;      // queued records not on disk yet
    bool m_pauseReported = false;
    std::mutex m_pendingLock;
    HdPendingLine m_pending;
    std::atomic<bool> m_noFormatReported{false};
    std::atomic<bool> m_endBeforeStartReported{false};
    std::atomic<bool> m_carrySaveReported{false};
    THdRecordPool m_records;
};

// The running extractor (main thread sets and clears it).
extern THdExtractThread *HdExtractThread;

} // namespace wdorn
