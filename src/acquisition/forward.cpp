/*
 * Passes lines on to a TCP server, a serial port or both. ForwardLine hands a line to the
 * registered forwarder, whose AddLine queues it under a lock and wakes Execute; that encodes it
 * and gives it to SendLine. The socket and the reconnection timer live on the main thread inside
 * ForwardLink, so the worker reaches them through runOnMain and postToMain. On a stop, Execute
 * first unregisters, then empties the queue and only then closes the links.
 */
#include "acquisition/forward.h"

#include "acquisition/activereceiver.h"
#include "acquisition/cmdsendwire.h"
#include "acquisition/commnotify.h"
#include "acquisition/socketlinks.h"
#include "formats/pbxtables.h"
#include "platform/mainthread.h"
#include "platform/settingsstore.h"
#include "platform/textcodec.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>

namespace wdorn {

THdForwardThread *HdForwardThread = nullptr;

namespace {

ActiveReceiver<TLineForwarder> g_forwarder;

} // namespace

void SetActiveLineForwarder(TLineForwarder *forwarder)
{
    g_forwarder.set(forwarder);
}

void ClearActiveLineForwarder(TLineForwarder *forwarder)
{
    g_forwarder.clear(forwarder);
}

bool ForwardLine(const QString &line)
{
    return g_forwarder.use([&line](TLineForwarder &f) { f.AddLine(line); });
}

// The forwarder's socket and reconnection timer, on the main thread.
class ForwardLink : public QObject {
public:
    explicit ForwardLink(THdForwardThread *owner) : client(false, this), timer(this)
    {
        timer.setInterval(THdForwardThread::kReconnectMs);
        // The timer holds a bare pointer to the thread object, so the link must be deleted before
        // that object is gone; the destructor of THdForwardThread does so.
        QObject::connect(&timer, &QTimer::timeout, this, [owner] { owner->CheckConnections(); });
    }
    TcpClientLink client;
    QTimer timer;
};

namespace {

bool isLocalAddress(const QHostAddress &address)
{
    QHostAddress a = address;
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);   // IPv4-mapped IPv6 too
    if (ok)
        a = QHostAddress(v4);
    // The wildcard addresses count as this machine too, although they are not among the interface
    // addresses searched below.
    if (a.isLoopback() || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6 || a == QHostAddress::Any)
        return true;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress &o : own) {
        QHostAddress x = o;
        // The scope is cleared on both sides: fe80::1%eth0 and fe80::1 must match, or a link-local
        // address of this machine would be missed.
        x.setScopeId(QString());
        QHostAddress y = a;
        y.setScopeId(QString());
        if (x == y)
            return true;
    }
    return false;
}

int readTerminator()
{
    try {
        return ForwardTerminator(SettingsStore::hklm().readInteger(HdgsRegPath(), QStringLiteral("HuanHang"), 10));
    } catch (const std::exception &) {
        // Unreadable settings do not stop the forwarding; lines then end with the default byte.
        return 10;
    }
}

} // namespace

// For example 13 stays 13, while 0 and 300 both become 10.
int ForwardTerminator(qint64 huanHang)
{
    // The byte the extractor ends lines with; a value that is no byte ends forwarded lines with 10.
    return huanHang <= 0 || huanHang > 255 ? 10 : int(huanHang);
}

bool IsOwnListenerAddress(const QString &host, int port, int listenPort)
{
    // Compared first because it costs nothing: a different port cannot be our listener, and the
    // name lookup below is spared.
    if (port != listenPort)
        return false;
    const QString h = host.trimmed();
    if (h.isEmpty())
        return false;
    QHostAddress literal;
    if (literal.setAddress(h))
        return isLocalAddress(literal);
    // This lookup blocks until it is answered, so call it from a worker. One local address among
    // the results is enough; a name that does not resolve gives an empty list and thus false.
    const QHostInfo info = QHostInfo::fromName(h);
    for (const QHostAddress &a : info.addresses())
        if (isLocalAddress(a))
            return true;
    return false;
}

QString ForwardLoopRefusalText()
{
    return QStringLiteral("Tcp客户端数据转发不能指向本软件接收数据的Tcp服务端，这会造成数据循环发送。");
}

// The text "AB" with terminator 10 becomes the bytes 41 42 0A 0D 0A: the terminator comes first
// and CR LF always follows it.
QByteArray ForwardLineBytes(const QString &line, int terminator)
{
    QByteArray bytes = toGb18030(line);
    bytes.append(char(terminator & 0xFF));
    bytes.append("\r\n");
    return bytes;
}

