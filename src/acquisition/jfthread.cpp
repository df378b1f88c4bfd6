/*
 * Owns the list of live worker threads, at most one per class name, and starts and stops the whole
 * acquisition chain around it. A worker enters the list in its constructor, runs Execute inside
 * run, and sleeps in waits that share one mailbox: flags under m_mailLock, a condition variable
 * and an optional eventfd. The start sequence creates consumers before the producers that need
 * them; the stop sequence takes the list from the back, so the newest worker goes first. Workers
 * made in other units are reached through starters registered by slot, and the rest of the program
 * through the services object installed at the end.
 */
#include "acquisition/jfthread.h"

#include "acquisition/activereceiver.h"
#include "acquisition/commnotify.h"
#include "acquisition/filereadthread.h"
#include "acquisition/filetestthread.h"
#include "acquisition/hdextract.h"
#include "acquisition/hdprocess.h"
#include "acquisition/lptport.h"
#include "acquisition/phonebill.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/receivedjournal.h"
#include "acquisition/recvsettings.h"
#include "acquisition/yuetongji.h"
#include "app/acquisitionservices.h"
#include "app/vlappbase.h"
#include "app/vlprocessfunc.h"
#include "billing/huadan.h"
#include "billing/vljfclasses.h"
#include "platform/mainthread.h"
#include "platform/vlexception.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace wdorn {

namespace {

std::atomic<quint32> g_timerPeriodMin{1};

// Lock, list and starter table are function-local statics, built at first use, so a registration
// made while another unit's globals are being initialised still finds them constructed.
std::mutex &registryLock()
{
    static std::mutex m;
    return m;
}
std::vector<TJfThread *> &registry()
{
    static std::vector<TJfThread *> r;
    return r;
}

std::mutex &startersLock()
{
    static std::mutex m;
    return m;
}
std::map<JfWorkerSlot, JfWorkerStarter> &starters()
{
    static std::map<JfWorkerSlot, JfWorkerStarter> s;
    return s;
}

ActiveReceiver<TCommandSink> g_commandSink;
std::mutex g_hintLock;
LengthyHintFactory g_hintFactory;

// Main thread only: a start or stop sequence runs (its waits run nested event loops, in which a
// timer or menu command could ask again).
bool g_starting = false;
bool g_stopping = false;

// Clears the flag on every way out, early returns and exceptions included; a flag left set would
// make IsPipelineBusy refuse all later starts.
struct FlagGuard {
    explicit FlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    bool &m_flag;
};

const QString kThreadGuid = QStringLiteral("{7247DA87-D2FB-4143-ADB0-421976C1A5C2}");

// Waits for the thread to end: on the main thread with the event loop running (synchronised calls
// of the dying worker are served), elsewhere a plain wait.
void waitForThread(QThread *t)
{
    if (isMainThread())
        WaitWithMessages(t, kWaitInfinite);
    else
        t->wait();
}

// Lets the main thread's events run for a few ms (a self-freeing worker is deleted through them).
void pumpBriefly(int ms)
{
    // The nested loop is needed only on the main thread, whose own loop is blocked by the caller.
    // Other threads, and a main thread without an application object, can simply sleep.
    if (isMainThread() && QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QThread::msleep(ms);
    }
}

// Returns a copy, so the starter runs after startersLock is released and may itself register
// starters.
JfWorkerStarter starterOf(JfWorkerSlot slot)
{
    std::lock_guard<std::mutex> g(startersLock());
    auto it = starters().find(slot);
    return it == starters().end() ? JfWorkerStarter() : it->second;
}

void runStarter(JfWorkerSlot slot)
{
    if (IsThreadClassRunning(JfWorkerClassName(slot)))
        return;
    // A slot nobody registered is skipped silently; a caller that wants a refusal instead has to
    // test starterOf itself, as StartLptIoRecv does.
    JfWorkerStarter s = starterOf(slot);
    if (!s)
        return;
    JfStartContext c;
    c.extractor = HdExtractThread;
    c.processor = HdProcessThread;
    // The saver has no global pointer, so it is looked up by class name, which is what justifies
    // the static_cast. The receiver gets null when the saver is not running.
    c.rawSaver =
        static_cast<TRawDataSaveThread *>(FindThreadOfClass(QString::fromLatin1(TRawDataSaveThread::Class.name)));
    s(c);
}

// The workers that read from the exchange and hold the raw-capture saver.
constexpr JfWorkerSlot kReceiverSlots[] = {JfWorkerSlot::Serial, JfWorkerSlot::LptIo, JfWorkerSlot::TcpServer,
                                           JfWorkerSlot::TcpClient};

// Stops a registered worker and deletes it; a self-freeing one only gets Stop and goes by itself.
// The stop order: every receiver stops before the raw-capture saver it holds. Asked to stop the
// saver while receivers still hold it, this says so and stops them first.
void stopWorker(TJfThread *t)
{
    if (auto *saver = dynamic_cast<TRawDataSaveThread *>(t); saver && saver->HolderCount() > 0) {
        qWarning("raw capture saver asked to stop while %d receivers hold it: they stop first",
                 saver->HolderCount());
        // This comes back into stopWorker once per receiver. The recursion ends there, because a
        // receiver is not a TRawDataSaveThread and skips this branch.
        for (JfWorkerSlot slot : kReceiverSlots)
            StopThreadsOfClass(JfWorkerClassName(slot));
    }
    t->Stop();
    if (t->FreeOnTerminate()) {
        // The worker may be deleted while events run here, so t must not be touched afterwards.
        // Callers loop and look in the registry again instead of relying on it being gone.
        pumpBriefly(5);
        return;
    }
    // The order matters: the thread must have ended before its object is deleted, and
    // LeaveRegistry must come in between so that no WithThreadOfClass call still holds the
    // pointer.
    waitForThread(t);
    t->LeaveRegistry();
    delete t;
}

} // namespace

