/*
 * Rates and stores received call records one at a time on a worker thread. Each record is taken
 * from a queue, rated, written to the database with its journal sequence number, and only then
 * passed to the live screen, the daily file and the stored-call hook. What the journal still held
 * from before goes ahead of new records. A database failure holds the queue at the current record
 * until a retry succeeds or the thread stops, while a record that cannot be rated goes to a reject
 * file. Other threads only signal a tariff reload; the worker carries it out between two records.
 */
#include "acquisition/hdprocess.h"

#include "acquisition/commnotify.h"
#include "acquisition/phonebill.h"
#include "acquisition/receivedjournal.h"
#include "app/shellservices.h"
#include "app/vlappbase.h"
#include "billing/huadan.h"
#include "billing/vljfclasses.h"
#include "db/connectionprovider.h"
#include "formats/hdlineparse.h"
#include "formats/vlhdgsclasses.h"
#include "platform/folders.h"
#include "platform/mainthread.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace wdorn {

THdProcessThread *HdProcessThread = nullptr;

namespace {

// Rate fills m_huaDan, and Store and Rated read that same object, so a record must be rated first
// and finished before the next one is rated.
class PbxRating : public HdRating {
public:
    explicit PbxRating(TvlSqlFunc &sql) : m_huaDan(sql) {}
    void Rate(const TvlFetchedHd &record) override { m_huaDan.Rate(record); }
    // Asks for the calling thread's connection at each store: the object may have been built on
    // the main thread, and the worker closes its connection after a failed try.
    void Store(const std::function<void(TvlSqlFunc &)> &inTransaction) override
    {
        m_huaDan.SaveHuaDan(db::ConnectionProvider::threadSqlFunc(), inTransaction);
    }
    RatedCall Rated() const override { return RatedCall::FromHuaDan(m_huaDan); }

private:
    TPBXHuaDan m_huaDan;
};

std::mutex g_factoryLock;
HdRatingFactory g_factory;
std::mutex g_storedHookLock;
StoredCallHook g_storedHook;

const QString kTrayTitle = QStringLiteral("消息窗口提示");

} // namespace

void SetHdRatingFactoryForTest(HdRatingFactory factory)
{
    std::lock_guard<std::mutex> g(g_factoryLock);
    g_factory = std::move(factory);
}

// Calls a copy of the factory outside the lock, so a slow tariff load does not block
// SetHdRatingFactoryForTest. With no factory set, the rating is built on the calling thread's
// connection.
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

void SetStoredCallHook(StoredCallHook hook)
{
    std::lock_guard<std::mutex> g(g_storedHookLock);
    g_storedHook = std::move(hook);
}

QString HdRejectFilePath()
{
    return folders::programPath(QStringLiteral("data/HdReject.txt"));
}

// True only when the whole line was written and flushed; processOne words its message by this.
bool AppendHdReject(const TvlFetchedHd &record, const QString &reason)
{
    static std::mutex lock;
    // Line breaks and tabs in the reason become single spaces, so a reject stays on one line and
    // its reason in one column. All three values are filled in one pass, so a "%3" inside an error
    // text is left as it is.
    const QString line = QStringLiteral("%1\t%2\t%3\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                  QString(reason).replace(u'\r', u' ').replace(u'\n', u' ').simplified(),
                                  record.ToFixedText());
    std::lock_guard<std::mutex> g(lock);
    QDir().mkpath(QFileInfo(HdRejectFilePath()).absolutePath());
    QFile f(HdRejectFilePath());
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(line.toUtf8()) == line.toUtf8().size() && f.flush();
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
    // What the journal holds now is stored again (when not yet stored) before anything newer.
    ReceivedJournal &journal = ReceivedJournal::Global();
    if (journal.IsOpen()) {
        // Bounds the replay to what is journalled at this moment; records that arrive later come
        // through the queue and must not be taken from the journal as well.
        m_replayUpTo = journal.LastSeq();
        try {
            journal.RaiseSeqFloor(ReadStoredMark(db::ConnectionProvider::threadSqlFunc()));
        } catch (const std::exception &) {
            // Read again on the worker's thread, which waits for the database.
        }
    }
}

THdProcessThread::~THdProcessThread()
{
    if (isRunning()) {
        Stop();
        wait();
    }
    // Cleared only while it still points here, so destroying an old thread object does not unset a
    // newer one.
    if (HdProcessThread == this)
        HdProcessThread = nullptr;
}

