#include "acquisition/socketlinks.h"

#include "acquisition/hdextract.h"
#include "platform/vlexception.h"

#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstring>

namespace wdorn {

const QString &SocketErrorTexts::text(SocketErrorKind kind) const
{
    const QString *t = &other;
    switch (kind) {
    case SocketErrorKind::Send: t = &send; break;
    case SocketErrorKind::Receive: t = &receive; break;
    case SocketErrorKind::Connect: t = &connect; break;
    case SocketErrorKind::Disconnect: t = &disconnect; break;
    case SocketErrorKind::Accept: t = &accept; break;
    default: break;
    }
    return t->isEmpty() ? other : *t;
}

bool MapSocketError(QAbstractSocket::SocketError error, bool connecting, SocketErrorKind &kind)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return false;
    case QAbstractSocket::HostNotFoundError:
        kind = SocketErrorKind::Lookup;
        return true;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
        kind = connecting ? SocketErrorKind::Connect : SocketErrorKind::Receive;
        return true;
    default:
        kind = connecting ? SocketErrorKind::Connect : SocketErrorKind::General;
        return true;
    }
}

// ---- SocketThread ----

SocketThread::SocketThread(const QString &name) : m_context(new QObject)
{
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SocketThread::~SocketThread()
{
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

bool SocketThread::IsCurrent() const
{
    return QThread::currentThread() == &m_thread;
}

void SocketThread::Run(const std::function<void()> &fn)
{
    if (!fn)
        return;
    if (IsCurrent() || !m_thread.isRunning()) {
        fn();
        return;
    }
    std::exception_ptr error;
    const bool invoked = QMetaObject::invokeMethod(
        m_context,
        [&fn, &error] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!invoked)
        throw Exception(QStringLiteral("无法调用网络连接线程 %1。").arg(m_thread.objectName()));
    if (error)
        std::rethrow_exception(error);
}

void SocketThread::Post(std::function<void()> fn)
{
    if (!fn)
        return;
    QMetaObject::invokeMethod(
        m_context,
        [fn = std::move(fn)] {
            try {
                fn();
            } catch (const std::exception &e) {
                qWarning("socket thread: call failed: %s", e.what());
            }
        },
        Qt::QueuedConnection);
}

// ---- FragmentCarry ----

int FragmentCarry::Keep(const QString &peer, HdPendingLine &pending, QList<Dropped> &replaced)
{
    if (pending.text.isEmpty())
        return 0;
    if (const auto old = m_kept.constFind(peer); old != m_kept.cend())
        replaced.append({peer, int(old->text.size())});
    Kept &k = m_kept[peer];
    k.text = pending.text;
    k.cutting = pending.cutting;
    k.since.start();
    pending.text.resize(0);
    pending.cutting = false;
    pending.carried = 0;
    return int(k.text.size());
}

int FragmentCarry::Resume(const QString &peer, const QString &description, HdPendingLine &pending,
                          QList<Dropped> &expired)
{
    const auto it = m_kept.find(peer);
    if (it == m_kept.end())
        return 0;
    const Kept k = it.value();
    m_kept.erase(it);
    if (k.since.elapsed() > m_keepMs) {
        expired.append({peer, int(k.text.size())});
        return 0;
    }
    // Whatever the new connection has pending already came after the kept text.
    pending.text.prepend(k.text);
    pending.cutting = pending.cutting || k.cutting;
    pending.carried = k.text.size();
    pending.carriedFrom = description;
    return int(k.text.size());
}

QList<FragmentCarry::Dropped> FragmentCarry::TakeExpired(bool all)
{
    QList<Dropped> out;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (all || it->since.elapsed() > m_keepMs) {
            out.append({it.key(), int(it->text.size())});
            it = m_kept.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

QString FragmentKeptText(const QString &peer, int chars)
{
    return QStringLiteral("%1 的连接断开时有一行未收完（%2 个字符）：已保留，接在它下次连接收到的数据之前。").arg(peer).arg(chars);
}

QString FragmentResumedText(const QString &peer, int chars)
{
    return QStringLiteral("%1 已重新连接：上次未收完的 %2 个字符接在本次收到的数据之前。").arg(peer).arg(chars);
}

QString FragmentSplitText(const QString &peer, int chars, bool tailIsRecord)
{
    return QStringLiteral("%1 上次未收完的 %2 个字符与本次连接的第一行接不成一条话单：这 %2 个字符单独作为一行读取%3，"
                          "本次连接的第一行按收到的原样读取。")
        .arg(peer)
        .arg(chars)
        .arg(tailIsRecord ? QString() : QStringLiteral("（不是话单，只保存在原始数据文件中）"));
}

QString FragmentDroppedText(const QString &peer, int chars, bool stopping)
{
    if (stopping)
        return QStringLiteral("接收停止：%1 上次未收完的一行（%2 个字符）已丢弃。").arg(peer).arg(chars);
    return QStringLiteral("%1 未在 %2 分钟内重新连接：上次未收完的一行（%3 个字符）已丢弃。")
        .arg(peer)
        .arg(FragmentCarry::kKeepMs / 60000)
        .arg(chars);
}

// ---- TcpClientLink ----

TcpClientLink::TcpClientLink(bool lowDelay, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::connected, this, [this, lowDelay] {
        if (lowDelay)
            m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (onConnected)
            onConnected();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        readSome(true);   // what the connection delivered before it ended
        if (onDisconnected)
            onDisconnected();
    });
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(20);
    connect(m_retry, &QTimer::timeout, this, [this] { readSome(); });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { readSome(); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_closing)
            return;
        SocketErrorKind kind;
        const bool connecting = m_socket->state() != QAbstractSocket::ConnectedState;
        if (MapSocketError(error, connecting, kind) && onError)
            onError(kind);
    });
}

void TcpClientLink::readSome(bool all)
{
    if (!onRead)
        return;
    if (all) {
        while (m_socket->bytesAvailable() > 0)
            onRead(m_socket->read(kSocketReadChunk));
        return;
    }
    if (m_socket->readBufferSize() != kSocketReadChunk)
        m_socket->setReadBufferSize(kSocketReadChunk);
    if (!canRead || canRead())
        onRead(m_socket->read(kSocketReadChunk));
    if (m_socket->bytesAvailable() > 0)
        m_retry->start();
}

TcpClientLink::~TcpClientLink()
{
    m_closing = true;
    m_socket->abort();
}

void TcpClientLink::Open(const QString &host, quint16 port)
{
    if (IsActive())
        return;
    if (host.trimmed().isEmpty())
        throw Exception(QStringLiteral("没有指定数据发送端的地址，请在数据接收方式中设置。No address specified"));
    m_closing = false;
    m_socket->connectToHost(host.trimmed(), port);
}

void TcpClientLink::Close()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_closing = true;
    m_socket->flush();
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState && !m_socket->waitForDisconnected(1000))
        m_socket->abort();
    m_closing = false;
}