quint32 timerPeriodMin()
{
    return g_timerPeriodMin.load();
}

void setTimerPeriodMinForTest(quint32 periodMs)
{
    g_timerPeriodMin.store(periodMs);
}

// ---------------------------------------------------------------------------------------------
// TJfThread

TJfThread::TJfThread(const JfThreadClass &threadClass) : m_class(threadClass)
{
    // The check and the insertion share one lock, so two threads creating the same class cannot
    // both get in. Names are compared by text, not by address. The message for a refused instance
    // is posted after the lock is released.
    bool refused = false;
    {
        std::lock_guard<std::mutex> g(registryLock());
        auto &r = registry();
        const bool present = std::any_of(r.begin(), r.end(), [&](TJfThread *t) {
            return t && qstrcmp(t->m_class.name, m_class.name) == 0;
        });
        if (present) {
            refused = true;
        } else {
            m_TimeCaps.wPeriodMin = timerPeriodMin();
            m_TimeCaps.wPeriodMax = 1000000;
            // The period follows the minimum timer period and falls back to 5 when that is 0: a
            // minimum of 1 gives 1, a minimum of 10 gives 10.
            m_Period = m_TimeCaps.wPeriodMin ? m_TimeCaps.wPeriodMin : 5;
            if (std::find(r.begin(), r.end(), this) == r.end())
                r.push_back(this);
        }
    }
    const QString dbg = DebugThreadName();
    setObjectName(dbg.isEmpty() ? ClassName() : dbg);
    if (refused) {
        PostCommInfo(QStringLiteral("线程类 ") + ClassName() + QStringLiteral(" 的实例已经存在。"), 0xFFFFFF);
        // A refused instance never enters the registry, so no stop sequence will find it. It is
        // marked to delete itself when its thread finishes, and Stop is already posted, so its
        // first wait returns at once.
        SetFreeOnTerminate(true);
        Stop();
    }
}

