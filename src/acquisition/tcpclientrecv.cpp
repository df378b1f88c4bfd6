#include "acquisition/tcpclientrecv.h"

#include "acquisition/cmdsendwire.h"
#include "acquisition/commnotify.h"
#include "acquisition/hdextract.h"
#include "acquisition/rawdatasave.h"
#include "acquisition/socketlinks.h"
#include "formats/vlhdgsclasses.h"
#include "platform/mainthread.h"
#include "platform/textcodec.h"

#include <QTcpSocket>

namespace wdorn {

TTcpClientRecv *TcpClientRecv = nullptr;

TTcpClientRecv::TTcpClientRecv(THdExtractThread *extractor)
    : TJfThread(Class), m_extractor(extractor), m_link(new TcpClientLink(true)),
      m_pending(std::make_unique<HdPendingLine>())
{
    try {
        if (auto format = LoadCurrentHdgs())
            m_cmdOpt = format->CmdOpt;
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    const QString host = m_opt.Host;
    const int port = m_opt.Port;
    m_link->onConnected = [this, host, port] {
        TvlDataRecvStyle style;
        try {
            style.LoadFromRegistry();
        } catch (const std::exception &) {
        }
        PostCommInfo(QStringLiteral("话单接收方式：%1\r\n").arg(style.m_StyleDesc)
                         + QStringLiteral("发送话单主机：%1\r\n").arg(host) + QStringLiteral("服务端口号  ：%1\r\n").arg(port)
                         + QStringLiteral("本机接收状态：TCP客户端接收线程已启动"),
                     0xFFFFFF);
        PostCommInfo(QStringLiteral("本机TCP客户端成功连接到主机 %1:%2").arg(host).arg(port), 0xFFFFFF);
        if (!m_cmdOpt.cmdBeginSendHd.isEmpty())
            SendCommand(m_cmdOpt.cmdBeginSendHd);
    };
    m_link->onDisconnected = [host, port] {
        PostCommInfo(QStringLiteral("本机TCP客户端与数据发送端 %1:%2 的连接中断.").arg(host).arg(port), 0x00FFFF);
    };
    m_link->onRead = [this](const QByteArray &data) { dataRead(data); };
    m_link->onError = [host, port](SocketErrorKind kind) {
        QString text;
        switch (kind) {
        case SocketErrorKind::Send: text = QStringLiteral("An error occurred when trying to write to the socket connection. "); break;
        case SocketErrorKind::Receive: text = QStringLiteral("An error occurred when trying to read from the socket connection."); break;
        case SocketErrorKind::Connect: text = QStringLiteral("Tcp客户端未能建立和数据发送端 %1:%2 的连接.").arg(host).arg(port); break;
        case SocketErrorKind::Disconnect: text = QStringLiteral("An error occurred when trying to close a connection."); break;
        case SocketErrorKind::Accept: text = QStringLiteral("An problem occurred when trying to accept a client connection request. "); break;
        default: text = QStringLiteral("An unhandled error. "); break;
        }
        PostCommInfo(text, 0x00FFFF);
    };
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

void TTcpClientRecv::OpenSocket()
{
    runOnMain([this] {
        if (m_link && !m_link->IsActive())
            m_link->Open(m_opt.Host, quint16(m_opt.Port));
    });
}

void TTcpClientRecv::CloseSocket()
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

bool TTcpClientRecv::IsSocketActive() const
{
    bool active = false;
    runOnMain([&] { active = m_link && m_link->IsActive(); });
    return active;
}

bool TTcpClientRecv::IsConnected() const
{
    bool connected = false;
    runOnMain([&] { connected = m_link && m_link->IsConnected(); });
    return connected;
}

void TTcpClientRecv::SendCommand(const QString &command)
{
    QPointer<QTcpSocket> socket;
    runOnMain([&] {
        if (m_link && m_link->IsConnected())
            socket = m_link->Socket();
    });
    if (!socket)
        return;
    switch (m_cmdOpt.cmdSendStyle) {
    case TCmdOpt::ByteTemplate:
        SendSocketByteCommand([&socket](char b) { return WriteByteOnMain(socket, b); }, command, m_cmdOpt.chrInterval);
        break;
    case TCmdOpt::TextTemplate:
        WriteBytesOnMain(socket, toGb18030(command));
        break;
    default:
        break;
    }
}

void TTcpClientRecv::dataRead(const QByteArray &data)
{
    if (Terminated())
        return;
    try {
        if (!data.isEmpty()) {
            if (RawDataSaveThread)
                RawDataSaveThread->AddRawData(data);
            if (m_extractor)
                m_extractor->AddBytes(data, m_pending.get());
        }
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    if (!m_cmdOpt.cmdRequestHD.isEmpty())
        QueueExchangeCommand(m_cmdOpt.cmdRequestHD);
}

void TTcpClientRecv::Execute()
{
    SetReturnValue(0);
    if (!IsRegistered())
        return;
    int wait = 0;
    while (!Terminated()) {
        if (PumpWait(wait))
            continue;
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
    CloseSocket();
    SetReturnValue(1);
}

} // namespace wdorn
