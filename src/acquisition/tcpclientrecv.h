#pragma once
// TCP client receiver (reception mode 3): connects to the host that sends the records, at once and
// every 6000 ms while not connected. The socket lives on the main thread (a TcpClientLink).
#include "acquisition/recvsettings.h"
#include "acquisition/tcpreceiverthread.h"

#include <memory>

namespace wdorn {

class TcpClientLink;

class TTcpClientRecv : public TcpReceiverThread {
public:
    static constexpr JfThreadClass Class{"TTcpClientRecv", "TcpClientRecv"};

    explicit TTcpClientRecv(THdExtractThread *extractor);   // main thread
    ~TTcpClientRecv() override;                             // main thread

    bool IsConnected() const;

protected:
    bool linkActive() const override;
    void openLink() override;
    void closeLink() override;
    QList<QPointer<QTcpSocket>> commandTargets() const override;

private:
    TTcpClientRecvOpt m_opt;
    TcpClientLink *m_link;
    std::unique_ptr<HdPendingLine> m_pending;
};

extern TTcpClientRecv *TcpClientRecv;

} // namespace wdorn