TJfThread::~TJfThread()
{
    unregister();
    // A worker deleted before its thread ended would leave the thread running on a dead object.
    if (isRunning()) {
        Stop();
        wait();
    }
    // Closed only after the thread has ended, since WaitForFd polls this descriptor from the
    // worker.
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TJfThread::unregister()
{
    std::lock_guard<std::mutex> g(registryLock());
    auto &r = registry();
    // Does nothing when the worker is not listed, so run, LeaveRegistry and the destructor may
    // each call it for the same object.
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

// Leaves the list first, so that no new WithThreadOfClass call can find the worker, then waits for
// the calls already inside. Must not be called from such a callback on the same worker: its own
// use count would never drop to zero. On the main thread events keep running meanwhile, which lets
// a callback waiting for the main thread finish.
void TJfThread::LeaveRegistry()
{
    unregister();
    while (m_users.load() > 0)
        pumpBriefly(1);
}

bool TJfThread::IsRegistered() const
{
    std::lock_guard<std::mutex> g(registryLock());
    auto &r = registry();
    return std::find(r.begin(), r.end(), this) != r.end();
}

QString TJfThread::DebugThreadName() const
{
    if (!m_class.debugName || !*m_class.debugName)
        return {};
    return QStringLiteral("ZEVORE-") + QString::fromLatin1(m_class.debugName) + kThreadGuid;
}

// Only asks: it returns without waiting for the thread. m_terminated is set at once for loops that
// test it, and the post ends a wait already in progress. run does not look at the flag, so a
// worker stopped before its start still enters Execute.
void TJfThread::Stop()
{
    m_terminated.store(true);
    {
        std::lock_guard<std::mutex> g(m_mailLock);
        m_quitPosted = true;
        ++m_posted;
        signalMail();
    }
    m_mail.notify_all();
}

// Wakes are merged, not counted: three calls before the worker looks give one wake, so the worker
// has to empty its queue each time. The flag is set under m_mailLock, so a worker about to sleep
// cannot miss it.
void TJfThread::Wake()
{
    {
        std::lock_guard<std::mutex> g(m_mailLock);
        if (m_work)
            return;
        m_work = true;
        signalMail();
    }
    m_mail.notify_all();
}

// Callers hold m_mailLock, which also guards the creation of m_wakeFd. Without a descriptor there
// is nothing to do: the condition variable alone does the waking.
void TJfThread::signalMail()
{
    if (m_wakeFd < 0)
        return;
    const quint64 one = 1;
    // EAGAIN means the eventfd counter is full, so the descriptor is readable already and the wake
    // is not lost.
    if (::write(m_wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        qWarning("worker: wake failed: %s", std::strerror(errno));
}

// Returns true for a Wake or a post and consumes both, so the caller must then take all waiting
// work and check for termination. With ms of 0 it only looks. m_quitPosted stays set, so any later
// post marks the thread terminated again.
bool TJfThread::WaitForWork(int ms)
{
    std::unique_lock<std::mutex> l(m_mailLock);
    if (m_posted == 0 && !m_work && ms > 0)
        m_mail.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_posted > 0 || m_work; });
    const bool woken = m_work || m_posted > 0;
    m_work = false;
    if (m_posted > 0) {
        m_posted = 0;
        if (m_quitPosted)
            m_terminated.store(true);
    }
    return woken;
}

// Waits for fd and the mailbox together. True means only that fd has input, hang-up or an error; a
// wake, a stop and a timeout all give false. Since the wake is consumed here, the caller should
// check its queue and the stop flag after false as well.
bool TJfThread::WaitForFd(int fd, int ms)
{
    {
        std::lock_guard<std::mutex> g(m_mailLock);
        // Created at the first wait, so workers that never wait on a descriptor do not use one up.
        if (m_wakeFd < 0)
            m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    bool ready = false;
    // Catches wakes sent before the eventfd existed, which wrote nothing to it. A wake arriving
    // after this check makes the eventfd readable, so poll returns immediately.
    if (!WaitForWork(0)) {
        // If the eventfd could not be created only fd is polled, and a wake is then noticed when
        // ms has run out.
        const int n = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, ms);
        ready = n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        WaitForWork(0);
    }
    // Empties the counter, or every later poll would return at once. EAGAIN is the usual case of
    // no wake. A wake that slips in just before this read still has its mailbox flag set, and the
    // next call finds it there.
    quint64 count = 0;
    if (m_wakeFd >= 0 && ::read(m_wakeFd, &count, sizeof count) < 0 && errno != EAGAIN)
        qWarning("worker: wake read failed: %s", std::strerror(errno));
    return ready;
}

// The exchange makes the connection once, however often this is called. Passing false does not
// undo it. The deletion is a deferred one, so it needs events to run in the thread the object
// belongs to.
void TJfThread::SetFreeOnTerminate(bool on)
{
    if (on && !m_freeOnTerminate.exchange(true))
        connect(this, &QThread::finished, this, &QObject::deleteLater);
}

// Reacts to posts only: a Wake does not end this wait, and its flag stays set for the next
// WaitForWork. Returns false on a timeout.
bool TJfThread::PumpWait(int ms)
{
    std::unique_lock<std::mutex> l(m_mailLock);
    if (m_posted == 0 && ms > 0)
        m_mail.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_posted > 0; });
    if (m_posted == 0)
        return false;
    m_posted = 0;
    if (m_quitPosted)
        m_terminated.store(true);
    return true;
}

