#include "acquisition/tcpclientrecv.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/socketlinks.h"
#include "platform/vlexception.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace wdorn {

TTcpClientRecv *TcpClientRecv = nullptr;

TTcpClientRecv::TTcpClientRecv(THdExtractThread *extractor, TRawDataSaveThread *saver)
    : TcpReceiverThread(Class, extractor, saver, true, QStringLiteral("TcpClientSocket")), m_link(nullptr),
      m_pending(std::make_unique<HdPendingLine>()), m_carry(std::make_unique<FragmentCarry>())
{
    m_sockets->Run([this] { makeLink(); });
}

QString TTcpClientRecv::peer() const
{
    return QStringLiteral("数据发送端 %1:%2").arg(m_opt.Host).arg(m_opt.Port);
}

void TTcpClientRecv::makeLink()
{
    m_link = new TcpClientLink(true);
    const QString host = m_opt.Host;
    const int port = m_opt.Port;
    m_link->onConnected = [this, host, port] {
        PostCommInfo(StatusBlock({{QStringLiteral("话单接收方式"), StoredRecvStyleDesc(false)},
                                  {QStringLiteral("发送话单主机"), host},
                                  {QStringLiteral("服务端口号  "), QString::number(port)},
                                  {QStringLiteral("本机接收状态"), QStringLiteral("TCP客户端接收线程已启动")}}),
                     0xFFFFFF);
        PostCommInfo(QStringLiteral("本机TCP客户端成功连接到主机 %1:%2").arg(host).arg(port), 0xFFFFFF);
        // The first line is tried against what the last connections left unfinished (the
        // extractor reports how once the line is complete).
        for (const FragmentCarry::Out &o : m_carry->TakeExpired(false))
            fragmentOut(o.peer, o.fragment, FragmentOut::Expired);
        m_pending->fragments = m_carry->Peer(peer(), peer());
        m_pending->started = false;
        m_pending->settled = false;
        if (!m_cmdOpt.cmdBeginSendHd.isEmpty()) {
            try {
                SendCommand(m_cmdOpt.cmdBeginSendHd);
            } catch (const std::exception &e) {
                PostCommInfo(ExceptionMessage(e), 0x00FFFF);
            }
        }
    };
    m_link->onDisconnected = [this, host, port] {
        PostCommInfo(QStringLiteral("本机TCP客户端与数据发送端 %1:%2 的连接中断.").arg(host).arg(port), 0x00FFFF);
        dataArrived(QByteArray(), m_pending.get(), true);
        QList<FragmentCarry::Out> overflow;
        const int kept = m_carry->Keep(peer(), peer(), *m_pending, overflow);
        m_pending->fragments.reset();
        for (const FragmentCarry::Out &o : overflow)
            fragmentOut(o.peer, o.fragment, o.why);
        if (Terminated()) {
            for (const FragmentCarry::Out &o : m_carry->TakeExpired(true))
                fragmentOut(o.peer, o.fragment, FragmentOut::Stopping);
        } else if (kept > 0) {
            PostCommInfo(FragmentKeptText(peer(), kept), 0x00FFFF);
        }
    };
    // A fragment nothing completed within the window goes out while the link stays as it is.
    auto *expiry = new QTimer(m_link);
    QObject::connect(expiry, &QTimer::timeout, m_link, [this] {
        for (const FragmentCarry::Out &o : m_carry->TakeExpired(false))
            fragmentOut(o.peer, o.fragment, FragmentOut::Expired);
    });
    expiry->start(std::clamp(FragmentCarry::kKeepMs / 30, 10, 10000));
    m_link->canRead = [this] { return canRead(); };
    m_link->onRead = [this](const QByteArray &data) {
        if (!Terminated())
            dataArrived(data, m_pending.get());
    };
    const SocketErrorTexts errors{
        .send = QStringLiteral("An error occurred when trying to write to the socket connection. "),
        .receive = QStringLiteral("An error occurred when trying to read from the socket connection."),
        .connect = QStringLiteral("Tcp客户端未能建立和数据发送端 %1:%2 的连接.").arg(host).arg(port),
        .disconnect = QStringLiteral("An error occurred when trying to close a connection."),
        .accept = QStringLiteral("An problem occurred when trying to accept a client connection request. "),
        .other = QStringLiteral("网络连接出现错误（如主机名无法解析），请检查地址设置。An unhandled error. ")};
    m_link->onError = [errors](SocketErrorKind kind) { PostCommInfo(errors.text(kind), 0x00FFFF); };
}

void TTcpClientRecv::SetFragmentKeepMs(int ms)
{
    m_sockets->Run([&] { m_carry->SetKeepMs(ms); });
}

TTcpClientRecv::~TTcpClientRecv()
{
    CloseSocket();
    TcpClientLink *link = m_link;
    m_link = nullptr;
    m_sockets->Run([this, link] {
        delete link;
        for (const FragmentCarry::Out &o : m_carry->TakeExpired(true))
            fragmentOut(o.peer, o.fragment, FragmentOut::Stopping);
    });
    m_extractor = nullptr;
    if (TcpClientRecv == this)
        TcpClientRecv = nullptr;
}

bool TTcpClientRecv::linkActive() const
{
    return m_link && m_link->IsActive();
}

void TTcpClientRecv::openLink()
{
    if (m_link)
        m_link->Open(m_opt.Host, quint16(m_opt.Port));
}

void TTcpClientRecv::closeLink()
{
    if (m_link)
        m_link->Close();
}

QList<QPointer<QTcpSocket>> TTcpClientRecv::commandTargets() const
{
    if (m_link && m_link->IsConnected())
        return {QPointer<QTcpSocket>(m_link->Socket())};
    return {};
}

bool TTcpClientRecv::IsConnected() const
{
    bool connected = false;
    m_sockets->Run([&] { connected = m_link && m_link->IsConnected(); });
    return connected;
}

} // namespace wdorn