bool TcpClientLink::IsActive() const
{
    return m_socket->state() != QAbstractSocket::UnconnectedState;
}

bool TcpClientLink::IsConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TcpClientLink::Write(const QByteArray &bytes)
{
    if (!IsConnected())
        return false;
    if (m_socket->write(bytes) != bytes.size())
        return false;
    m_socket->flush();
    return true;
}

// ---- TcpServerLink ----

TcpServerLink::TcpServerLink(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_retry(new QTimer(this)), m_idle(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpServerLink::accept);
    m_retry->setSingleShot(true);
    m_retry->setInterval(20);
    connect(m_retry, &QTimer::timeout, this, &TcpServerLink::offerPending);
    connect(m_idle, &QTimer::timeout, this, &TcpServerLink::closeIdle);
    SetLimits(m_maxClients, m_idleMs);
}

void TcpServerLink::SetLimits(int maxClients, int idleMs)
{
    m_maxClients = std::max(1, maxClients);
    m_idleMs = std::max(1, idleMs);
    m_idle->start(std::clamp(m_idleMs / 4, 10, 10000));
}

void TcpServerLink::offerPending()
{
    bool more = false;
    for (const Client &c : QList<Client>(m_clients)) {
        if (c.socket && c.socket->bytesAvailable() > 0 && onClientRead)
            onClientRead(c.socket, *c.pending, false);
        if (c.socket && c.socket->bytesAvailable() > 0)
            more = true;
    }
    if (more)
        m_retry->start();
}

