#include "acquisition/socketlinks.h"

#include "acquisition/hdextract.h"
#include "platform/mainthread.h"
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

// ---- TcpClientLink ----

TcpClientLink::TcpClientLink(bool lowDelay, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this))
{
    Q_ASSERT(isMainThread());
    connect(m_socket, &QTcpSocket::connected, this, [this, lowDelay] {
        if (lowDelay)
            m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (onConnected)
            onConnected();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (onDisconnected)
            onDisconnected();
    });
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(20);
    connect(m_retry, &QTimer::timeout, this, &TcpClientLink::readSome);
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpClientLink::readSome);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_closing)
            return;
        SocketErrorKind kind;
        const bool connecting = m_socket->state() != QAbstractSocket::ConnectedState;
        if (MapSocketError(error, connecting, kind) && onError)
            onError(kind);
    });
}

void TcpClientLink::readSome()
{
    if (!onRead)
        return;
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
        throw Exception(QStringLiteral("No address specified"));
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
    Q_ASSERT(isMainThread());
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
            onClientRead(c.socket, *c.pending);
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

void TcpServerLink::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_clients.size() >= m_maxClients) {
            QString address = socket->peerAddress().toString();
            if (address.startsWith(QLatin1String("::ffff:")))
                address = address.mid(7);
            socket->abort();
            socket->deleteLater();
            if (!m_refusalReported && onClientRefused)
                onClientRefused(address, m_maxClients);
            m_refusalReported = true;
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(kSocketReadChunk);
        Client client;
        client.lastData = std::make_shared<QElapsedTimer>();
        client.lastData->start();
        client.socket = socket;
        client.pending = std::make_shared<HdPendingLine>();
        client.address = socket->peerAddress().toString();
        if (client.address.startsWith(QLatin1String("::ffff:")))
            client.address = client.address.mid(7);
        m_clients.append(client);
        const QString address = client.address;
        std::shared_ptr<HdPendingLine> pending = client.pending;
        std::shared_ptr<QElapsedTimer> lastData = client.lastData;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending, lastData] {
            lastData->start();
            if (onClientRead)
                onClientRead(socket, *pending);
            if (socket->bytesAvailable() > 0)
                m_retry->start();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, address] {
            for (qsizetype i = 0; i < m_clients.size(); ++i)
                if (m_clients[i].socket == socket)
                    m_clients.removeAt(i--);
            if (m_clients.size() < m_maxClients)
                m_refusalReported = false;
            if (onClientDisconnect)
                onClientDisconnect(address);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, address](QAbstractSocket::SocketError error) {
            SocketErrorKind kind;
            if (MapSocketError(error, false, kind) && onClientError)
                onClientError(address, kind);
        });
        if (onClientConnect)
            onClientConnect(socket);
    }
}

// ---- writes from any thread ----

bool WriteByteOnMain(const QPointer<QTcpSocket> &socket, char byte)
{
    bool ok = false;
    runOnMain([&] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        ok = socket->write(&byte, 1) == 1;
        socket->flush();
    });
    return ok;
}

bool WriteBytesOnMain(const QPointer<QTcpSocket> &socket, const QByteArray &bytes)
{
    if (isMainThread()) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        const bool ok = socket->write(bytes) == bytes.size();
        socket->flush();
        return ok;
    }
    postToMain([socket, bytes] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            socket->flush();
        }
    });
    return true;
}

} // namespace wdorn