void TJfThread::run()
{
    // The kernel name applies to the calling thread, so it has to be set here and not in the
    // constructor, which runs in the creating thread.
    if (m_class.debugName && *m_class.debugName) {
        // The kernel keeps 15 bytes of a thread name.
        const QByteArray kernelName = QByteArray(m_class.debugName).left(15);
        prctl(PR_SET_NAME, kernelName.constData(), 0, 0, 0);
    }
    // An exception leaving run would end the whole program, so a failing worker is reported in the
    // message window and just finishes.
    try {
        Execute();
    } catch (const std::exception &e) {
        PostCommInfo(ClassName() + QStringLiteral(": ") + QString::fromUtf8(e.what()), 0x00FFFF);
    } catch (...) {
        PostCommInfo(ClassName() + QStringLiteral(": unknown error"), 0x00FFFF);
    }
    // A self-freeing worker leaves the list before its deferred deletion, which frees its class
    // name for a successor at once. Other workers stay listed after Execute returns, until they
    // are stopped and deleted.
    if (m_freeOnTerminate.load())
        unregister();
}

// ---------------------------------------------------------------------------------------------
// Registry

bool IsThreadClassRunning(const QString &className)
{
    // Running here means registered: a worker whose Execute has returned still counts until it
    // leaves the list, and one not yet started counts too.
    return FindThreadOfClass(className) != nullptr;
}

// An empty name finds nothing, which covers slots without a class name. index receives the
// position in registration order, or -1 when there is no match.
TJfThread *FindThreadOfClass(const QString &className, int *index)
{
    if (index)
        *index = -1;
    if (className.isEmpty())
        return nullptr;
    const QByteArray name = className.toLatin1();
    std::lock_guard<std::mutex> g(registryLock());
    auto &r = registry();
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] && name == r[i]->ThreadClass().name) {
            if (index)
                *index = int(i);
            return r[i];
        }
    }
    return nullptr;
}

bool WithThreadOfClass(const QString &className, const std::function<void(TJfThread *)> &fn)
{
    TJfThread *t = nullptr;
    {
        const QByteArray name = className.toLatin1();
        std::lock_guard<std::mutex> g(registryLock());
        for (TJfThread *r : registry()) {
            if (r && name == r->ThreadClass().name) {
                t = r;
                // Counted while the registry lock is held, so a LeaveRegistry that removes the
                // worker afterwards is sure to see this use and wait for it.
                t->m_users.fetch_add(1);
                break;
            }
        }
    }
    if (!t)
        return false;
    // Gives the use back even when fn throws; otherwise LeaveRegistry would wait forever. fn runs
    // without the registry lock, which is not recursive, so it may call the lookup functions.
    struct Release {
        TJfThread *t;
        ~Release() { t->m_users.fetch_sub(1); }
    } release{t};
    fn(t);
    return true;
}

int RegisteredThreadCount()
{
    std::lock_guard<std::mutex> g(registryLock());
    return int(registry().size());
}

QStringList RegisteredThreadClasses()
{
    std::lock_guard<std::mutex> g(registryLock());
    QStringList out;
    for (TJfThread *t : registry())
        out << (t ? t->ClassName() : QString());
    return out;
}

