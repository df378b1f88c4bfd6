#pragma once
// Monthly-statistics runner: queued settlement jobs run one at a time on the main thread, with a
// pause of 50 periods between them.
#include "acquisition/jfthread.h"
#include "billing/vljfclasses.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace wdorn {

// Manual-reset event (set by the runner, waited for by whoever queued the job). A job the runner
// drops without running it (the runner stopped first) sets the event as dropped.
class TvlEvent {
public:
    void Set();
    void SetDropped();
    void Reset();
    bool IsSet() const;
    bool Dropped() const;
    bool Wait(int timeoutMs);  // any thread, without pumping; true when set

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_set = false;
    bool m_dropped = false;
};

// One job: the monthly settlement of an extension for a year and month, or of many extensions
// together (a run of the add dialog).
class TYTJData {
public:
    TYTJData(const TPhoneUser &user, int year, int month, std::shared_ptr<TvlEvent> event = {});
    TYTJData(const QList<TPhoneUser> &users, int year, int month, std::shared_ptr<TvlEvent> event = {});
    int Year;
    int Month;
    std::shared_ptr<TvlEvent> Event;  // optional; belongs to the queuer
    TPhoneUser PhoneUser;
    QList<TPhoneUser> PhoneUsers;  // a job of many extensions; empty for one
    // Optional, called on the main thread while the job runs: the extensions settled so far; and
    // once after it has run, with the error's message (empty when it succeeded).
    std::function<void(int settled, int total)> Progress;
    std::function<void(const QString &error)> Finished;
};

// The settlement (main thread, may raise). Installed by the monthly statistics; until then a job
// settles nothing.
using SettlePhoneMonthFn = std::function<void(const TPhoneUser &user, int year, int month)>;
void SetSettlePhoneMonth(SettlePhoneMonthFn fn);
// The settlement of many extensions together (main thread, may raise; all or none settled). Until
// one is installed a job of many extensions settles them one by one.
using SettleUsersMonthFn = std::function<void(const QList<TPhoneUser> &users, int year, int month,
                                              const std::function<void(int settled, int total)> &progress)>;
void SetSettleUsersMonth(SettleUsersMonthFn fn);

class TYueTongJiThread : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TYueTongJiThread", "TYueTongJiThread"};

    TYueTongJiThread();
    ~TYueTongJiThread() override;

    // Take ownership; null ignored. After the runner has ended the job is dropped at once (its
    // event set as dropped).
    void AddJob(TYTJData *job);
    void InsertJob(TYTJData *job);  // front of the queue
    int QueuedCount() const;
    int WaitMs() const { return int(50 * m_Period); }

protected:
    void Execute() override;

private:
    void RunJob(const TYTJData &job);
    void queue(TYTJData *job, bool front);

    mutable std::mutex m_queueLock;
    std::deque<std::unique_ptr<TYTJData>> m_jobs;
    bool m_stopped = false;  // Execute has ended: later jobs are dropped at once
};

extern TYueTongJiThread *YueTongJiThread;

} // namespace wdorn
