/*
 * Runs monthly settlement jobs that any thread may queue. The runner thread takes one job at a
 * time from m_jobs and passes it to the main thread, where RunJob calls the installed settlement
 * functions and reports through the job's callbacks. m_queueLock guards the queue together with
 * m_stopped, and g_settleLock guards the two installed functions. A job's event tells its queuer
 * that the job was taken or dropped, not that it is finished.
 */
#include "acquisition/yuetongji.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdprocess.h"
#include "billing/vljfclasses.h"
#include "platform/mainthread.h"

namespace wdorn {

TYueTongJiThread *YueTongJiThread = nullptr;

namespace {
// Held only while the two functions are stored or copied, not while a settlement runs.
std::mutex g_settleLock;
SettlePhoneMonthFn g_settle;
SettleUsersMonthFn g_settleUsers;
} // namespace

void TvlEvent::Set()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_set = true;
    }
    // Notified after the lock is released, so that a woken waiter can take m_lock at once.
    m_cond.notify_all();
}

// Both flags change under one lock. Wait returns true for a dropped job too, so the waiter must
// ask Dropped() to tell the cases apart.
void TvlEvent::SetDropped()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_set = true;
        m_dropped = true;
    }
    m_cond.notify_all();
}

void TvlEvent::Reset()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_set = false;
    m_dropped = false;
}

bool TvlEvent::Dropped() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_dropped;
}

bool TvlEvent::IsSet() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_set;
}

// A negative timeout waits without limit and 0 only polls. The predicate covers an event set
// before the call as well as spurious wakeups.
bool TvlEvent::Wait(int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_lock);
    if (timeoutMs < 0)
        m_cond.wait(l, [this] { return m_set; });
    else
        m_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
    return m_set;
}

TYTJData::TYTJData(const TPhoneUser &user, int year, int month, std::shared_ptr<TvlEvent> event)
    : Year(year), Month(month), Event(std::move(event)), PhoneUser(user)
{
}

// RunJob recognises a job of many extensions by this list not being empty.
TYTJData::TYTJData(const QList<TPhoneUser> &users, int year, int month, std::shared_ptr<TvlEvent> event)
    : Year(year), Month(month), Event(std::move(event)), PhoneUsers(users)
{
}

void SetSettlePhoneMonth(SettlePhoneMonthFn fn)
{
    std::lock_guard<std::mutex> g(g_settleLock);
    g_settle = std::move(fn);
}

void SetSettleUsersMonth(SettleUsersMonthFn fn)
{
    std::lock_guard<std::mutex> g(g_settleLock);
    g_settleUsers = std::move(fn);
}

TYueTongJiThread::TYueTongJiThread() : TJfThread(Class) {}

TYueTongJiThread::~TYueTongJiThread()
{
    // Execute uses the queue and its lock, so the thread must have ended before the members are
    // destroyed.
    if (isRunning()) {
        Stop();
        wait();
    }
    // The global may already point to another runner, which must stay reachable.
    if (YueTongJiThread == this)
        YueTongJiThread = nullptr;
}

void TYueTongJiThread::AddJob(TYTJData *job)
{
    queue(job, false);
}

void TYueTongJiThread::InsertJob(TYTJData *job)
{
    queue(job, true);
}

void TYueTongJiThread::queue(TYTJData *job, bool front)
{
    if (!job)
        return;
    std::unique_ptr<TYTJData> owned(job);
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        // Execute sets m_stopped under this same lock, so a job either gets into the queue before
        // the final swap or is refused here.
        if (!m_stopped) {
            if (front)
                m_jobs.push_front(std::move(owned));
            else
                m_jobs.push_back(std::move(owned));
        }
    }
    // An empty pointer means that the deque took the job over.
    if (!owned) {
        Wake();
        return;
    }
    // The runner has ended: the job will never run.
    if (owned->Event)
        owned->Event->SetDropped();
}

int TYueTongJiThread::QueuedCount() const
{
    // The job being run is already off the queue and is not counted.
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_jobs.size());
}

// Main thread.
void TYueTongJiThread::RunJob(const TYTJData &job)
{
    SettlePhoneMonthFn settle;
    SettleUsersMonthFn settleUsers;
    {
        // Copies are taken so that the settlement runs unlocked and a new function can be
        // installed meanwhile.
        std::lock_guard<std::mutex> g(g_settleLock);
        settle = g_settle;
        settleUsers = g_settleUsers;
    }
    QString error;
    try {
        if (job.PhoneUsers.isEmpty()) {
            if (settle)
                settle(job.PhoneUser, job.Year, job.Month);
        } else if (settleUsers) {
            settleUsers(job.PhoneUsers, job.Year, job.Month, job.Progress);
        } else if (settle) {
            // Three extensions report (1,3), (2,3), (3,3). An exception from one ends the loop,
            // and the later ones are not tried.
            for (qsizetype i = 0; i < job.PhoneUsers.size(); ++i) {
                settle(job.PhoneUsers.at(i), job.Year, job.Month);
                if (job.Progress)
                    job.Progress(int(i + 1), int(job.PhoneUsers.size()));
            }
        }
    } catch (const std::exception &e) {
        error = ExceptionMessage(e);
        ShowPipelineTrayMsg(QStringLiteral("后台月统计线程出错：\r\n%1").arg(error));
    }
    if (job.Finished)
        job.Finished(error);
}

void TYueTongJiThread::Execute()
{
    SetReturnValue(0);
    // Read once: a later change of the period does not affect a running loop.
    const int wait = WaitMs();
    // A stop request does not discard waiting jobs; the loop goes on until the queue is empty.
    while (!Terminated() || QueuedCount() > 0) {
        std::unique_ptr<TYTJData> job;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }
        if (job) {
            if (job->Event)
                job->Event->Set();  // the queuer learns the job was taken, before it runs
            // The lambda only borrows the job, which is destroyed at the end of this pass, so
            // runOnMain must not return before the lambda has run.
            const TYTJData *current = job.get();
            try {
                runOnMain([this, current] { RunJob(*current); });
            } catch (const std::exception &e) {
                ShowPipelineTrayMsg(QStringLiteral("后台月统计线程出错：\r\n%1").arg(ExceptionMessage(e)));
            }
            PumpWait(wait);
        } else {
            WaitForWork();   // the next job or the stop wakes it
        }
    }
    // Jobs queued after the last check are not run; their queuers are released and told.
    std::deque<std::unique_ptr<TYTJData>> late;
    {
        // Emptying the queue and setting m_stopped in one locked step leaves no gap in which a job
        // could be queued and forgotten.
        std::lock_guard<std::mutex> g(m_queueLock);
        late.swap(m_jobs);
        m_stopped = true;
    }
    for (auto &j : late)
        if (j->Event)
            j->Event->SetDropped();
    if (!late.empty())
        PostCommInfo(QStringLiteral("后台月统计线程结束时有 %1 个月统计任务未执行。").arg(late.size()), 0x00FFFF);
    SetReturnValue(1);
}

} // namespace wdorn