// Queues a copy without checking for room: kMaxQueued holds only if the caller uses WaitForRoom
// first.
void THdProcessThread::AddFetchedHd(const TvlFetchedHd &record, qint64 seq)
{
    Item item;
    item.seq = seq;
    item.hasRecord = true;
    item.record.Assign(record);
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_records.push_back(std::move(item));
    }
    Wake();
}

// Sends a sequence number without a record through the same queue, so m_doneSeq passes it only
// after everything queued before it. Without this, a skipped last entry would keep m_doneSeq below
// the journal's LastSeq and block compaction.
void THdProcessThread::AddSkipped(qint64 seq)
{
    if (seq <= 0)
        return;
    Item item;
    item.seq = seq;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_records.push_back(std::move(item));
    }
    Wake();
}

// False when the queue is still full after ms. Replay items do not count, and true reserves
// nothing: another producer may take the place first.
bool THdProcessThread::WaitForRoom(int ms)
{
    std::unique_lock<std::mutex> l(m_queueLock);
    return m_roomCond.wait_for(l, std::chrono::milliseconds(ms),
                               [this] { return m_records.size() < size_t(kMaxQueued); });
}

// Empties the replay before touching new records. The stored mark is a single number, so storing a
// newer record first would make the older ones look stored at the next start.
bool THdProcessThread::takeItem(Item &item)
{
    std::lock_guard<std::mutex> g(m_queueLock);
    std::deque<Item> &from = m_replay.empty() ? m_records : m_replay;
    if (from.empty())
        return false;
    item = std::move(from.front());
    from.pop_front();
    m_roomCond.notify_all();
    return true;
}

// Wakes the worker in either place it may be sleeping, waitReload or WaitForWork. Signals that
// come before the flag is read merge into one reload.
void THdProcessThread::SignalReload()
{
    {
        std::lock_guard<std::mutex> g(m_eventLock);
        m_reloadSet = true;
    }
    m_eventCond.notify_all();
    Wake();
}

int THdProcessThread::QueuedCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_records.size() + m_replay.size());
}

// Ten times m_Period but at least 20 ms: a period of 1 gives 20, one of 50 gives 500.
int THdProcessThread::WaitMs() const
{
    return std::max<int>(int(10 * m_Period), 20);
}

bool THdProcessThread::waitReload(int ms)
{
    std::unique_lock<std::mutex> l(m_eventLock);
    m_eventCond.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_reloadSet || Terminated(); });
    if (!m_reloadSet)
        return false;
    // Cleared before the rebuild so that a signal arriving during it sets the flag again and
    // causes another reload, instead of being lost.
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

namespace {

const QString kStoreFailedText = QStringLiteral(
    "话单存储失败，已收到的话单保存在接收日志中，不会丢失；数据库恢复后自动重新存储。\r\n");

} // namespace

void THdProcessThread::sleepUnlessStopped(int ms)
{
    QElapsedTimer t;
    t.start();
    while (!Terminated() && t.elapsed() < ms)
        QThread::msleep(quint32(std::min<qint64>(50, ms - t.elapsed())));
}

// Makes at least one try, even after a stop; false means that a try failed and the thread is
// stopping. The attempt must bear being repeated, and learns from again that an earlier try
// failed.
bool THdProcessThread::untilStored(const std::function<void(bool again)> &attempt)
{
    for (bool again = false;; again = true) {
        try {
            attempt(again);
            if (m_failing.exchange(false))
                PostCommInfo(QStringLiteral("话单存储已恢复正常。"), 0xFFFFFF);
            return true;
        } catch (const std::exception &e) {
            // m_failing outlives the call, so an outage is reported once at its first failure and
            // once at recovery, however many tries lie between. Execute also reads it when
            // stopping.
            if (!m_failing.exchange(true)) {
                const QString text = kStoreFailedText + ExceptionMessage(e);
                PostCommInfo(text, 0x00FFFF);
                ShowPipelineTrayMsg(text);
            }
        }
        // A broken connection is opened again at the next try.
        db::ConnectionProvider::closeThreadConnections();
        if (Terminated())
            return false;  // stored at the next start
        sleepUnlessStopped(m_retryMs);
    }
}

// The mark is handed to Store to be written in the record's own transaction, so both are committed
// or neither. For sequence 41, a retry that reads mark 40 stores again, and one that reads 41 has
// nothing left to do.
bool THdProcessThread::store(HdRating *rating, qint64 seq)
{
    std::function<void(TvlSqlFunc &)> mark;
    if (seq > 0)
        mark = [seq](TvlSqlFunc &sql) { WriteStoredMark(sql, seq); };
    return untilStored([&](bool again) {
        // A failed try may have committed after all (the answer to the commit was lost with the
        // connection): the stored mark tells, so the record is not stored twice.
        if (!again || seq <= 0 || ReadStoredMark(db::ConnectionProvider::threadSqlFunc()) < seq)
            rating->Store(mark);
    });
}