THdForwardThread::THdForwardThread() : TJfThread(Class)
{
    // The link's socket and timer belong to the thread that creates them, so the object must be
    // built on the main thread.
    Q_ASSERT(isMainThread());
    m_link = new ForwardLink(this);
    if (m_fwdOpt.BForwardByTcp) {
        const QString host = m_fwdOpt.RemoteSrvIp;
        const int port = m_fwdOpt.RemoteSrvPort;
        TcpClientLink &c = m_link->client;
        // The callbacks capture copies of host and port, not the thread object, so they do not
        // depend on its members.
        c.onConnected = [host, port] {
            PostCommInfo(QStringLiteral(" TCP数据转发线程成功连接到服务端 %1:%2 ").arg(host).arg(port), 0xFFFFFF);
        };
        c.onDisconnected = [host, port] {
            PostCommInfo(QStringLiteral("TCP数据转发线程与服务端 ") + host + QStringLiteral(":") + QString::number(port)
                             + QStringLiteral(" 的连接中断."),
                         0x00FFFF);
        };
        c.onRead = [](const QByteArray &) {};   // nothing is read back
        const SocketErrorTexts errors{
            .send = QStringLiteral("An error occurred when trying to write to the socket connection. "),
            .receive = QStringLiteral("An error occurred when trying to read from the socket connection.  "),
            .connect = QStringLiteral("Tcp数据转发线程未能建立和服务端 %1:%2 的连接。").arg(host).arg(port),
            .disconnect = QStringLiteral("An error occurred when trying to close a connection."),
            .accept = QStringLiteral("An problem occurred when trying to accept a client connection request."),
            .other = QStringLiteral("网络连接出现错误（如主机名无法解析），请检查地址设置。An unhandled error. ")};
        c.onError = [errors](SocketErrorKind kind) { PostCommInfo(errors.text(kind), 0x00FFFF); };
    }
    m_link->timer.start();
    PostCommInfo(QStringLiteral("数据转发线程启动。 "), 0xFFFFFF);
}

THdForwardThread::~THdForwardThread()
{
    // Unregistered before anything is taken down, so that no new line is handed to an object being
    // destroyed.
    ClearActiveLineForwarder(this);
    ForwardLink *link = m_link;
    m_link = nullptr;
    // Deleted on the main thread, where its socket and timer live; a timer must not be stopped
    // from another thread.
    runOnMain([link] { delete link; });
    PostCommInfo(QStringLiteral("数据转发线程关闭。 "), 0xFFFFFF);
    if (HdForwardThread == this)
        HdForwardThread = nullptr;
}

void THdForwardThread::SetReconnectMs(int ms)
{
    runOnMain([this, ms] {
        if (m_link)
            m_link->timer.start(ms);
    });
}

void THdForwardThread::AddLine(const QString &line)
{
    // With both legs switched off the line is dropped here and never queued.
    if (!m_fwdOpt.BForwardByTcp && !m_comm.BForwardComm)
        return;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_queue.push_back(line);
    }
    Wake();
}

int THdForwardThread::QueuedCount() const
{
    std::lock_guard<std::mutex> g(m_queueLock);
    return int(m_queue.size());
}

bool THdForwardThread::takeLine(QString &line)
{
    // Does not wait for a thread that is just adding a line. False therefore means either an empty
    // queue or a busy lock, and the caller must ask QueuedCount to tell them apart.
    std::unique_lock<std::mutex> l(m_queueLock, std::try_to_lock);
    if (!l.owns_lock() || m_queue.empty())
        return false;
    line = m_queue.front();
    m_queue.pop_front();
    return true;
}

bool THdForwardThread::IsTcpConnected() const
{
    bool connected = false;
    runOnMain([&] { connected = m_link && m_link->client.IsConnected(); });
    return connected;
}