// Searches afresh each round, because a self-freeing worker stays listed until its run ends. Such
// a worker is asked again about every 5 ms until it has gone.
void StopThreadsOfClass(const QString &className)
{
    for (;;) {
        TJfThread *t = FindThreadOfClass(className);
        if (!t)
            return;
        stopWorker(t);
    }
}

// ---------------------------------------------------------------------------------------------
// Factories of workers made elsewhere

void RegisterJfWorkerStarter(JfWorkerSlot slot, JfWorkerStarter starter)
{
    // A second registration for a slot replaces the first, and an empty starter removes the entry.
    std::lock_guard<std::mutex> g(startersLock());
    if (starter)
        starters()[slot] = std::move(starter);
    else
        starters().erase(slot);
}

QString JfWorkerClassName(JfWorkerSlot slot)
{
    switch (slot) {
    case JfWorkerSlot::CmdSend: return QStringLiteral("TCmdSendThread");
    case JfWorkerSlot::HdForward: return QStringLiteral("THdForwardThread");
    case JfWorkerSlot::Serial: return QStringLiteral("TSerialThread");
    case JfWorkerSlot::LptIo: return QStringLiteral("TLptIoRecv");
    case JfWorkerSlot::TcpServer: return QStringLiteral("TTcpServerRecv");
    case JfWorkerSlot::TcpClient: return QStringLiteral("TTcpClientRecv");
    case JfWorkerSlot::PbxHdFile: return QStringLiteral("TPbxHdFileThread");
    // Both slots name the same class: one starter brings that worker up, the other takes it down.
    case JfWorkerSlot::QuonStart:
    case JfWorkerSlot::QuonStop: return QStringLiteral("TQUONThread");
    }
    return {};
}

void SetActiveCommandSink(TCommandSink *sink)
{
    g_commandSink.set(sink);
}

void ClearActiveCommandSink(TCommandSink *sink)
{
    g_commandSink.clear(sink);
}

bool QueueExchangeCommand(const QString &command)
{
    return g_commandSink.use([&command](TCommandSink &s) { s.AddCommand(command); });
}

bool QueueRequestCommand(const QString &command)
{
    return g_commandSink.use([&command](TCommandSink &s) { s.AddRequestCommand(command); });
}

void SetLengthyHintFactory(LengthyHintFactory factory)
{
    std::lock_guard<std::mutex> g(g_hintLock);
    g_hintFactory = std::move(factory);
}

// ---------------------------------------------------------------------------------------------
// Start operations

namespace {

bool isRunning(const char *className)
{
    return IsThreadClassRunning(QString::fromLatin1(className));
}

// A worker of this unit: nothing when one of its class runs.
template <class T>
void startOwnWorker(T *&global)
{
    if (!isRunning(T::Class.name))
        StartWorker(global);
}

// A worker made by another unit: nothing when one of its class runs; refused with text when the
// worker it needs (required) does not run.
void startSlotWorker(JfWorkerSlot slot, const char *required, const char *text)
{
    // Tested before the requirement, so asking again for a worker that already runs is quiet even
    // if the worker it needs has gone.
    if (IsThreadClassRunning(JfWorkerClassName(slot)))
        return;
    if (required && !isRunning(required))
        throw Exception(QString::fromUtf8(text));
    runStarter(slot);
}

} // namespace

void StartRawDataSaveThread()
{
    // The registry owns the saver like every worker; the receivers get it from the start context.
    if (!isRunning(TRawDataSaveThread::Class.name))
        (new TRawDataSaveThread)->start();
}

void StartHdSaveThread()
{
    // With saving switched off no worker is created, and this is not an error.
    if (isRunning(TvlHdSaveThread::Class.name) || !TvlHdSaveOpt().m_BSaveHd)
        return;
    startOwnWorker(HdSaveThread);
}

void StartYueTongJiThread()
{
    startOwnWorker(YueTongJiThread);
}

void StartCmdSendThread()
{
    startSlotWorker(JfWorkerSlot::CmdSend, nullptr, nullptr);
}

