#pragma once
// TCP server receiver (reception mode 2): the listening socket lives on the main thread (a
// TcpServerLink); the worker opens it at once and every 6000 ms until it listens. Client data is
// assembled on the main thread, each client with its own pending line.
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "formats/cmdopt.h"

#include <QPointer>

class QTcpSocket;

namespace wdorn {

class THdExtractThread;
class TcpServerLink;
class HdPendingLine;

class TTcpServerRecv : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TTcpServerRecv", "TcpServerRecv"};
    static constexpr int kRetryMs = 6000;

    explicit TTcpServerRecv(THdExtractThread *extractor);   // main thread
    ~TTcpServerRecv() override;                             // main thread

    void OpenSocket();
    void CloseSocket();
    // Any thread: the command to every client, one after another.
    void SendCommand(const QString &command);
    bool IsSocketActive() const;
    int ClientCount() const;
    quint16 ListenPort() const;

    void SetCmdOpt(const TCmdOpt &opt) { m_cmdOpt = opt; }   // tests
    void SetRetryMs(int ms) { m_retryMs = ms; }              // tests

protected:
    void Execute() override;

private:
    void clientRead(QTcpSocket *socket, HdPendingLine &pending);
    QString listenStatus() const;

    THdExtractThread *m_extractor;
    TTcpServerRecvOpt m_opt;
    TCmdOpt m_cmdOpt;
    TcpServerLink *m_link;
    int m_retryMs = kRetryMs;
};

extern TTcpServerRecv *TcpServerRecv;

} // namespace wdorn
