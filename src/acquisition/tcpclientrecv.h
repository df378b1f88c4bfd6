#pragma once
// TCP client receiver (reception mode 3): connects to the host that sends the records, at once and
// every 6000 ms while not connected. The socket lives on the main thread (a TcpClientLink).
#include "acquisition/jfthread.h"
#include "acquisition/recvsettings.h"
#include "formats/cmdopt.h"

#include <memory>

namespace wdorn {

class THdExtractThread;
class TcpClientLink;
class HdPendingLine;

class TTcpClientRecv : public TJfThread {
public:
    static constexpr JfThreadClass Class{"TTcpClientRecv", "TcpClientRecv"};
    static constexpr int kRetryMs = 6000;

    explicit TTcpClientRecv(THdExtractThread *extractor);   // main thread
    ~TTcpClientRecv() override;                             // main thread

    void OpenSocket();
    void CloseSocket();
    void SendCommand(const QString &command);   // any thread
    bool IsSocketActive() const;
    bool IsConnected() const;

    void SetCmdOpt(const TCmdOpt &opt) { m_cmdOpt = opt; }   // tests
    void SetRetryMs(int ms) { m_retryMs = ms; }              // tests

protected:
    void Execute() override;

private:
    void dataRead(const QByteArray &data);

    THdExtractThread *m_extractor;
    TTcpClientRecvOpt m_opt;
    TCmdOpt m_cmdOpt;
    TcpClientLink *m_link;
    std::unique_ptr<HdPendingLine> m_pending;
    int m_retryMs = kRetryMs;
};

extern TTcpClientRecv *TcpClientRecv;

} // namespace wdorn