void THdProcessThread::markDone(qint64 seq)
{
    if (seq <= 0)
        return;
    // Raised even if the write below fails, so a refused record does not hold up journal
    // compaction.
    m_doneSeq = std::max(m_doneSeq, seq);
    try {
        WriteStoredMark(db::ConnectionProvider::threadSqlFunc(), seq);
    } catch (const std::exception &) {
        // The record comes again at the next start and is refused again.
    }
}

void THdProcessThread::processOne(Item &item)
{
    HdRating *rating = nullptr;
    {
        std::lock_guard<std::mutex> g(m_ratingLock);
        // The plain pointer stays valid after the lock is released because ReloadHuaDan, which
        // replaces the rating, runs on this same thread between records.
        rating = m_rating.get();
    }
    if (!rating)
        return;
    // Skipped numbers, journal entries that gave no record and records without a start time are
    // not stored; they only move m_doneSeq on.
    if (!item.hasRecord || item.record.StartDateTime.isEmpty()) {
        if (!item.dailyOnly)
            m_doneSeq = std::max(m_doneSeq, item.seq);
        return;
    }
    RatedCall snapshot;
    // Rated again only to rebuild what the daily file needs; the call is not stored, shown or
    // given to the hook a second time.
    if (item.dailyOnly) {
        // Stored before the program ended, but not in the daily file yet.
        try {
            rating->Rate(item.record);
        } catch (const std::exception &) {
            return;  // refused when it came first
        }
        if (TvlHdSaveThread *saver = HdSaveThread)
            saver->AddPhoneBillToList(rating->Rated(), item.seq);
        return;
    }
    try {
        rating->Rate(item.record);
        snapshot = rating->Rated();
    } catch (const std::exception &e) {
        // Rating it again would fail again: the record goes to the reject file with the reason.
        const QString reason = ExceptionMessage(e);
        const QString kept = AppendHdReject(item.record, reason)
            ? QStringLiteral("\r\n话单已写入 %1。").arg(HdRejectFilePath())
            : QStringLiteral("\r\n话单无法写入 %1。").arg(HdRejectFilePath());
        PostCommInfo(QStringLiteral("后台处理数据时出错: \r\n") + reason + kept, 0x00FFFF);
        markDone(item.seq);
        return;
    }
    // Fails only when the thread is stopping. m_doneSeq then stays below this record, so the
    // journal is not compacted past it.
    if (!store(rating, item.seq))
        return;
    m_doneSeq = std::max(m_doneSeq, item.seq);
    m_stored.fetch_add(1);
    // Only stored records reach the live screen and the daily file.
    NotifyNewHuaDan(snapshot);
    if (TvlHdSaveThread *saver = HdSaveThread)
        saver->AddPhoneBillToList(snapshot, item.seq);
    afterStore(snapshot);
}

