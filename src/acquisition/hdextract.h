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
class TvlFetchedHd;
class VlDateTime;

// A line an ended connection left unfinished: its characters and the bytes received for it (for
// the raw capture), kept for the same peer's later connections.
struct HdFragment {
    QByteArray text;
    QByteArray raw;
    QElapsedTimer since;
    bool alone = true;   // no other fragment of the peer was kept beside it: it may be joined
    quint64 serial = 0;  // the order in which fragments were kept
};

// The fragments kept for one peer, oldest first, and the peer as the message window names it
// ("话单发送端 1.2.3.4"). Used on the receiving link's thread only.
struct HdFragments {
    QString peer;
    QList<HdFragment> kept;
    // Fragments given up (another record came where their rest should), within their window: a
    // line that completes one is its rest, no call.
    QList<HdFragment> gone;
};

// Bytes the raw capture gets among a block's bytes: at -1, before the held bytes of the block's
// first line; otherwise at that offset of the block (just after a line's terminator).
struct HdRawInsert {
    qsizetype at = -1;
    QByteArray bytes;
};

// Characters received since the last terminator, of one feeder (each receiver connection and the
// test feed has its own, so feeders never mix their bytes).
class HdPendingLine {
public:
    QByteArray text;
    bool cutting = false;    // the current line passed kMaxHdLine: its rest is dropped
    qint64 cutLines = 0;     // lines cut so far
    bool cutReported = false;
    qint64 records = 0;      // lines that parsed as call records (counted for a feeder's own line)
    // The fragments kept for the connection's peer (null: none kept for it). While any is kept,
    // the connection's lines are judged against them until one settles them.
    std::shared_ptr<HdFragments> fragments;
    bool started = false;    // a printable byte or a line end came on the connection
    bool settled = false;    // a line of the connection settled the kept fragments
    // The receiver's bytes of the unfinished line, held back from the raw capture until its line
    // end; rawInserts: what the capture gets among the block's bytes for the fragments judged
    // while the block was read (joined: their bytes before the rest; out as lines: their bytes,
    // with a line end where the next bytes bring none).
    QByteArray rawHeld;
    std::vector<HdRawInsert> rawInserts;
    bool judging() const
    {
        return fragments && !settled && (!fragments->kept.isEmpty() || !fragments->gone.isEmpty());
    }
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

    // Any thread. pending null: the extractor's own pending line (guarded for feeders without one).
    // Each line that parses as a call record is written to the received-record journal before
    // this returns. Returns the number of lines the bytes completed. While the connection's peer
    // has fragments kept, each completed line is judged against them (JudgeFragments);
    // pending->rawInserts gets what the raw capture holds of them.
    int AddBytes(const char *bytes, qsizetype count, HdPendingLine *pending = nullptr);
    int AddBytes(const QByteArray &bytes, HdPendingLine *pending = nullptr)
    {
        return AddBytes(bytes.constData(), bytes.size(), pending);
    }
    // A kept fragment no line completed, as a line of its own that is no call (line queue and the
    // format editor; never parsed, stored nor forwarded).
    void AddFragmentLine(const HdFragment &fragment);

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
        bool noCall = false;  // a fragment or a line that may be one's rest: shown, not parsed nor forwarded
        std::shared_ptr<TvlFetchedHd> record;
        QString file;         // a file record: its file and the read position after it
        quint64 pos = 0;
    };
    void init();
    void addLine(QString &line, std::shared_ptr<TvlFetchedHd> &record, bool noCall, std::vector<Item> &items,
                 qint64 &records);
    // The lines a connection completed while its peer has fragments kept (AddBytes); ends: the
    // offset past each line's terminator; restEmpty: the connection's first bytes were a line end.
    void judgeFragments(HdPendingLine &pending, QStringList &lines, const std::vector<qsizetype> &ends,
                        bool restEmpty, std::vector<char> &noCall);
    // 0 when line parses as a call record; exact: it has both numbers, they hold only what numbers
    // hold and its times only what times hold, so no other text is glued to it.
    int judgeParse(const QString &line, bool *exact) const;
    // Parses, journals and queues the lines (noCall: lines that are no call, by index); the
    // number queued.
    int queueLines(QStringList &lines, HdPendingLine *pending, const std::vector<char> *noCall = nullptr);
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
    int m_lastColumn = 0;                // the last column (fixed columns) or field the format reads
    mutable std::mutex m_queueLock;
    mutable std::condition_variable m_roomCond;
    std::deque<Item> m_lines;
    int m_unjournalled = 0;      // queued records not on disk yet
    bool m_pauseReported = false;
    std::mutex m_pendingLock;
    HdPendingLine m_pending;
    std::atomic<bool> m_noFormatReported{false};
    std::atomic<bool> m_endBeforeStartReported{false};
    THdRecordPool m_records;
};

// The running extractor (main thread sets and clears it).
extern THdExtractThread *HdExtractThread;

} // namespace wdorn
