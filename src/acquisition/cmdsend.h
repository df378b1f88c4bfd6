#pragma once
// Command sender: one queued exchange command per wake, spaced by at least the format's command
// interval, over whichever reception link is active (serial port, every client of the listening
// socket, the TCP client connection).
#include "acquisition/jfthread.h"

#include <QString>
#include <deque>
#include <mutex>

namespace wdorn {

class TCmdSendThread : public TJfThread, public TCommandSink {
public:
    static constexpr JfThreadClass Class{"TCmdSendThread", ""};

    // cmdInterval < 0: read from the current record format when the thread starts.
    explicit TCmdSendThread(int cmdIntervalForTest = -1);
    ~TCmdSendThread() override;

    // Commands waiting beyond this are refused with one status line per overflow.
    static constexpr int kMaxQueued = 256;

    // Any thread; callers check that the text is not empty.
    void AddCommand(const QString &command) override;
    // Nothing when a request command waits already.
    void AddRequestCommand(const QString &command) override;
    // Sends the current command over every active link.
    void SendCommand();

    int QueuedCount() const;
    // The pause between two commands: max(10 x period, cmdInterval), cmdInterval within 0..60000.
    int WaitMs() const { return m_waitMs; }
    static int WaitFor(quint32 period, int cmdInterval);

protected:
    void Execute() override;

private:
    bool takeCommand();
    void push(const QString &command, bool request);

    struct Queued {
        QString text;
        bool request = false;
    };
    mutable std::mutex m_queueLock;
    std::deque<Queued> m_queue;
    bool m_requestWaiting = false;
    bool m_overflowReported = false;
    QString m_current;
    int m_intervalForTest;
    int m_waitMs = 10;
};

extern TCmdSendThread *CmdSendThread;

// Registers the starters of the link workers (command sender, forwarder, serial, TCP server and
// TCP client receivers) with the pipeline; called once at start-up (and by tests).
void RegisterLinkWorkers();

} // namespace wdorn