void StartHdForwardThread()
{
    if (IsThreadClassRunning(JfWorkerClassName(JfWorkerSlot::HdForward)))
        return;
    // Either switch is enough: with the first off and BForwardByTcp on, the forwarder is still
    // started.
    if (!ReadBForwardComm() && !TTcpClientFwdOpt().BForwardByTcp)
        return;
    startSlotWorker(JfWorkerSlot::HdForward, nullptr, nullptr);
}

void StartHdProcessThread()
{
    startOwnWorker(HdProcessThread);
}

void StartHdExtractThread()
{
    if (isRunning(THdExtractThread::Class.name))
        return;
    // The processor must be there first. The exception ends StartJfThreads before it reaches the
    // receivers, so none of them starts without an extractor.
    if (!isRunning(THdProcessThread::Class.name))
        throw Exception(QStringLiteral("HdProcessThread does not exist."));
    startOwnWorker(HdExtractThread);
}

void StartSerialThread()
{
    startSlotWorker(JfWorkerSlot::Serial, THdExtractThread::Class.name, "HdExtractThread does not exists.");
}

void StartLptIoRecv()
{
    // The parallel-port unit's starter refuses when no usable port exists.
    if (IsThreadClassRunning(JfWorkerClassName(JfWorkerSlot::LptIo)))
        return;
    // Checked here because runStarter would ignore a missing starter without a word, and the user
    // who chose this reception mode should get the refusal text.
    if (!starterOf(JfWorkerSlot::LptIo))
        throw Exception(kLptRefusedText);
    startSlotWorker(JfWorkerSlot::LptIo, THdExtractThread::Class.name, "HdExtractThread does not exists.");
}

void StartTcpServerRecv()
{
    startSlotWorker(JfWorkerSlot::TcpServer, THdExtractThread::Class.name, "hdExtractThread is not exists.");
}

void StartTcpClientRecv()
{
    startSlotWorker(JfWorkerSlot::TcpClient, THdExtractThread::Class.name, "HdExtractThread is not exists.");
}

void StartPbxHdFileThread()
{
    // Unlike the other reception modes this one requires the processor, not the extractor.
    startSlotWorker(JfWorkerSlot::PbxHdFile, THdProcessThread::Class.name, "HdProcessThread does not exist.");
}

void StopCmdSendThread()
{
    StopThreadsOfClass(JfWorkerClassName(JfWorkerSlot::CmdSend));
}

void StopYueTongJiThread()
{
    StopThreadsOfClass(QString::fromLatin1(TYueTongJiThread::Class.name));
}

void StopPbxHdFileThread()
{
    StopThreadsOfClass(JfWorkerClassName(JfWorkerSlot::PbxHdFile));
}

// ---------------------------------------------------------------------------------------------
// Pipeline sequences

bool IsPipelineBusy()
{
    return g_starting || g_stopping;
}

void StartJfThreads()
{
    // The waits below run events, so a timer or menu command can arrive here again in the middle
    // of a sequence; it is dropped, not queued.
    if (IsPipelineBusy())
        return;
    FlagGuard busy(g_starting);
    try {
        // Clears out leftovers first, or their class names would block the new workers. The stop
        // works although g_starting is set, because StopJfThreads tests only g_stopping.
        if (RegisteredThreadCount() > 0)
            StopAllThreads();
        // Received records are journalled before anything acknowledges them; the journal of the
        // current account set (the daily writer keeps its place beside it).
        QString journalError;
        // A journal that cannot be opened is reported, and the workers are started all the same.
        if (!ReceivedJournal::Global().Open(ReceivedJournal::DefaultPath(), &journalError))
            PostCommInfo(QStringLiteral("打开话单接收日志时出错: ") + journalError, 0x00FFFF);
        // The order carries the dependencies: the raw saver before the receivers that get it in
        // their start context, the processor before the extractor, the extractor before the
        // receivers. The source of data comes last, so nothing arrives before there is a worker to
        // take it.
        StartRawDataSaveThread();
        StartHdSaveThread();
        StartYueTongJiThread();
        StartCmdSendThread();
        StartHdForwardThread();
        StartHdProcessThread();
        StartHdExtractThread();
        TvlDataRecvStyle style;
        style.LoadFromRegistry();
        switch (style.m_RecvStyleId) {
        case 0: StartSerialThread(); break;
        case 1: StartLptIoRecv(); break;
        case 2: StartTcpServerRecv(); break;
        case 3: StartTcpClientRecv(); break;
        case 4: StartPbxHdFileThread(); break;
        default: break;
        }
    } catch (const std::exception &e) {
        // Workers started before the failure keep running. If the receiver is refused, for
        // example, the savers, processor and extractor stay up.
        PostCommInfo(QStringLiteral("启动计费相关线程时: \n") + ExceptionMessage(e), 0x00FFFF);
    }
}