void TcpServerLink::closeIdle()
{
    for (const Client &c : QList<Client>(m_clients)) {
        if (c.socket && c.lastData->elapsed() >= m_idleMs) {
            if (onClientIdle)
                onClientIdle(c.address, m_idleMs);
            c.socket->abort();
        }
    }
    reportExpired(false);
}

void TcpServerLink::endEvictions()
{
    if (m_evicted > 1 && onEvictionsEnded)
        onEvictionsEnded(m_evicted);
    m_evicted = 0;
}

void TcpServerLink::reportExpired(bool all)
{
    for (const FragmentCarry::Dropped &d : m_carry.TakeExpired(all))
        if (onStatus)
            onStatus(FragmentDroppedText(QStringLiteral("话单发送端 ") + d.peer, d.chars, all));
}

TcpServerLink::~TcpServerLink()
{
    Close();
}

void TcpServerLink::Open(quint16 port)
{
    if (m_server->isListening())
        return;
    if (!m_server->listen(QHostAddress::Any, port)) {
        int code = 0;
        QString api = QStringLiteral("listen");
        switch (m_server->serverError()) {
        case QAbstractSocket::AddressInUseError: code = EADDRINUSE; api = QStringLiteral("bind"); break;
        case QAbstractSocket::SocketAccessError: code = EACCES; api = QStringLiteral("bind"); break;
        case QAbstractSocket::SocketResourceError: code = EMFILE; api = QStringLiteral("socket"); break;
        default: break;
        }
        const QString text = code ? QString::fromLocal8Bit(std::strerror(code)) : m_server->errorString();
        QString reason;
        switch (code) {
        case EADDRINUSE: reason = QStringLiteral("该端口已被其它程序占用"); break;
        case EACCES: reason = QStringLiteral("没有使用该端口的权限（1024 以下的端口需要系统管理员权限）"); break;
        case EMFILE: reason = QStringLiteral("系统的网络连接资源不足"); break;
        default: reason = QStringLiteral("网络不可用"); break;
        }
        throw Exception(QStringLiteral("TCP 端口 %1 无法监听：%2。请关闭占用该端口的程序，或在“数据接收及转发设置”中改用其它端口；"
                                       "系统每 6 秒重试一次。\r\n")
                            .arg(port)
                            .arg(reason)
                        + QStringLiteral("Windows socket error: %1 (%2), on API '%3'").arg(text).arg(code).arg(api));
    }
    if (onListen)
        onListen();
}

void TcpServerLink::Close()
{
    m_closing = true;
    const QList<Client> clients = m_clients;
    for (const Client &c : clients) {
        if (c.socket) {
            c.socket->flush();
            c.socket->disconnectFromHost();
            if (c.socket && c.socket->state() != QAbstractSocket::UnconnectedState)
                c.socket->waitForDisconnected(500);
            if (c.socket)
                c.socket->abort();
        }
    }
    m_clients.clear();
    m_server->close();
    endEvictions();
    reportExpired(true);
    m_closing = false;
}

bool TcpServerLink::IsActive() const
{
    return m_server->isListening();
}

quint16 TcpServerLink::Port() const
{
    return m_server->serverPort();
}

QString TcpServerLink::LocalHostName() const
{
    return QHostInfo::localHostName();
}

QList<QPointer<QTcpSocket>> TcpServerLink::Clients() const
{
    QList<QPointer<QTcpSocket>> out;
    for (const Client &c : m_clients)
        if (c.socket && c.socket->state() == QAbstractSocket::ConnectedState)
            out.append(c.socket);
    return out;
}

int TcpServerLink::ClientCount() const
{
    return int(Clients().size());
}

