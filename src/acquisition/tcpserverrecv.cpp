#include "acquisition/tcpserverrecv.h"

#include "acquisition/cmdsendwire.h"
#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/socketlinks.h"
#include "app/vlcommonfunc.h"
#include "formats/vlhdgsclasses.h"
#include "platform/mainthread.h"
#include "platform/textcodec.h"

#include <QTcpSocket>

namespace wdorn {

TTcpServerRecv *TcpServerRecv = nullptr;

TTcpServerRecv::TTcpServerRecv(THdExtractThread *extractor)
    : TJfThread(Class), m_extractor(extractor), m_link(new TcpServerLink)
{
    try {
        if (auto format = LoadCurrentHdgs())
            m_cmdOpt = format->CmdOpt;
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    m_link->onListen = [this] { PostCommInfo(listenStatus(), 0xFFFFFF); };
    m_link->onClientConnect = [this](QTcpSocket *socket) {
        QString address = socket->peerAddress().toString();
        if (address.startsWith(QLatin1String("::ffff:")))
            address = address.mid(7);
        PostCommInfo(QStringLiteral("话单发送端 %1 与本机接收线程成功连接。").arg(address), 0xFFFFFF);
        if (!m_cmdOpt.cmdBeginSendHd.isEmpty())
            SendCommand(m_cmdOpt.cmdBeginSendHd);
    };
    m_link->onClientDisconnect = [](const QString &address) {
        PostCommInfo(QStringLiteral("话单发送端 %1 与本机接收线程断开连接。").arg(address), 0xFFFFFF);
    };
    m_link->onClientRead = [this](QTcpSocket *socket, HdPendingLine &pending) { clientRead(socket, pending); };
    m_link->onClientError = [](const QString &address, SocketErrorKind kind) {
        QString text;
        switch (kind) {
        case SocketErrorKind::Receive: text = QStringLiteral("An error occurred when trying to read from the socket connection"); break;
        case SocketErrorKind::Connect: text = QStringLiteral("An client connection request that has already been accepted could not be completed."); break;
        case SocketErrorKind::Disconnect: text = QStringLiteral("与本机连接关闭时出现一个错误。"); break;
        case SocketErrorKind::Accept: text = QStringLiteral("An problem occurred when trying to accept a client connection request."); break;
        default: text = QStringLiteral("An unhandled error."); break;
        }
        PostCommInfo(QStringLiteral("话单发送端：%1\r\n").arg(address) + text, 0x00FFFF);
    };
}

TTcpServerRecv::~TTcpServerRecv()
{
    CloseSocket();
    PostCommInfo(QStringLiteral("话单接收主机：%1\r\n").arg(GetLocalIpAddress())
                     + QStringLiteral("服务端口号  ：%1\r\n").arg(m_opt.SrvPort)
                     + QStringLiteral("服务状态    ：TCP接收线程关闭"),
                 0xFFFFFF);
    TcpServerLink *link = m_link;
    m_link = nullptr;
    runOnMain([link] { delete link; });
    m_extractor = nullptr;
    if (TcpServerRecv == this)
        TcpServerRecv = nullptr;
}

QString TTcpServerRecv::listenStatus() const
{
    TvlDataRecvStyle style;
    try {
        style.LoadFromRegistry();
    } catch (const std::exception &) {
    }
    return QStringLiteral("话单接收方式：%1\r\n").arg(style.m_StyleDesc)
           + QStringLiteral("话单接收主机：%1\r\n").arg(m_link->LocalHostName())
           + QStringLiteral("主机IP地址  ：%1\r\n").arg(GetLocalIpAddress())
           + QStringLiteral("服务端口号  ：%1\r\n").arg(m_link->Port()) + QStringLiteral("服务状态    ：TCP话单接收线程已启动");
}

void TTcpServerRecv::OpenSocket()
{
    runOnMain([this] {
        if (m_link && !m_link->IsActive())
            m_link->Open(quint16(m_opt.SrvPort));
    });
}

void TTcpServerRecv::CloseSocket()
{
    if (!IsSocketActive())
        return;
    if (!m_cmdOpt.cmdStopSendHd.isEmpty())
        SendCommand(m_cmdOpt.cmdStopSendHd);
    runOnMain([this] {
        if (m_link)
            m_link->Close();
    });
}

bool TTcpServerRecv::IsSocketActive() const
{
    bool active = false;
    runOnMain([&] { active = m_link && m_link->IsActive(); });
    return active;
}

int TTcpServerRecv::ClientCount() const
{
    int n = 0;
    runOnMain([&] { n = m_link ? m_link->ClientCount() : 0; });
    return n;
}

quint16 TTcpServerRecv::ListenPort() const
{
    quint16 port = 0;
    runOnMain([&] { port = m_link ? m_link->Port() : 0; });
    return port;
}

void TTcpServerRecv::SendCommand(const QString &command)
{
    // The walk is over a snapshot taken on the main thread; a client that leaves meanwhile is
    // skipped (its QPointer is null) and every byte is written on the main thread.
    QList<QPointer<QTcpSocket>> clients;
    runOnMain([&] {
        if (m_link)
            clients = m_link->Clients();
    });
    for (const QPointer<QTcpSocket> &socket : std::as_const(clients)) {
        switch (m_cmdOpt.cmdSendStyle) {
        case TCmdOpt::ByteTemplate:
            SendSocketByteCommand([&socket](char b) { return WriteByteOnMain(socket, b); }, command,
                                  m_cmdOpt.chrInterval);
            break;
        case TCmdOpt::TextTemplate:
            WriteBytesOnMain(socket, toGb18030(command));
            break;
        default:
            break;
        }
    }
}

void TTcpServerRecv::clientRead(QTcpSocket *socket, HdPendingLine &pending)
{
    if (Terminated())
        return;   // left in the socket
    try {
        const QByteArray data = socket->readAll();
        if (!data.isEmpty()) {
            if (RawDataSaveThread)
                RawDataSaveThread->AddRawData(data);
            if (m_extractor)
                m_extractor->AddBytes(data, &pending);
        }
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    if (!m_cmdOpt.cmdRequestHD.isEmpty())
        QueueExchangeCommand(m_cmdOpt.cmdRequestHD);
}

void TTcpServerRecv::Execute()
{
    SetReturnValue(0);
    if (!IsRegistered())
        return;
    int wait = 0;
    while (!Terminated()) {
        if (PumpWait(wait))
            continue;   // a message: wait again with the same time
        if (Terminated())
            break;
        wait = m_retryMs;
        try {
            OpenSocket();
        } catch (const std::exception &e) {
            PostCommInfo(ExceptionMessage(e), 0x00FFFF);
        }
    }
    StopCmdSendThread();
    SetReturnValue(1);
}

} // namespace wdorn
