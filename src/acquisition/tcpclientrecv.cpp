#include "acquisition/tcpclientrecv.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/socketlinks.h"
#include "platform/mainthread.h"

#include <QTcpSocket>

namespace wdorn {

TTcpClientRecv *TcpClientRecv = nullptr;

TTcpClientRecv::TTcpClientRecv(THdExtractThread *extractor)
    : TcpReceiverThread(Class, extractor, true), m_link(new TcpClientLink(true)),
      m_pending(std::make_unique<HdPendingLine>())
{
    const QString host = m_opt.Host;
    const int port = m_opt.Port;
    m_link->onConnected = [this, host, port] {
        PostCommInfo(StatusBlock({{QStringLiteral("话单接收方式"), StoredRecvStyleDesc(false)},
                                  {QStringLiteral("发送话单主机"), host},
                                  {QStringLiteral("服务端口号  "), QString::number(port)},
                                  {QStringLiteral("本机接收状态"), QStringLiteral("TCP客户端接收线程已启动")}}),
                     0xFFFFFF);
        PostCommInfo(QStringLiteral("本机TCP客户端成功连接到主机 %1:%2").arg(host).arg(port), 0xFFFFFF);
        if (!m_cmdOpt.cmdBeginSendHd.isEmpty())
            SendCommand(m_cmdOpt.cmdBeginSendHd);
    };
    m_link->onDisconnected = [host, port] {
        PostCommInfo(QStringLiteral("本机TCP客户端与数据发送端 %1:%2 的连接中断.").arg(host).arg(port), 0x00FFFF);
    };
    m_link->canRead = [this] { return !Terminated() && !(m_extractor && m_extractor->IsFull()); };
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
        .other = QStringLiteral("An unhandled error. ")};
    m_link->onError = [errors](SocketErrorKind kind) { PostCommInfo(errors.text(kind), 0x00FFFF); };
}

TTcpClientRecv::~TTcpClientRecv()
{
    CloseSocket();
    TcpClientLink *link = m_link;
    m_link = nullptr;
    runOnMain([link] { delete link; });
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
    runOnMain([&] { connected = m_link && m_link->IsConnected(); });
    return connected;
}

} // namespace wdorn
