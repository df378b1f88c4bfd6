#pragma once
// Line extractor: assembles record lines from received bytes (AddBytes, on the feeder's thread) and,
// on its own thread, one line per wake: forwards it, shows it in the format editor, parses it with
// the current record format and queues the record to the processor.
#include "acquisition/hdcarry.h"
#include "acquisition/jfthread.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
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

// Characters received since the last terminator, of one feeder (each receiver connection and the
// test feed has its own, so feeders never mix their bytes).
class HdPendingLine : public std::enable_shared_from_this<HdPendingLine> {
public:
    QByteArray text;
    bool cutting = false;    // the current line passed kMaxHdLine: its rest is dropped
    qint64 cutLines = 0;     // lines cut so far
    bool cutReported = false;
    qint64 longRests = 0;    // unfinished texts over kMaxPendingLine characters cleared so far
    bool longRestReported = false;
    qint64 records = 0;      // lines that parsed as call records (counted for a feeder's own line)
    // A receiver connection: its sender's carry and the connection's number (each connection of
    // the link has its own); started: a byte of text or a line end came.
    std::shared_ptr<HdCarry> carry;
    quint64 connection = 0;
    bool started = false;
    bool lineJudged = false; // a line of the connection was judged
    bool crAfterText = false; // a CR came after the unfinished line's last character (its line end began)
    bool ended = false;      // the connection ended (its last bytes were read)
};

// Assembly rule: bytes 0x20..0x7E are kept; the terminator (a whole number, so one above 255 never
// matches) ends a line, queued when not empty (an empty one too on a connection with a carry); other bytes are dropped. A line is cut after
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

    // Any thread. pending null: the extractor's own pending line (guarded for feeders without one).
    // Each line that parses as a call record is written to the received-record journal before
    // this returns. Returns the number of lines the bytes completed. A receiver connection's lines
    // are judged against its sender's carry first (HdJudge).
    int AddBytes(const char *bytes, qsizetype count, HdPendingLine *pending = nullptr);
    int AddBytes(const QByteArray &bytes, HdPendingLine *pending = nullptr)
    {
        return AddBytes(bytes.constData(), bytes.size(), pending);
    }

    // Time passed for a sender's carry (its link calls this every few seconds): a joined call
    // waiting for confirmation is stored once HdCarry::kConfirmMs passed, a complete head whose
    // connection ended at once. The link's thread.
    void SettleCarry(HdCarry &carry);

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
    std::vector<std::shared_ptr<const TvlFetchedHd>> QueuedCallRecords() const;  // tests: their records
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
        bool fromCarry = false;  // a call a sender's carry made (joined or a whole head)
        std::shared_ptr<TvlFetchedHd> record;
        QString file;         // a file record: its file and the read position after it
        quint64 pos = 0;
    };
    void init();
    // parsed: record already holds the line's call.
    void addLine(QString &line, std::shared_ptr<TvlFetchedHd> &record, bool noCall, std::vector<Item> &items,
                 qint64 &records, bool parsed = false);
    // Parses, journals and queues the lines (noCall, carried, judged: by index, as HdJudge::Out
    // gives them; a judged record is the line's call as the judge parsed it); the number queued. A
    // carry's calls are written to its file, with the journal numbers they get, before they are
    // journalled.
    int queueLines(QStringList &lines, HdPendingLine *pending, const std::vector<char> *noCall = nullptr,
                   const std::vector<char> *carried = nullptr, HdCarry *carry = nullptr,
                   std::vector<std::shared_ptr<TvlFetchedHd>> *judged = nullptr);
    // The judge's lines queued, the carry written (a failure named once) and the heads given up for
    // the files' bound sent out as lines.
    int queueJudged(HdJudge::Out &out, HdPendingLine *pending, HdCarry &carry);
    void takeOver(HdCarry &carry, HdJudge::Out &out);
    // bound: a new file is counted against HdCarryFiles' bound (the heads it gives up are queued).
    void saveCarry(HdCarry &carry, bool bound = true);
    int parseLine(const QString &line, TvlFetchedHd &record, bool *endBeforeStart) const;
    // Journals (in turn) and queues the items; beforeJournal gets, under the queue lock, the
    // journal number the first record of the items will get (0: no journal).
    void queue(std::vector<Item> &items, const std::function<void(qint64)> &beforeJournal = {});
    // With the queue lock: journals item; false when the append failed (item waits).
    bool journalLocked(Item &item);
    // Journals the waiting records in order; false while it fails.
    bool journalPending();
    void reportPause();
    bool takeItem(Item &item);
    void handOn(const Item &item);

    std::unique_ptr<ThdgsBase> m_format;
    int m_terminator = 10;
    std::unique_ptr<HdJudge> m_judge;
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
    // The senders whose texts were given up for the carry files' bound, named once each.
    std::mutex m_boundLock;
    QSet<QString> m_boundNamed;
    THdRecordPool m_records;
};

// The running extractor (main thread sets and clears it).
extern THdExtractThread *HdExtractThread;

} // namespace wdorn
