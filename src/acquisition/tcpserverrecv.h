#pragma once
// TCP server receiver (reception mode 2): the listening socket lives on the receiver's socket thread
// (a TcpServerLink); the worker opens it at once and every 6000 ms until it listens. Client data is
// assembled on the socket thread, each client with its own pending line.
#include "acquisition/recvsettings.h"
#include "acquisition/tcpreceiverthread.h"

namespace wdorn {

class TcpServerLink;

class TTcpServerRecv : public TcpReceiverThread {
public:
    static constexpr JfThreadClass Class{"TTcpServerRecv", "TcpServerRecv"};

    explicit TTcpServerRecv(THdExtractThread *extractor, TRawDataSaveThread *saver = nullptr);   // main thread
    ~TTcpServerRecv() override;                             // main thread

    // Any thread: calls fn with the link on the socket thread (tests).
    void WithLink(const std::function<void(TcpServerLink &)> &fn);

    int ClientCount() const;
    void SetLinkLimits(int maxClients, int idleMs);   // tests
    quint16 ListenPort() const;

protected:
    bool linkActive() const override;
    void openLink() override;
    void closeLink() override;
    QList<QPointer<QTcpSocket>> commandTargets() const override;

private:
    void makeLink();   // socket thread
    QString listenStatus() const;

    TTcpServerRecvOpt m_opt;
    TcpServerLink *m_link;
};

extern TTcpServerRecv *TcpServerRecv;

} // namespace wdorn
