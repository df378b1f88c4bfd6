/*
 * Receives records over one outgoing TCP connection. The constructor builds the link and its
 * callbacks on the socket thread; the base class worker then opens it through openLink and tries
 * again while linkActive reports false. Each connection gets its own pending line, which
 * dataArrived fills, and a timer has the extractor settle lines that ended connections left
 * unfinished. Work on the link runs inside m_sockets->Run or in the link's own callbacks.
 */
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
      m_pending(std::make_shared<HdPendingLine>()), m_carries(std::make_unique<HdCarries>())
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
        // The first lines are judged against what the last connections left unfinished.
        m_pending = m_carries->Connection(QStringLiteral("%1_%2").arg(host).arg(port), peer());
        // A failure of the begin command is reported here, so the exception does not leave the
        // callback.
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
        // m_pending keeps pointing at this ended line until the next connect replaces it. The
        // operator is told of a kept head only when the thread is not stopping.
        m_pending->ended = true;
        if (!m_pending->text.isEmpty() && !Terminated())
            PostCommInfo(HeadKeptText(peer(), int(m_pending->text.size())), 0x00FFFF);
    };
    m_link->canRead = [this] { return canRead(); };
    m_carries->peerName = [this](const QString &) { return peer(); };
    // The link is the timer's parent and the slot's context, so the ticks run on the socket thread
    // and end when the link is deleted.
    auto *tick = new QTimer(m_link);
    QObject::connect(tick, &QTimer::timeout, m_link, [this] {
        m_carries->Settle([this](HdCarry &carry) {
            if (m_extractor)
                m_extractor->SettleCarry(carry);
        });
    });
    tick->start(HdCarries::kTickMs);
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

TTcpClientRecv::~TTcpClientRecv()
{
    // Must run here and not in the base destructor: it calls linkActive, commandTargets and
    // closeLink, which are pure virtual there. It also needs m_link still set, or the stop command
    // and the close would be skipped.
    CloseSocket();
    TcpClientLink *link = m_link;
    m_link = nullptr;
    // The link is deleted on the thread that made it, as its timer and socket belong there.
    // m_sockets is a base member and still alive at this point.
    m_sockets->Run([link] { delete link; });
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
    // One target at most. While the link is down the list is empty, so SendCommand sends nothing
    // and reports no error.
    if (m_link && m_link->IsConnected())
        return {QPointer<QTcpSocket>(m_link->Socket())};
    return {};
}

bool TTcpClientRecv::IsConnected() const
{
    bool connected = false;
    // Run returns after the lambda has finished, which is why a local may be captured by
    // reference.
    m_sockets->Run([&] { connected = m_link && m_link->IsConnected(); });
    return connected;
}

} // namespace wdorn
