#include "acquisition/hdprocess.h"

#include "acquisition/commnotify.h"
#include "acquisition/phonebill.h"
#include "app/shellservices.h"
#include "app/vlappbase.h"
#include "billing/huadan.h"
#include "billing/vljfclasses.h"
#include "db/connectionprovider.h"
#include "platform/mainthread.h"

#include <algorithm>

namespace wdorn {

THdProcessThread *HdProcessThread = nullptr;

namespace {

class PbxRating : public HdRating {
public:
    explicit PbxRating(TvlSqlFunc &sql) : m_huaDan(sql) {}
    void Rate(const TvlFetchedHd &record) override { m_huaDan.Rate(record); }
    void SaveHuaDan() override { m_huaDan.SaveHuaDan(); }
    RatedCall Rated() const override { return RatedCall::FromHuaDan(m_huaDan); }

private:
    TPBXHuaDan m_huaDan;
};

std::mutex g_factoryLock;
HdRatingFactory g_factory;

const QString kTrayTitle = QStringLiteral("消息窗口提示");

} // namespace

void SetHdRatingFactoryForTest(HdRatingFactory factory)
{
    std::lock_guard<std::mutex> g(g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<HdRating> MakeHdRating()
{
    HdRatingFactory f;
    {
        std::lock_guard<std::mutex> g(g_factoryLock);
        f = g_factory;
    }
    if (f)
        return f();
    return std::make_unique<PbxRating>(db::ConnectionProvider::threadSqlFunc());
}

void ShowPipelineTrayMsg(const QString &text)
{
    shellServices().ShowTrayMsgHint(kTrayTitle, text, 20000);
}

THdProcessThread::THdProcessThread() : TJfThread(Class)
{
    if (!IsRegistered())
        return;
    // The first load runs on the constructing (main) thread, through its connection.
    m_rating = MakeHdRating();
}

THdProcessThread::~THdProcessThread()
{
    if (isRunning()) {
        Stop();
        wait();
    }
    if (HdProcessThread == this)
        HdProcessThread = nullptr;
}

void THdProcessThread::AddFetchedHd(const TvlFetchedHd &record)
{
    TvlFetchedHd copy;
    copy.Assign(record);
    std::lock_guard<std::mutex> g(m_queueLock);
    m_records.push_back(std::move(copy));
}

void THdProcessThread::SignalReload()
{
    {
        std::lock_guard<std::mutex> g(m_eventLock);
        m_reloadSet = true;
    }
    m_eventCond.notify_all();
}

int THdProcessThread::QueuedCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_records.size());
}

int THdProcessThread::WaitMs() const
{
    return std::max<int>(int(10 * m_Period), 20);
}

bool THdProcessThread::waitReload(int ms)
{
    std::unique_lock<std::mutex> l(m_eventLock);
    m_eventCond.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_reloadSet; });
    if (!m_reloadSet)
        return false;
    m_reloadSet = false;  // manual reset, before the rebuild
    return true;
}

void THdProcessThread::ReloadHuaDan()
{
    std::unique_ptr<HdRating> fresh;
    try {
        // Through this thread's own connection.
        fresh = MakeHdRating();
    } catch (const std::exception &e) {
        // The old tariff stays in use; the next signal tries again.
        const QString text = QStringLiteral("更新计费数据时出错: \r\n") + ExceptionMessage(e);
        PostCommInfo(text, 0x00FFFF);
        ShowPipelineTrayMsg(text);
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_ratingLock);
        m_rating = std::move(fresh);
    }
    m_reloads.fetch_add(1);
    ShowPipelineTrayMsg(QStringLiteral("计费数据更新完毕."));
}

void THdProcessThread::processOne(const TvlFetchedHd &record)
{
    HdRating *rating = nullptr;
    {
        std::lock_guard<std::mutex> g(m_ratingLock);
        rating = m_rating.get();
    }
    if (!rating)
        return;
    try {
        rating->Rate(record);
        const RatedCall snapshot = rating->Rated();
        // Queued before the store: the live screen sees the call before its row exists.
        NotifyNewHuaDan(snapshot);
        runOnMain([rating] { rating->SaveHuaDan(); });
        if (TvlHdSaveThread *saver = HdSaveThread)
            saver->AddPhoneBillToList(snapshot);
    } catch (const std::exception &e) {
        PostCommInfo(QStringLiteral("后台处理数据时出错: \r\n") + ExceptionMessage(e), 0x00FFFF);
    }
}

void THdProcessThread::Execute()
{
    const int wait = WaitMs();
    while (!Terminated() || QueuedCount() > 0) {
        bool have = false;
        TvlFetchedHd record;
        {
            std::lock_guard<std::mutex> g(m_queueLock);
            if (!m_records.empty()) {
                record = std::move(m_records.front());
                m_records.pop_front();
                have = true;
            }
        }
        if (have && !record.StartDateTime.isEmpty())
            processOne(record);
        if (waitReload(wait))
            ReloadHuaDan();
    }
    SetReturnValue(1);
}

void SignalRatingReload()
{
    if (auto *t = static_cast<THdProcessThread *>(
            FindThreadOfClass(QString::fromLatin1(THdProcessThread::Class.name))))
        t->SignalReload();
}

void ReloadBillingData()
{
    if (!vlApp)
        return;
    if (vlApp->HasRunOpt(0) || vlApp->HasRunOpt(1)) {
        SignalRatingReload();
    } else if (vlApp->HasRunOpt(3)) {
        StopAllThreads();
        StartAllThreads();
    }
}

} // namespace wdorn