// The hook is copied under the lock and called outside it, so it may run long or set another hook.
// Its exception is only reported: the call is already stored and must not be tried again.
void THdProcessThread::afterStore(const RatedCall &call)
{
    StoredCallHook hook;
    {
        std::lock_guard<std::mutex> g(g_storedHookLock);
        hook = g_storedHook;
    }
    if (!hook)
        return;
    try {
        hook(call);
    } catch (const std::exception &e) {
        PostCommInfo(QStringLiteral("话单已存储，但存储后的处理出错（主叫 %1，起始时间 %2）：\r\n")
                         .arg(call.CallerNum, call.StartDateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                         + ExceptionMessage(e),
                     0x00FFFF);
    }
}

// Runs before the first takeItem, so replayed entries precede records queued meanwhile. With mark
// 100, m_replayUpTo 105 and a daily replay from 98, entries 98 to 100 go to the daily file only
// and 101 to 105 are stored.
void THdProcessThread::replayJournal()
{
    ReceivedJournal &journal = ReceivedJournal::Global();
    if (m_replayUpTo <= 0 || !journal.IsOpen())
        return;
    qint64 mark = 0;
    // Waits for the database instead of assuming a mark of 0, which would store every journalled
    // record again.
    if (!untilStored([&](bool) { mark = ReadStoredMark(db::ConnectionProvider::threadSqlFunc()); }))
        return;
    journal.RaiseSeqFloor(mark);
    m_doneSeq = mark;
    // Records stored whose daily-file record the program did not write before it ended.
    qint64 from = mark + 1;
    if (TvlHdSaveThread *saver = HdSaveThread; saver && saver->SavingOn()) {
        const qint64 daily = DailyReplayFrom(ReadDailyWriteMark(journal.Path()));
        if (daily > 0)
            from = std::min(from, daily);
    }
    std::unique_ptr<ThdgsBase> format;
    std::deque<Item> items;
    qint64 dailyOnly = 0;
    for (const ReceivedJournal::Entry &e : journal.Entries(from - 1, std::max(m_replayUpTo, mark))) {
        Item item;
        item.seq = e.seq;
        item.dailyOnly = e.seq <= mark;
        // An 'R' entry holds an encoded record; other kinds hold the received line, parsed with
        // the current format. That format is loaded at the first such entry, and tried again at
        // the next one if loading failed.
        if (e.kind == 'R') {
            item.hasRecord = ReceivedJournal::DecodeRecord(e.payload, item.record);
        } else {
            if (!format) {
                try {
                    format = LoadCurrentHdgs();
                } catch (const std::exception &) {
                }
            }
            // Latin-1 turns each byte into one character, so column positions in the line stay
            // byte positions.
            item.hasRecord = format && ParseHdLine(format.get(), QString::fromLatin1(e.payload), item.record) == 0;
        }
        if (item.dailyOnly && item.hasRecord)
            ++dailyOnly;
        items.push_back(std::move(item));
    }
    if (items.empty())
        return;
    if (const qint64 toStore = qint64(items.size()) - std::count_if(items.begin(), items.end(),
                                                                    [](const Item &i) { return i.dailyOnly; }))
        PostCommInfo(QStringLiteral("存储上次已接收而未存储的话单 %1 条。").arg(toStore), 0xFFFFFF);
    if (dailyOnly > 0)
        PostCommInfo(QStringLiteral("补写上次已存储而未写入话单文件的话单 %1 条。").arg(dailyOnly), 0xFFFFFF);
    std::lock_guard<std::mutex> g(m_queueLock);
    m_replay = std::move(items);
}

void THdProcessThread::compactJournal()
{
    ReceivedJournal &journal = ReceivedJournal::Global();
    constexpr qint64 kCompactAbove = 256 * 1024;
    // Only once the daily writer has written what it was given (it is written from the journal
    // after a kill).
    const TvlHdSaveThread *saver = HdSaveThread;
    // All journalled entries must be done and the file larger than 262144 bytes, so a small
    // journal is not compacted at every idle moment.
    if (journal.IsOpen() && m_doneSeq >= journal.LastSeq() && journal.SizeBytes() > kCompactAbove
        && (!saver || saver->QueuedCount() == 0))
        journal.Compact(m_doneSeq);
}

void THdProcessThread::Execute()
{
    const int wait = WaitMs();
    replayJournal();
    QElapsedTimer woke;
    // A stop does not end the loop while items are queued: they are still stored, unless the
    // database is failing.
    while (!Terminated() || QueuedCount() > 0) {
        woke.start();
        Item item;
        const bool have = takeItem(item);
        if (have) {
            processOne(item);
            if (Terminated() && m_failing.load())
                break;  // the rest is journalled and stored at the next start
        } else {
            compactJournal();
            WaitForWork();   // the next record, the reload signal or the stop wakes it
        }
        // Items without a record cost no wait of their own. A record's wait counts from the wake that
        // took it, so a slow store (a busy database) does not lower the pace of one record a period.
        const int left = have && item.hasRecord ? std::max<int>(0, wait - int(woke.elapsed())) : 0;
        // With a wait of 500 ms, a record handled in 120 ms leaves 380 and one handled in 700
        // leaves 0. Even at 0 the signal is checked, so a long queue cannot hold off a reload.
        if (waitReload(left))
            ReloadHuaDan();
    }
    SetReturnValue(1);
}

// Does nothing when no thread is found under this class name; the cast relies on that name
// belonging to THdProcessThread alone.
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
    // Options 0 and 1 take precedence: with either set, the running worker swaps its tariff and no
    // thread is restarted, even if option 3 is set too.
    if (vlApp->HasRunOpt(0) || vlApp->HasRunOpt(1)) {
        SignalRatingReload();
    } else if (vlApp->HasRunOpt(3)) {
        StopAllThreads();
        StartAllThreads();
    }
}

} // namespace wdorn