void StopJfThreads()
{
    if (g_stopping)
        return;
    FlagGuard busy(g_stopping);
    std::unique_ptr<TLengthyHint> hint;
    try {
        // Takes one worker per round from the back, so receivers stop before the extractor and
        // processor behind them. The list is read anew each time because one stop can remove
        // several workers. The lock is released before stopWorker, which needs it itself.
        for (;;) {
            TJfThread *t = nullptr;
            {
                std::lock_guard<std::mutex> g(registryLock());
                auto &r = registry();
                if (r.empty())
                    break;
                t = r.back();
                if (!t) {
                    r.pop_back();
                    continue;
                }
            }
            // Made only once there is a worker to stop, so an empty registry shows no hint. The
            // factory is copied and then called outside g_hintLock.
            if (!hint) {
                LengthyHintFactory f;
                {
                    std::lock_guard<std::mutex> g(g_hintLock);
                    f = g_hintFactory;
                }
                if (f)
                    hint = f();
            }
            // mid(1) drops the first letter of the class name: THdProcessThread is shown as
            // HdProcessThread.
            if (hint)
                hint->SetHintText(QStringLiteral("正在关闭线程 %1 ，请稍后...").arg(t->ClassName().mid(1)));
            stopWorker(t);
        }
        std::lock_guard<std::mutex> g(registryLock());
        registry().clear();
    } catch (const std::exception &e) {
        PostCommInfo(QStringLiteral("停止计费线程时: ") + ExceptionMessage(e), 0x00FFFF);
    }
}

void StartAllThreads()
{
    // With run option 3 the ordinary chain is not started at all; a single registered starter does
    // the work and gets an empty context.
    if (vlApp && vlApp->HasRunOpt(3)) {
        if (IsPipelineBusy())
            return;
        FlagGuard busy(g_starting);
        try {
            if (JfWorkerStarter s = starterOf(JfWorkerSlot::QuonStart))
                s(JfStartContext{});
        } catch (const std::exception &e) {
            PostCommInfo(QStringLiteral("启动计费相关线程时: \n") + ExceptionMessage(e), 0x00FFFF);
        }
        return;
    }
    StartJfThreads();
}

void StopAllThreads()
{
    if (vlApp && vlApp->HasRunOpt(3)) {
        if (JfWorkerStarter s = starterOf(JfWorkerSlot::QuonStop))
            s(JfStartContext{});
        return;
    }
    StopJfThreads();
}

// ---------------------------------------------------------------------------------------------
// Acquisition services

