#pragma once
// Line forwarder: every received record line goes on to a second serial port and/or a TCP server,
// as the line, the format's terminator and CR LF. Both links are (re)opened every 6000 ms on the
// main thread while they are down.
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "acquisition/serialcomm.h"

#include <QString>
#include <atomic>
#include <deque>
#include <mutex>

namespace wdorn {

class ForwardLink;

// Receives forwarded lines: the running forwarder sets itself, and clears itself before it ends.
class TLineForwarder {
public:
    virtual ~TLineForwarder() = default;
    virtual void AddLine(const QString &line) = 0;  // queues; never blocks on the main thread
};
void SetActiveLineForwarder(TLineForwarder *forwarder);
// Clears the active forwarder only when it is this one (a refused second instance leaves the
// running one in place).
void ClearActiveLineForwarder(TLineForwarder *forwarder);
bool ForwardLine(const QString &line);  // false when no forwarder is set

// True when host:port would feed this program's own TCP listener: host resolves to an address of
// this machine (any interface, 127.0.0.0/8, ::1, the unspecified addresses) and port is the
// listening port. Blocking name look-up: not on the main thread for host names.
bool IsOwnListenerAddress(const QString &host, int port, int listenPort);
// The refusal text of such a target.
QString ForwardLoopRefusalText();
// The bytes of one forwarded line: GB18030 text, the terminator byte, CR LF.
QByteArray ForwardLineBytes(const QString &line, int terminator);
// The terminator forwarded lines end with, from the stored record-format value.
int ForwardTerminator(qint64 huanHang);

class THdForwardThread : public TJfThread, public TLineForwarder {
public:
    static constexpr JfThreadClass Class{"THdForwardThread", "HdForwardThread"};
    static constexpr int kReconnectMs = 6000;

    THdForwardThread();            // main thread
    ~THdForwardThread() override;  // main thread

    void AddLine(const QString &line) override;
    void SendLine(const QByteArray &bytes);
    void OpenTcp();
    void OpenSerial();
    void CheckConnections();   // main thread (the reconnection timer)

    bool IsTcpConnected() const;
    bool IsSerialOpen() const { return m_comm.IsOpen(); }
    int QueuedCount() const;
    int Terminator() const { return m_terminator; }
    bool TcpRefused() const { return m_tcpRefused.load(); }
    TForwardComm &Comm() { return m_comm; }
    const TTcpClientFwdOpt &TcpOpt() const { return m_fwdOpt; }
    void SetReconnectMs(int ms);   // tests, main thread

protected:
    void Execute() override;

private:
    bool takeLine(QString &line);

    TForwardComm m_comm;
    TTcpClientFwdOpt m_fwdOpt;
    mutable std::mutex m_queueLock;
    std::deque<QString> m_queue;
    ForwardLink *m_link = nullptr;
    std::atomic<int> m_terminator{10};
    std::atomic<bool> m_tcpRefused{false};
};

extern THdForwardThread *HdForwardThread;

} // namespace wdorn
