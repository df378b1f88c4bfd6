#pragma once
// What the two TCP receivers (reception modes 2 and 3) share: the socket lives in a link object on
// the receiver's own socket thread (an event loop of its own), so reading never waits for the main
// thread; the worker opens it at once and every retry interval while it is down; bytes from a
// connection go, on the socket thread, to the raw capture saver and the line extractor, each
// connection with its own pending line, and only while both have room; commands go to every target
// connection as a byte or a text template.
#include "acquisition/jfthread.h"
#include "acquisition/rawdatasave.h"
#include "formats/cmdopt.h"

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <memory>
#include <vector>

class QTcpSocket;

namespace wdorn {

class THdExtractThread;
class HdPendingLine;
class SocketThread;

class TcpReceiverThread : public TJfThread {
public:
    static constexpr int kRetryMs = 6000;

    ~TcpReceiverThread() override;

    // Any thread; the socket calls run on the socket thread.
    void OpenSocket();
    // When the socket is active: the stop command (if any) to every connection, then the close.
    void CloseSocket();
    // The command to every target connection, one after another. A connection that goes away
    // during the walk is skipped; every byte is written on the socket thread.
    void SendCommand(const QString &command);
    bool IsSocketActive() const;

    void SetCmdOpt(const TCmdOpt &opt) { m_cmdOpt = opt; }   // tests
    void SetRetryMs(int ms) { m_retryMs = ms; }              // tests
    SocketThread &Sockets() const { return *m_sockets; }

protected:
    // Loads the current format's commands and starts the socket thread (named socketThreadName).
    // closeWhenStopped: the worker closes the socket after its loop (the client receiver);
    // otherwise the destructor does. Neither the extractor nor the raw-capture saver is owned; the
    // saver must outlive the receiver.
    TcpReceiverThread(const JfThreadClass &threadClass, THdExtractThread *extractor, TRawDataSaveThread *saver,
                      bool closeWhenStopped, const QString &socketThreadName);

    // Socket thread; each does nothing (or reports none) once the link is gone.
    virtual bool linkActive() const = 0;
    virtual void openLink() = 0;
    virtual void closeLink() = 0;
    virtual QList<QPointer<QTcpSocket>> commandTargets() const = 0;

    // Socket thread: whether a connection's data may be read now (not stopping, room downstream).
    bool canRead() const;
    // Socket thread: bytes read from a connection, with its pending line: the raw capture gets the
    // block as it came, then the extractor; a request command is queued after a read that
    // completed a line, unless one waits already.
    void dataArrived(const QByteArray &data, HdPendingLine *pending);

    void Execute() override;

    THdExtractThread *m_extractor;
    RawCaptureHold m_capture;
    TCmdOpt m_cmdOpt;
    std::unique_ptr<SocketThread> m_sockets;

private:
    int m_retryMs = kRetryMs;
    bool m_closeWhenStopped;
};

} // namespace wdorn
