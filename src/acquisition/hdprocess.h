#pragma once
// Record processor: rates each queued record, shows it on the live screen (a copied snapshot),
// stores it on the main thread and hands it to the daily-file saver; rebuilds its rating object when
// the billing data change.
#include "acquisition/jfthread.h"
#include "acquisition/commnotify.h"
#include "billing/vlfetchedhd.h"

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
    virtual void SaveHuaDan() = 0;                        // main thread; raises on failure
    virtual RatedCall Rated() const = 0;                  // a copy of the record just rated
};
// Builds the rating object through the calling thread's own connection. Raises when the tariff
// cannot be read.
using HdRatingFactory = std::function<std::unique_ptr<HdRating>()>;
void SetHdRatingFactoryForTest(HdRatingFactory factory);  // empty: the real rating
std::unique_ptr<HdRating> MakeHdRating();

// Pop-up "消息窗口提示" for 20000 ms (the shell's tray hint), from any thread.
void ShowPipelineTrayMsg(const QString &text);

class THdProcessThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"THdProcessThread", "HdProcessThread"};

    // Loads the rating object through the calling thread's connection. Raises when it cannot.
    THdProcessThread();
    ~THdProcessThread() override;

    // Queues a copy of record (any thread).
    void AddFetchedHd(const TvlFetchedHd &record);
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
    void processOne(const TvlFetchedHd &record);
    bool waitReload(int ms);

    mutable std::mutex m_queueLock;
    std::deque<TvlFetchedHd> m_records;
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
