#pragma once
// Worker threads of the call-record pipeline: the base class TJfThread, the process-wide registry
// (at most one running worker per class), the start and stop operations of single workers and of
// the whole pipeline.
//
// A worker is a QThread without an event loop. Its mailbox stands for the thread message queue:
// Stop() sets the terminate flag and posts the quit; PumpWait() waits on the mailbox. Workers reach
// the main thread only through runOnMain / postToMain (platform/mainthread.h).
//
// Workers built elsewhere (the receivers, the command sender, the forwarder) are started through a
// starter registered per slot with RegisterJfWorkerStarter; StartJfThreads calls them in the
// pipeline's order.
#include <QString>
#include <QThread>

class QWidget;

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace wdorn {

class ThdgsBase;
class THdExtractThread;
class THdProcessThread;
class TRawDataSaveThread;

// The multimedia timer's minimum period in ms (1 here). Tests may override it; 0 stands for a timer
// that reports no minimum, which gives workers a period of 5.
quint32 timerPeriodMin();
void setTimerPeriodMinForTest(quint32 periodMs);

struct TTimeCaps {
    quint32 wPeriodMin = 0;
    quint32 wPeriodMax = 0;
};

// Class tag of a worker: the class name ("THdProcessThread"), which identifies the class in the
// registry, and the debugger name part ("HdProcessThread"; empty: the worker names no thread).
struct JfThreadClass {
    const char *name;
    const char *debugName;
};

class TJfThread : public QThread {
public:
    // Registers the worker, or refuses it when a worker of the same class is registered: then the
    // line "线程类 <name> 的实例已经存在。" goes to the message window, the worker frees itself when
    // its Execute returns and it is stopped at once. The creator starts the thread (start()).
    explicit TJfThread(const JfThreadClass &threadClass);
    ~TJfThread() override;  // unregisters (the thread must have ended)
    TJfThread(const TJfThread &) = delete;
    TJfThread &operator=(const TJfThread &) = delete;

    // Terminate, then post the quit to the mailbox.
    void Stop();
    // New work in the worker's own queue: ends a WaitForWork or WaitForFd (never a PumpWait, so
    // the paced waits between items keep their length). Any thread.
    void Wake();
    bool Terminated() const { return m_terminated.load(); }

    const JfThreadClass &ThreadClass() const { return m_class; }
    QString ClassName() const { return QString::fromLatin1(m_class.name); }
    bool FreeOnTerminate() const { return m_freeOnTerminate.load(); }
    bool IsRegistered() const;
    // Leaves the registry and waits until no other thread uses the worker through it (main
    // thread: with its event loop running). Called before the worker is destroyed.
    void LeaveRegistry();
    int ReturnValue() const { return m_returnValue.load(); }

    // "ZEVORE-<name part>{7247DA87-D2FB-4143-ADB0-421976C1A5C2}"; empty without a name part.
    QString DebugThreadName() const;

    TTimeCaps m_TimeCaps;
    quint32 m_Period = 5;

protected:
    virtual void Execute() = 0;
    void run() final;

    void Terminate() { m_terminated.store(true); }
    // Before start(): the worker deletes itself (on the main thread) after its thread ended; it
    // leaves the registry first.
    void SetFreeOnTerminate(bool on);
    // Waits up to ms for a posted message; a posted quit sets Terminated. True when messages were
    // dispatched. 0 only looks.
    bool PumpWait(int ms);
    // The wait of a worker with nothing to do: until Wake, a posted message (the stop) or ms.
    // True when woken.
    bool WaitForWork(int ms = kIdleWaitMs);
    // Until fd is readable (or hung up), a posted message, Wake or ms; true when fd is readable.
    bool WaitForFd(int fd, int ms = kIdleWaitMs);
    static constexpr int kIdleWaitMs = 60 * 1000;
    void SetReturnValue(int value) { m_returnValue.store(value); }

private:
    void unregister();

    JfThreadClass m_class;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_freeOnTerminate{false};
    std::atomic<int> m_returnValue{0};
    std::atomic<int> m_users{0};
    friend bool WithThreadOfClass(const QString &, const std::function<void(TJfThread *)> &);
    std::mutex m_mailLock;
    std::condition_variable m_mail;
    int m_posted = 0;
    bool m_quitPosted = false;
    bool m_work = false;
    int m_wakeFd = -1;   // eventfd signalled with the mailbox, for the waits on a descriptor
    void signalMail();   // with m_mailLock
};

// Registry queries (any thread). Classes are named by their class name.
bool IsThreadClassRunning(const QString &className);
TJfThread *FindThreadOfClass(const QString &className, int *index = nullptr);
int RegisteredThreadCount();
// Runs fn with the registered worker of the class, which cannot leave the registry (nor be
// destroyed) meanwhile; false when none is registered. fn must not stop workers.
bool WithThreadOfClass(const QString &className, const std::function<void(TJfThread *)> &fn);
QStringList RegisteredThreadClasses();  // registration order
// Stops every registered worker of the class and deletes it (self-freeing ones only get Stop until
// they have gone). On the main thread the wait keeps the event loop running.
void StopThreadsOfClass(const QString &className);

// Pipeline sequences (main thread).
void StartJfThreads();
void StopJfThreads();
void StartAllThreads();  // run option 3: the direct-dial set, else StartJfThreads
void StopAllThreads();
bool IsPipelineBusy();   // a start or stop sequence is running (nested event loop)

// Start operations of single workers: each does nothing when its class is registered.
void StartRawDataSaveThread();
void StartHdSaveThread();
void StartYueTongJiThread();
void StartCmdSendThread();
void StartHdForwardThread();
void StartHdProcessThread();
void StartHdExtractThread();
void StartSerialThread();
void StartLptIoRecv();
void StartTcpServerRecv();
void StartTcpClientRecv();
void StartPbxHdFileThread();
void StopCmdSendThread();
void StopYueTongJiThread();
void StopPbxHdFileThread();

// Makes and starts a worker; its global pointer is set, and accepted(worker) runs before the
// start, unless it was refused as a second instance (a refused one frees itself once its thread
// ended).
template <class T, class Accepted, class... Args>
T *StartWorkerThen(T *&global, Accepted &&accepted, Args &&...args)
{
    auto *t = new T(std::forward<Args>(args)...);
    if (!t->FreeOnTerminate()) {
        global = t;
        accepted(t);
    }
    t->start();
    return t;
}

template <class T, class... Args>
T *StartWorker(T *&global, Args &&...args)
{
    return StartWorkerThen(global, [](T *) {}, std::forward<Args>(args)...);
}

// What a registered starter gets: the running extractor and processor, and the pipeline's
// raw-capture saver for the receivers (each null when not running). A receiver given the saver
// stops before it: the pipeline's stop sequences keep that order.
struct JfStartContext {
    THdExtractThread *extractor = nullptr;
    THdProcessThread *processor = nullptr;
    TRawDataSaveThread *rawSaver = nullptr;
};

// Workers made by other units. The starter creates and starts its worker (and sets its global
// pointer) and may raise to refuse; the start operation has checked its condition and that no
// worker of the class runs.
enum class JfWorkerSlot {
    CmdSend,     // TCmdSendThread
    HdForward,   // THdForwardThread
    Serial,      // TSerialThread (mode 0)
    LptIo,       // TLptIoRecv (mode 1)
    TcpServer,   // TTcpServerRecv (mode 2)
    TcpClient,   // TTcpClientRecv (mode 3)
    PbxHdFile,   // TPbxHdFileThread (mode 4)
    QuonStart,   // run option 3: StartQuonThreads
    QuonStop,    // run option 3: StopQuonThreads
};
using JfWorkerStarter = std::function<void(const JfStartContext &context)>;
void RegisterJfWorkerStarter(JfWorkerSlot slot, JfWorkerStarter starter);  // empty: unregister
// The class name a slot's worker registers under (for the registry checks).
QString JfWorkerClassName(JfWorkerSlot slot);

// Receives exchange commands: the running command sender sets itself, and clears itself first
// thing when it ends.
class TCommandSink {
public:
    virtual ~TCommandSink() = default;
    virtual void AddCommand(const QString &command) = 0;
    // The request command after a received block: queued only when no request waits already.
    virtual void AddRequestCommand(const QString &command) { AddCommand(command); }
};
void SetActiveCommandSink(TCommandSink *sink);
void ClearActiveCommandSink(TCommandSink *sink);   // only when it is the active one
bool QueueExchangeCommand(const QString &command);  // false when no sender is set
bool QueueRequestCommand(const QString &command);   // at most one waiting; false when no sender

// The please-wait window of the stop sequence (the UI installs one; default: nothing shown).
class TLengthyHint {
public:
    virtual ~TLengthyHint() = default;
    virtual void SetHintText(const QString &text) = 0;
};
using LengthyHintFactory = std::function<std::unique_ptr<TLengthyHint>()>;
void SetLengthyHintFactory(LengthyHintFactory factory);

// The acquisition services (app/acquisitionservices.h) of this pipeline; installs them once.
void InstallAcquisitionPipeline();
// The reception and forwarding settings dialog that ShowDataRecvAndForwardOpt opens (the widget
// library installs it; empty: none, the service then reports it unavailable).
void RegisterDataRecvDialog(std::function<bool(QWidget *owner)> show);
// The exchange command settings dialog of a record format (installed with the dialogs above).
void RegisterPbxCmdOptDialog(std::function<bool(QWidget *owner, ThdgsBase *format)> show);

} // namespace wdorn