void THdForwardThread::OpenTcp()
{
    // Execute sets this flag when the target is our own listener. The reconnection timer also
    // comes through here, so its later attempts are refused as well.
    if (m_tcpRefused.load())
        return;
    try {
        runOnMain([this] {
            if (m_link && !m_link->client.IsActive())
                m_link->client.Open(m_fwdOpt.RemoteSrvIp, quint16(m_fwdOpt.RemoteSrvPort));
        });
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
}

void THdForwardThread::OpenSerial()
{
    try {
        m_comm.Open();
    } catch (const std::exception &e) {
        PostCommInfo(ExceptionMessage(e), 0x00FFFF);
    }
    if (m_comm.IsOpen())
        PostCommInfo(QString::asprintf("转发线程串口: Com%-3u 打开成功.", unsigned(m_comm.ComPort)), 0xFFFFFF);
    else
        PostCommInfo(QString::asprintf("转发线程串口: Com%-3u 打开失败.", unsigned(m_comm.ComPort)), 0x00FFFF);
}

// Called by the reconnection timer on the main thread, and so can overlap with Execute on the
// worker.
void THdForwardThread::CheckConnections()
{
    if (Terminated())
        return;   // stopping: a link closed now (a held serial port) stays closed
    if (m_fwdOpt.BForwardByTcp && m_link && !m_link->client.IsActive())
        OpenTcp();
    if (m_comm.BForwardComm && !m_comm.IsOpen())
        OpenSerial();
}

void THdForwardThread::SendLine(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The TCP leg first: it only queues, so a serial port held back by flow control does not
    // delay it.
    if (m_fwdOpt.BForwardByTcp) {
        // Queued to the main thread, in order; dropped there when the socket is not connected.
        postToMain([this, bytes] {
            // The link may have been taken away between queuing this call and running it.
            if (m_link)
                m_link->client.Write(bytes);
        });
    }
    // After a failed write the port is closed on an I/O error or during a stop. Otherwise it stays
    // open, and this line is not tried again on the serial leg.
    if (m_comm.BForwardComm && m_comm.IsOpen() && !m_comm.WriteText(bytes)) {
        quint32 errors = 0, waiting = 0;
        if (!m_comm.ClearError(errors, waiting) && (errors & IvlSerial::CE_IOE)) {
            // The far end went away: closed here, reopened by the reconnection timer.
            m_comm.Close();
            PostCommInfo(QString::asprintf("转发线程串口: Com%-3u 写入出错，已关闭。", unsigned(m_comm.ComPort)), 0x00FFFF);
        } else if (Terminated()) {
            // Output held back (flow control) while stopping: the stop must not wait on it line
            // after line.
            m_comm.Close();
            PostCommInfo(QString::asprintf("转发线程串口: Com%-3u 输出受阻，未发送的数据行已丢弃。", unsigned(m_comm.ComPort)),
                         0x00FFFF);
        }
    }
}

void THdForwardThread::Execute()
{
    SetReturnValue(0);
    // Leaves the return value at 0; only a run that reaches the end of this method sets 1.
    if (!IsRegistered())
        return;
    // Lines are queued from the start on; they go out once the links below are open.
    SetActiveLineForwarder(this);
    if (m_fwdOpt.BForwardByTcp) {
        int listenPort = -1;
        try {
            TvlDataRecvStyle style;
            style.LoadFromRegistry();
            // Only receive style 2 gives a listening port. For the others listenPort stays -1 and
            // the loop check is skipped.
            if (style.m_RecvStyleId == 2)
                listenPort = TTcpServerRecvOpt().SrvPort;
        } catch (const std::exception &) {
        }
        if (listenPort >= 0 && IsOwnListenerAddress(m_fwdOpt.RemoteSrvIp, m_fwdOpt.RemoteSrvPort, listenPort)) {
            m_tcpRefused.store(true);
            PostCommInfo(ForwardLoopRefusalText(), 0x00FFFF);
        }
    }
    if (m_fwdOpt.BForwardByTcp && !IsTcpConnected())
        OpenTcp();
    if (m_comm.BForwardComm && !m_comm.IsOpen())
        OpenSerial();
    m_terminator.store(readTerminator());
    // The pause after each line is ten periods but at least 40: a period of 10 gives 100, a period
    // of 1 gives 40.
    const int wait = qMax(int(10 * m_Period), 40);
    bool detached = false;
    for (;;) {
        if (Terminated() && !detached) {
            ClearActiveLineForwarder(this);   // nothing new comes in; what is queued still goes out
            detached = true;
        }
        // A stop alone does not end the loop; the queue must be empty too, so lines accepted
        // earlier are still handed to SendLine.
        if (Terminated() && QueuedCount() == 0)
            break;
        QString line;
        // If the lock was merely busy, the queue is not empty: line stays blank, nothing is sent,
        // and the next round tries again after the pause. Sleeping in WaitForWork here would leave
        // that queued line waiting for another wake.
        if (!takeLine(line) && QueuedCount() == 0) {
            WaitForWork();   // the next line or the stop wakes it
            continue;
        }
        QByteArray bytes;
        if (!line.isEmpty())
            bytes = ForwardLineBytes(line, m_terminator.load());
        if (!bytes.isEmpty())
            SendLine(bytes);
        PumpWait(wait);
    }
    if (m_comm.BForwardComm && m_comm.IsOpen()) {
        PostCommInfo(QStringLiteral("关闭转发串口 Com") + QString::number(m_comm.ComPort), 0xFFFFFF);
        m_comm.Close();
    }
    if (m_fwdOpt.BForwardByTcp) {
        runOnMain([this] {
            if (m_link) {
                // Pushes out what the socket still buffers before it is closed, on the main thread
                // like every other use of the socket.
                m_link->client.Socket()->flush();
                m_link->client.Close();
            }
        });
    }
    SetReturnValue(1);
}

} // namespace wdorn
