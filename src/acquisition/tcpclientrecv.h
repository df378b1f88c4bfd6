#pragma once
// TCP client receiver (reception mode 3): connects to the host that sends the records, at once and
// every 6000 ms while not connected. The socket lives on the receiver's socket thread (a
// TcpClientLink). A line the connection left unfinished is continued by the next connection.
#include "acquisition/recvsettings.h"
#include "acquisition/tcpreceiverthread.h"

#include <memory>

namespace wdorn {

class TcpClientLink;
class FragmentCarry;

class TTcpClientRecv : public TcpReceiverThread {
public:
    static constexpr JfThreadClass Class{"TTcpClientRecv", "TcpClientRecv"};

    explicit TTcpClientRecv(THdExtractThread *extractor, TRawDataSaveThread *saver = nullptr);   // main thread
    ~TTcpClientRecv() override;                             // main thread

    bool IsConnected() const;
    void SetFragmentKeepMs(int ms);   // tests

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
    std::unique_ptr<HdPendingLine> m_pending;
    std::unique_ptr<FragmentCarry> m_carry;
};

extern TTcpClientRecv *TcpClientRecv;

} // namespace wdorn
