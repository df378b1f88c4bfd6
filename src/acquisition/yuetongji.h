#pragma once
// Monthly-statistics runner: queued settlement jobs run one at a time on the main thread, with a
// pause of 50 periods between them.
#include "acquisition/jfthread.h"
#include "billing/vljfclasses.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace wdorn {

// Manual-reset event (set by the runner, waited for by whoever queued the job).
class TvlEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    bool Wait(int timeoutMs);  // any thread, without pumping; true when set

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_set = false;
};

// One job: the monthly settlement of an extension for a year and month.
class TYTJData {
public:
    TYTJData(const TPhoneUser &user, int year, int month, std::shared_ptr<TvlEvent> event = {});
    int Year;
    int Month;
    std::shared_ptr<TvlEvent> Event;  // optional; belongs to the queuer
    TPhoneUser PhoneUser;
};

// The settlement (main thread, may raise). Installed by the monthly statistics; until then a job
// settles nothing.
using SettlePhoneMonthFn = std::function<void(const TPhoneUser &user, int year, int month)>;
void SetSettlePhoneMonth(SettlePhoneMonthFn fn);

class TYueTongJiThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TYueTongJiThread", "TYueTongJiThread"};

    TYueTongJiThread();
    ~TYueTongJiThread() override;

    void AddJob(TYTJData *job);     // takes ownership; null ignored
    void InsertJob(TYTJData *job);  // front of the queue
    int QueuedCount() const;
    int WaitMs() const { return int(50 * m_Period); }

protected:
    void Execute() override;

private:
    void RunJob(const TYTJData &job);

    mutable std::mutex m_queueLock;
    std::deque<std::unique_ptr<TYTJData>> m_jobs;
};

extern TYueTongJiThread *YueTongJiThread;

} // namespace wdorn
