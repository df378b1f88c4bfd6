/*
 * Moves exchange commands from the threads that issue them to the reception links. push puts a
 * command into a bounded queue under m_queueLock and wakes the worker; Execute takes one at a time
 * into m_current, has SendCommand offer it to the serial, server and client receivers, and then
 * pauses. A stop does not discard waiting commands: the loop ends once the queue is empty too.
 * RegisterLinkWorkers hands the pipeline the functions that start this worker and the other link
 * workers.
 */
#include "acquisition/cmdsend.h"

#include "acquisition/cmdsendwire.h"
#include "acquisition/commnotify.h"
#include "acquisition/forward.h"
#include "acquisition/serialrecv.h"
#include "acquisition/tcpclientrecv.h"
#include "acquisition/tcpserverrecv.h"
#include "formats/vlhdgsclasses.h"

namespace wdorn {

TCmdSendThread *CmdSendThread = nullptr;

TCmdSendThread::TCmdSendThread(int cmdIntervalForTest)
    : TJfThread(Class), m_intervalForTest(cmdIntervalForTest)
{
}

TCmdSendThread::~TCmdSendThread()
{
    // Withdrawn as the sink before the queue and its lock are destroyed, also for a thread that
    // did not reach the end of Execute.
    ClearActiveCommandSink(this);
    // The global is cleared only while it still points here, so a newer sender stored in it is
    // kept.
    if (CmdSendThread == this)
        CmdSendThread = nullptr;
}

void TCmdSendThread::push(const QString &command, bool request)
{
    bool report = false;
    {
        // The lock covers the queue and both flags and is released before the wake and the status
        // line.
        std::lock_guard<std::mutex> g(m_queueLock);
        // A second request adds nothing while the first still waits, so it is dropped without a
        // message.
        if (request && m_requestWaiting)
            return;
        // With 256 waiting, the first refused command is reported and later ones are refused
        // silently. The flag is reset only when a push leaves fewer than 128 waiting, so a queue
        // hovering around its limit does not repeat the message.
        if (m_queue.size() >= size_t(kMaxQueued)) {
            report = !m_overflowReported;
            m_overflowReported = true;
        } else {
            m_queue.push_back(Queued{command, request});
            // An ordinary command queued behind a waiting request must not clear the flag.
            m_requestWaiting = m_requestWaiting || request;
            if (m_queue.size() < size_t(kMaxQueued / 2))
                m_overflowReported = false;
        }
    }
    Wake();
    if (report)
        PostCommInfo(QStringLiteral("等待发送的交换机指令已达 %1 条，新的指令 %2 未排队（队列恢复前不再提示）。")
                         .arg(kMaxQueued)
                         .arg(command),
                     0x00FFFF);
}

void TCmdSendThread::AddCommand(const QString &command)
{
    push(command, false);
}

void TCmdSendThread::AddRequestCommand(const QString &command)
{
    push(command, true);
}

int TCmdSendThread::QueuedCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_queue.size());
}

// Period 5 with interval 200 gives 200; with interval -5 the interval counts as 0 and the result
// is 50.
int TCmdSendThread::WaitFor(quint32 period, int cmdInterval)
{
    // A negative or huge stored interval would stall the sender for weeks: keep it within a minute.
    const int interval = qBound(0, cmdInterval, 60000);
    return qMax(int(10 * period), interval);
}

bool TCmdSendThread::takeCommand()
{
    std::lock_guard<std::mutex> g(m_queueLock);
    if (m_queue.empty()) {
        m_current.clear();
        return false;
    }
    m_current = m_queue.front().text;
    // Cleared when the request is taken, not when it has been sent, so a request made during the
    // sending is queued again.
    if (m_queue.front().request)
        m_requestWaiting = false;
    m_queue.pop_front();
    return true;
}

void TCmdSendThread::Execute()
{
    SetReturnValue(0);
    int interval = m_intervalForTest;
    if (interval < 0) {
        // If the format cannot be loaded the interval stays 0: the thread still runs, spaced by
        // ten times its period.
        interval = 0;
        try {
            if (auto format = LoadCurrentHdgs())
                interval = format->CmdOpt.cmdInterval;
        } catch (const std::exception &e) {
            PostCommInfo(ExceptionMessage(e), 0x00FFFF);
        }
    }
    m_waitMs = WaitFor(m_Period, interval);
    SetActiveCommandSink(this);
    while (!Terminated() || QueuedCount() > 0) {
        if (!takeCommand()) {
            WaitForWork();   // the next command or the stop wakes it
            continue;
        }
        // An empty command is not sent but is still followed by the pause.
        if (!m_current.isEmpty()) {
            // A failure is reported for this command alone, and the loop goes on with the next.
            try {
                SendCommand();
            } catch (const std::exception &e) {
                PostCommInfo(QStringLiteral("发送指令:") + m_current + QStringLiteral(" 时出错，\r\n") + ExceptionMessage(e),
                             0xF0FBFF);
            }
        }
        PumpWait(m_waitMs);
    }
    ClearActiveCommandSink(this);
    SetReturnValue(1);
}

// The links are not alternatives: the same command goes out on each one that is open, and a link
// that is absent or closed is passed over.
void TCmdSendThread::SendCommand()
{
    // Each receiver is held in the registry while the command goes out, so it cannot be destroyed
    // meanwhile.
    WithThreadOfClass(QString::fromLatin1(TSerialThread::Class.name), [this](TJfThread *t) {
        if (auto *serial = dynamic_cast<TSerialThread *>(t); serial && serial->IsPortOpen())
            serial->SendCommand(m_current);
    });
    WithThreadOfClass(QString::fromLatin1(TTcpServerRecv::Class.name), [this](TJfThread *t) {
        if (auto *server = dynamic_cast<TTcpServerRecv *>(t); server && server->IsSocketActive())
            server->SendCommand(m_current);
    });
    WithThreadOfClass(QString::fromLatin1(TTcpClientRecv::Class.name), [this](TJfThread *t) {
        if (auto *client = dynamic_cast<TTcpClientRecv *>(t); client && client->IsSocketActive())
            client->SendCommand(m_current);
    });
}

void RegisterLinkWorkers()
{
    RegisterJfWorkerStarter(JfWorkerSlot::CmdSend, [](const JfStartContext &) {
        // Commands queued right after the start (the receiver's start command) are taken at once.
        StartWorkerThen(CmdSendThread, [](TCmdSendThread *t) { SetActiveCommandSink(t); });
    });
    RegisterJfWorkerStarter(JfWorkerSlot::HdForward,
                            [](const JfStartContext &) { StartWorker(HdForwardThread); });
    RegisterJfWorkerStarter(JfWorkerSlot::Serial,
                            [](const JfStartContext &c) { StartWorker(SerialThread, c.extractor, c.rawSaver); });
    RegisterJfWorkerStarter(JfWorkerSlot::TcpServer,
                            [](const JfStartContext &c) { StartWorker(TcpServerRecv, c.extractor, c.rawSaver); });
    RegisterJfWorkerStarter(JfWorkerSlot::TcpClient,
                            [](const JfStartContext &c) { StartWorker(TcpClientRecv, c.extractor, c.rawSaver); });
}

} // namespace wdorn
