#pragma once
// Record processor: rates each queued record, stores it on its own thread through its own
// connection, together with the record's journal number (receivedjournal.h), and only then shows it
// on the live screen (a copied snapshot) and hands it to the daily-file saver; rebuilds its rating
// object when the billing data change. A record whose store fails is retried, never dropped; at
// start the records journalled but not stored are stored first.
#include "acquisition/commnotify.h"
#include "acquisition/jfthread.h"
#include "formats/vlfetchedhd.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace wdorn {

class THuaDan;
class TvlSqlFunc;

// What the processor does with one record, replaceable in tests (default: TPBXHuaDan).
class HdRating {
public:
    virtual ~HdRating() = default;
    virtual void Rate(const TvlFetchedHd &record) = 0;   // raises on failure
    // Stores the record just rated through the calling thread's connection, running inTransaction
    // (when set) in the same transaction; raises on failure (nothing is kept then).
    virtual void Store(const std::function<void(TvlSqlFunc &)> &inTransaction) = 0;
    virtual RatedCall Rated() const = 0;                  // a copy of the record just rated
};
// Builds the rating object through the calling thread's own connection. Raises when the tariff
// cannot be read.
using HdRatingFactory = std::function<std::unique_ptr<HdRating>()>;
void SetHdRatingFactoryForTest(HdRatingFactory factory);  // empty: the real rating
std::unique_ptr<HdRating> MakeHdRating();

// Records that cannot be rated: <program folder>/data/HdReject.txt, one line each,
// "<time>\t<reason>\t<record as fixed text>". False when the line could not be written.
QString HdRejectFilePath();
bool AppendHdReject(const TvlFetchedHd &record, const QString &reason);

// Runs on the storing thread after each record is stored, with a copy of it (the guest-room edition
// looks for a late call of a stay already checked out). Set once at start-up; empty: nothing. A
// failure is reported in the message window and changes nothing stored.
using StoredCallHook = std::function<void(const RatedCall &call)>;
void SetStoredCallHook(StoredCallHook hook);

// Pop-up "消息窗口提示" for 20000 ms (the shell's tray hint), from any thread.
void ShowPipelineTrayMsg(const QString &text);

class THdProcessThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"THdProcessThread", "HdProcessThread"};

    // Loads the rating object through the calling thread's connection. Raises when it cannot.
    THdProcessThread();
    ~THdProcessThread() override;

    static constexpr int kMaxQueued = 2000;
    static constexpr int kStoreRetryMs = 3000;

    // Queues a copy of record with its journal number (0: not journalled). Never blocks; producers
    // wait with WaitForRoom first.
    void AddFetchedHd(const TvlFetchedHd &record, qint64 seq = 0);
    // Marks a journal number that holds no record (a line that is not a call record).
    void AddSkipped(qint64 seq);
    // True as soon as the queue holds fewer than kMaxQueued items; false after ms.
    bool WaitForRoom(int ms);
    // Records stored since the start; the store is failing now.
    int StoredCount() const { return m_stored.load(); }
    bool StoreFailing() const { return m_failing.load(); }
    void SetStoreRetryMs(int ms) { m_retryMs = ms; }  // tests
    void SignalReload();
    int QueuedCount() const;
    int WaitMs() const;  // max(10 x period, 20)
    int ReloadCount() const { return m_reloads.load(); }

    // Rebuilds the rating object through this thread's connection; on failure keeps the old one,
    // reports, and retries at the next signal.
    void ReloadHuaDan();

protected:
    void Execute() override;

private:
    struct Item {
        qint64 seq = 0;
        bool hasRecord = false;
        bool dailyOnly = false;  // stored already: only its daily-file record is written
        TvlFetchedHd record;
    };
    void processOne(Item &item);
    void afterStore(const RatedCall &call);
    // Runs attempt until it succeeds (again is true after a failure) or the thread stops; reports the
    // first failure and the recovery once.
    bool untilStored(const std::function<void(bool again)> &attempt);
    bool store(HdRating *rating, qint64 seq);
    void sleepUnlessStopped(int ms);
    void markDone(qint64 seq);
    void replayJournal();
    void compactJournal();
    bool waitReload(int ms);
    bool takeItem(Item &item);

    mutable std::mutex m_queueLock;
    std::condition_variable m_roomCond;
    std::deque<Item> m_records;
    std::deque<Item> m_replay;
    qint64 m_replayUpTo = 0;
    qint64 m_doneSeq = 0;
    int m_retryMs = kStoreRetryMs;
    std::atomic<int> m_stored{0};
    std::atomic<bool> m_failing{false};
    std::mutex m_ratingLock;
    std::unique_ptr<HdRating> m_rating;
    std::mutex m_eventLock;
    std::condition_variable m_eventCond;
    bool m_reloadSet = false;
    std::atomic<int> m_reloads{0};
};

extern THdProcessThread *HdProcessThread;

// Sets the running processor's reload event; nothing when none runs.
void SignalRatingReload();
// Run options 0/1: SignalRatingReload; run option 3: restarts all workers.
void ReloadBillingData();

} // namespace wdorn