namespace {

std::function<bool(QWidget *)> g_dataRecvDialog;   // main thread
std::function<bool(QWidget *, ThdgsBase *)> g_cmdOptDialog;

class PipelineServices : public AcquisitionServices {
public:
    void StartAllThreads() override { wdorn::StartAllThreads(); }
    void StopAllThreads() override { wdorn::StopAllThreads(); }
    bool IsThreadClassRunning(const QString &threadClass) const override
    {
        return wdorn::IsThreadClassRunning(threadClass);
    }
    void SetFormatWindow(QObject *window) override { wdorn::SetFormatWindow(window); }
    void SetCommInfoWindow(QObject *window) override { wdorn::SetCommInfoWindow(window); }
    void PostCommInfo(const QString &text, quint32 colour) override { wdorn::PostCommInfo(text, colour); }
    void ReloadBillingData() override { wdorn::ReloadBillingData(); }
    void SignalRatingReload() override { wdorn::SignalRatingReload(); }
    qint64 ReceivedJournalEnd() const override
    {
        // The open journal can answer only if it belongs to the current default path. If it is
        // closed or still on another path, a temporary journal reads the end number from disk; 0
        // is returned when that cannot be opened.
        ReceivedJournal &running = ReceivedJournal::Global();
        const QString path = ReceivedJournal::DefaultPath();
        if (running.IsOpen() && running.Path() == path)
            return running.LastSeq();
        ReceivedJournal journal;
        return journal.Open(path) ? journal.LastSeq() : 0;
    }
    // False means the job was not passed on and still belongs to the caller; after true the caller
    // must leave it alone.
    bool AddYueTongJiJob(TYTJData *job) override
    {
        if (!job)
            return false;
        auto *t = static_cast<TYueTongJiThread *>(
            FindThreadOfClass(QString::fromLatin1(TYueTongJiThread::Class.name)));
        if (!t)
            return false;
        t->AddJob(job);
        return true;
    }
    bool IsYueTongJiThreadRunning() const override
    {
        return wdorn::IsThreadClassRunning(QString::fromLatin1(TYueTongJiThread::Class.name));
    }
    bool AddCommand(const QString &command) override { return QueueExchangeCommand(command); }
    bool IsCommandSenderRunning() const override
    {
        return wdorn::IsThreadClassRunning(JfWorkerClassName(JfWorkerSlot::CmdSend));
    }
    // Reads the saved setting, which can differ from the receiver running now if it was changed
    // since the last start.
    int ReceptionMode(QString *description) const override
    {
        TvlDataRecvStyle style;
        style.LoadFromRegistry();
        if (description)
            *description = style.m_StyleDesc;
        return style.m_RecvStyleId;
    }
    bool StartFileTest(const QString &fileName, bool store) override
    {
        // One file test at a time, whichever kind: the storing and the non-storing run exclude
        // each other.
        if (IsFileTestRunning())
            return false;
        return store ? StartFileReadThread(fileName) : StartFileTestThread(fileName);
    }
    bool IsFileTestRunning() const override
    {
        return wdorn::IsThreadClassRunning(QString::fromLatin1(TFileReadThread::Class.name)) ||
               wdorn::IsThreadClassRunning(QString::fromLatin1(TFileTestThread::Class.name));
    }
    // Only asks the workers to stop and returns, so IsFileTestRunning can stay true for a while.
    void StopFileTest() override
    {
        for (const char *name : {TFileReadThread::Class.name, TFileTestThread::Class.name})
            if (TJfThread *t = FindThreadOfClass(QString::fromLatin1(name)))
                t->Stop();
    }
    bool ShowPbxCmdOpt(QWidget *owner, ThdgsBase *format) override
    {
        // Without a registered dialog the answer is false; calling an empty std::function would
        // throw.
        return g_cmdOptDialog ? g_cmdOptDialog(owner, format) : false;
    }
    bool ShowDataRecvAndForwardOpt(QWidget *owner) override
    {
        return g_dataRecvDialog ? g_dataRecvDialog(owner) : false;
    }
};

} // namespace

void RegisterDataRecvDialog(std::function<bool(QWidget *owner)> show)
{
    g_dataRecvDialog = std::move(show);
}

void RegisterPbxCmdOptDialog(std::function<bool(QWidget *owner, ThdgsBase *format)> show)
{
    g_cmdOptDialog = std::move(show);
}

void InstallAcquisitionPipeline()
{
    // Static because its address is handed out and must stay valid after this function returns.
    static PipelineServices services;
    installAcquisitionServices(&services);
    // Monthly jobs queued by the store step go to the running runner.
    SetMonthlyJobSink([](const TPhoneUser &user, int year, int month) {
        auto *t = static_cast<TYueTongJiThread *>(
            FindThreadOfClass(QString::fromLatin1(TYueTongJiThread::Class.name)));
        if (!t)
            return false;
        // The job is created only once a runner has been found, so the false path leaves nothing
        // to free.
        t->AddJob(new TYTJData(user, year, month));
        return true;
    });
}

} // namespace wdorn
