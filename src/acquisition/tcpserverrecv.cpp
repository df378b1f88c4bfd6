/*
 * Listens for record senders and feeds what they send to the capture and extractor of the base
 * class. makeLink, run on the socket thread, wires the link's events: reads go to dataArrived with
 * the client's own pending line, while the connection events mostly become operator messages. The
 * base class worker opens the listener and retries until linkActive holds, but does not close it
 * when its loop ends; the destructor does. Calls from other threads enter the socket thread
 * through Run and cope with a missing link.
 */
#include "acquisition/tcpserverrecv.h"

#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/socketlinks.h"
#include "app/vlcommonfunc.h"
#include "platform/vlexception.h"

#include <QTcpSocket>

#include <algorithm>

namespace wdorn {

TTcpServerRecv *TcpServerRecv = nullptr;

TTcpServerRecv::TTcpServerRecv(THdExtractThread *extractor, TRawDataSaveThread *saver)
    : TcpReceiverThread(Class, extractor, saver, false, QStringLiteral("TcpServerSocket")), m_link(nullptr)
{
    m_sockets->Run([this] { makeLink(); });
}

void TTcpServerRecv::makeLink()
{
    m_link = new TcpServerLink;
    m_link->onListen = [this] { PostCommInfo(listenStatus(), 0xFFFFFF); };
    m_link->onClientConnect = [this](QTcpSocket *socket, bool quiet) {
        QString address = socket->peerAddress().toString();
        if (address.startsWith(QLatin1String("::ffff:")))
            address = address.mid(7);
        if (!quiet)
            PostCommInfo(QStringLiteral("话单发送端 %1 与本机接收线程成功连接。").arg(address), 0xFFFFFF);
        // SendCommand writes to every socket that Clients() returns, not just to the one that has
        // connected now. The quiet flag silences the message above but not this command.
        if (!m_cmdOpt.cmdBeginSendHd.isEmpty()) {
            try {
                SendCommand(m_cmdOpt.cmdBeginSendHd);
            } catch (const std::exception &e) {
                PostCommInfo(ExceptionMessage(e), 0x00FFFF);
            }
        }
    };
    m_link->onClientDisconnect = [](const QString &address, bool quiet) {
        if (!quiet)
            PostCommInfo(QStringLiteral("话单发送端 %1 与本机接收线程断开连接。").arg(address), 0xFFFFFF);
    };
    // Whole seconds, at least 1: 400 ms divides to 0 and is shown as 1, 2500 ms is shown as 2.
    m_link->onChurnEnded = [](const QString &address, int connects, int disconnects, qint64 ms) {
        PostCommInfo(QStringLiteral("话单发送端 %1 在 %2 秒内反复连接和断开：另有 %3 次连接、%4 次断开未逐条显示。")
                         .arg(address)
                         .arg(std::max<qint64>(1, ms / 1000))
                         .arg(connects)
                         .arg(disconnects),
                     0xFFFFFF);
    };
    m_link->onClientRead = [this](QTcpSocket *socket, HdPendingLine &pending, bool final) {
        // What an ended connection received is read whatever the room, also while stopping.
        if (!final && (Terminated() || !canRead()))
            return;   // left in the socket, offered again shortly
        // A live connection gives up at most kSocketReadChunk bytes per call, so the room
        // downstream is checked again before the next chunk. An ended one is drained at once,
        // since there is no later read to leave its bytes to.
        dataArrived(final ? socket->readAll() : socket->read(kSocketReadChunk), &pending);
    };
    m_link->onEvicted = [](const QString &address, qint64 idleMs, const QString &newcomer, int maxClients, int held) {
        // %2 stands twice in the text and a single arg(address) fills both places, so the five
        // values below go to %1 to %5 in order.
        PostCommInfo(QStringLiteral("连接数已满（%1 个）：%2 的连接最多（%3 个），关闭了空闲最久的连接 %2（已 %4 秒没有数据），"
                                    "让 %5 连入；连接数回落之前不再逐个提示。")
                         .arg(maxClients)
                         .arg(address)
                         .arg(held)
                         .arg(idleMs / 1000)
                         .arg(newcomer),
                     0x00FFFF);
    };
    m_link->onRefused = [](const QString &address, int maxClients) {
        PostCommInfo(QStringLiteral("连接数已满（%1 个），每个地址只有一个连接：拒绝了 %2 的新连接，它连入后 %3 秒内发送的数据已读取；"
                                    "连接数回落之前不再提示该地址。")
                         .arg(maxClients)
                         .arg(address)
                         .arg(TcpServerLink::kRefusedReadMs / 1000),
                     0x00FFFF);
    };
    m_link->onEvictionsEnded = [](int count) {
        PostCommInfo(QStringLiteral("连接数已回落：连接数满时共关闭了 %1 个空闲最久的连接（或拒绝的新连接）。").arg(count), 0x00FFFF);
    };
    m_link->onClientIdle = [](const QString &address, int idleMs) {
        PostCommInfo(QStringLiteral("话单发送端 %1 已 %2 秒没有发送数据，连接已关闭。").arg(address).arg(idleMs / 1000),
                     0x00FFFF);
    };
    m_link->onStatus = [](const QString &text) { PostCommInfo(text, 0x00FFFF); };
    // The extractor is optional, as in dataArrived; without one the carry is left as it is.
    m_link->onSettle = [this](HdCarry &carry) {
        if (m_extractor)
            m_extractor->SettleCarry(carry);
    };
    const SocketErrorTexts errors{
        .send = {},  // no text of its own
        .receive = QStringLiteral("An error occurred when trying to read from the socket connection"),
        .connect = QStringLiteral("An client connection request that has already been accepted could not be completed."),
        .disconnect = QStringLiteral("与本机连接关闭时出现一个错误。"),
        .accept = QStringLiteral("An problem occurred when trying to accept a client connection request."),
        .other = QStringLiteral("网络连接出现错误。An unhandled error.")};
    // The texts are captured by value because the callback outlives makeLink and its local.
    m_link->onClientError = [errors](const QString &address, SocketErrorKind kind) {
        PostCommInfo(QStringLiteral("话单发送端：%1\r\n").arg(address) + errors.text(kind), 0x00FFFF);
    };
}

TTcpServerRecv::~TTcpServerRecv()
{
    // Comes first, while m_link and the overrides of this class still work: CloseSocket sends the
    // stop command to the clients before it closes the link. In the base destructor those
    // overrides would no longer exist.
    CloseSocket();
    PostCommInfo(StatusBlock({{QStringLiteral("话单接收主机"), GetLocalIpAddress()},
                              {QStringLiteral("服务端口号  "), QString::number(m_opt.SrvPort)},
                              {QStringLiteral("服务状态    "), QStringLiteral("TCP接收线程关闭")}}),
                 0xFFFFFF);
    TcpServerLink *link = m_link;
    // Cleared before the delete, so linkActive, commandTargets and the queries report nothing from
    // here on instead of using a dying link. The delete itself runs on the socket thread, where
    // the link was made.
    m_link = nullptr;
    m_sockets->Run([link] { delete link; });
    m_extractor = nullptr;
    if (TcpServerRecv == this)
        TcpServerRecv = nullptr;
}

QString TTcpServerRecv::listenStatus() const
{
    // Uses m_link unchecked: the one caller is the link's own onListen, so the link exists. The
    // port shown is the link's, not the configured SrvPort.
    return StatusBlock({{QStringLiteral("话单接收方式"), StoredRecvStyleDesc(false)},
                        {QStringLiteral("话单接收主机"), m_link->LocalHostName()},
                        {QStringLiteral("主机IP地址  "), GetLocalIpAddress()},
                        {QStringLiteral("服务端口号  "), QString::number(m_link->Port())},
                        {QStringLiteral("服务状态    "), QStringLiteral("TCP话单接收线程已启动")}});
}

bool TTcpServerRecv::linkActive() const
{
    return m_link && m_link->IsActive();
}

void TTcpServerRecv::openLink()
{
    if (m_link)
        m_link->Open(quint16(m_opt.SrvPort));
}

void TTcpServerRecv::closeLink()
{
    if (m_link)
        m_link->Close();
}

QList<QPointer<QTcpSocket>> TTcpServerRecv::commandTargets() const
{
    // The QPointers let SendCommand skip a client that goes away after this list was taken.
    return m_link ? m_link->Clients() : QList<QPointer<QTcpSocket>>();
}

void TTcpServerRecv::SetLinkLimits(int maxClients, int idleMs)
{
    // Without a link the limits are dropped, not kept for a later one.
    m_sockets->Run([&] {
        if (m_link)
            m_link->SetLimits(maxClients, idleMs);
    });
}

void TTcpServerRecv::WithLink(const std::function<void(TcpServerLink &)> &fn)
{
    // fn runs on the socket thread while the caller waits, so it must not block on the calling
    // thread.
    m_sockets->Run([&] {
        if (m_link)
            fn(*m_link);
    });
}

int TTcpServerRecv::ClientCount() const
{
    int n = 0;
    // The count is taken on the socket thread, where clients come and go, and is a snapshot that
    // may be outdated once it is returned.
    m_sockets->Run([&] { n = m_link ? m_link->ClientCount() : 0; });
    return n;
}

quint16 TTcpServerRecv::ListenPort() const
{
    quint16 port = 0;
    // 0 means there is no link; otherwise the value is whatever the link reports as its port.
    m_sockets->Run([&] { port = m_link ? m_link->Port() : 0; });
    return port;
}

} // namespace wdorn
