#pragma once
// TCP client receiver (reception mode 3): connects to the host that sends the records, at once and
// every 6000 ms while not connected. The socket lives on the receiver's socket thread (a
// TcpClientLink). A line a connection left unfinished is judged against the next connections' first lines (HdCarry).
#include "acquisition/recvsettings.h"
#include "acquisition/tcpreceiverthread.h"

#include <memory>

namespace wdorn {

class TcpClientLink;
class HdCarries;

class TTcpClientRecv : public TcpReceiverThread {
public:
    static constexpr JfThreadClass Class{"TTcpClientRecv", "TcpClientRecv"};

    explicit TTcpClientRecv(THdExtractThread *extractor, TRawDataSaveThread *saver = nullptr);   // main thread
    ~TTcpClientRecv() override;                             // main thread

    bool IsConnected() const;

protected:
    bool linkActive() const override;
    void openLink() override;
    void closeLink() override;
    QList<QPointer<QTcpSocket>> commandTargets() const override;

private:
    void makeLink();   // socket thread
    QString peer() const;

    TTcpClientRecvOpt m_opt;
    TcpClientLink *m_link;
    std::shared_ptr<HdPendingLine> m_pending;   // the current connection's
    std::unique_ptr<HdCarries> m_carries;
};

extern TTcpClientRecv *TcpClientRecv;

} // namespace wdorn