void TcpServerLink::makeRoom(const QString &newcomer)
{
    m_clients.removeIf([](const Client &c) { return !c.socket; });
    if (m_clients.size() < m_maxClients)
        return;
    // The connection idle longest gives way, sender of records or not.
    qsizetype victim = 0;
    for (qsizetype i = 1; i < m_clients.size(); ++i)
        if (m_clients[i].lastData->elapsed() > m_clients[victim].lastData->elapsed())
            victim = i;
    const Client gone = m_clients.takeAt(victim);
    if (m_evicted++ == 0 && onEvicted)
        onEvicted(gone.address, gone.lastData->elapsed(), newcomer, m_maxClients);
    gone.socket->abort();
}

void TcpServerLink::clientGone(QTcpSocket *socket, const QString &address,
                               const std::shared_ptr<HdPendingLine> &pending)
{
    // What the connection delivered before it ended is read whatever the room (also nothing: the
    // reader lets go of what it held for the connection).
    if (onClientRead)
        onClientRead(socket, *pending, true);
    // A slot that frees by itself (not by making room) ends an episode of full slots.
    if (m_clients.removeIf([socket](const Client &c) { return c.socket == socket; }) > 0 && m_clients.size() < m_maxClients)
        endEvictions();
    if (onClientDisconnect)
        onClientDisconnect(address);
    QList<FragmentCarry::Dropped> replaced;
    const int kept = m_carry.Keep(address, *pending, replaced);
    if (onStatus && !m_closing) {
        for (const FragmentCarry::Dropped &d : replaced)
            onStatus(FragmentDroppedText(QStringLiteral("话单发送端 ") + d.peer, d.chars, false));
        if (kept > 0)
            onStatus(FragmentKeptText(QStringLiteral("话单发送端 ") + address, kept));
    }
    socket->deleteLater();
}

void TcpServerLink::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        QString address = socket->peerAddress().toString();
        if (address.startsWith(QLatin1String("::ffff:")))
            address = address.mid(7);
        if (m_clients.size() >= m_maxClients)
            makeRoom(address);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(kSocketReadChunk);
        Client client;
        client.lastData = std::make_shared<QElapsedTimer>();
        client.lastData->start();
        client.socket = socket;
        client.pending = std::make_shared<HdPendingLine>();
        client.address = address;
        m_clients.append(client);
        std::shared_ptr<HdPendingLine> pending = client.pending;
        std::shared_ptr<QElapsedTimer> lastData = client.lastData;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending, lastData] {
            lastData->start();
            if (onClientRead)
                onClientRead(socket, *pending, false);
            if (socket->bytesAvailable() > 0)
                m_retry->start();
        });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket, address, pending] { clientGone(socket, address, pending); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, address](QAbstractSocket::SocketError error) {
            SocketErrorKind kind;
            if (MapSocketError(error, false, kind) && onClientError)
                onClientError(address, kind);
        });
        if (onClientConnect)
            onClientConnect(socket);
        // A line the same sender's last connection left unfinished goes on here.
        // The extractor reports how it went on once the line is complete.
        QList<FragmentCarry::Dropped> expired;
        m_carry.Resume(address, QStringLiteral("话单发送端 ") + address, *pending, expired);
        if (onStatus) {
            for (const FragmentCarry::Dropped &d : expired)
                onStatus(FragmentDroppedText(QStringLiteral("话单发送端 ") + d.peer, d.chars, false));
        }
    }
}

// ---- writes from any thread ----

bool WriteSocketByte(SocketThread &thread, const QPointer<QTcpSocket> &socket, char byte)
{
    bool ok = false;
    thread.Run([&] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        ok = socket->write(&byte, 1) == 1;
        socket->flush();
    });
    return ok;
}

bool WriteSocketBytes(SocketThread &thread, const QPointer<QTcpSocket> &socket, const QByteArray &bytes)
{
    if (thread.IsCurrent()) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        const bool ok = socket->write(bytes) == bytes.size();
        socket->flush();
        return ok;
    }
    thread.Post([socket, bytes] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            socket->flush();
        }
    });
    return true;
}

} // namespace wdorn
