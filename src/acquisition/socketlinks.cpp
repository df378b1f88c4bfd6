/*
 * Moves bytes between TCP sockets and the owner's callbacks, with the sockets confined to one
 * thread that others reach through a blocking or a queued call. Incoming data is read in bounded
 * chunks and handed to a callback; what the callback leaves is offered again by a 20 ms timer. On
 * the server side each accepted connection gets a pending line tied to its sender's carry, so a
 * sender that reconnects meets the same carry. A full server either closes one connection of a
 * crowded address or refuses the newcomer, and both are read before they are closed.
 */
#include "acquisition/socketlinks.h"

#include "acquisition/hdextract.h"
#include "acquisition/receivedjournal.h"
#include "platform/vlexception.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QUrl>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstring>

namespace wdorn {

// Returns a reference into this object, so the result must not outlive it. Lookup and General have
// no case and land on other; a kind whose own text is empty falls back to other too, which may
// itself be empty.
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

// Proxy errors share one wording and so do secure-connection errors; a value not listed gets the
// unknown-error text, so the result is never empty.
QString SocketErrorWords(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("对方拒绝连接");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("对方关闭了连接");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("找不到该主机");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("没有进行该网络操作的权限");
    case QAbstractSocket::SocketResourceError: return QStringLiteral("系统的网络连接资源不足");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("网络操作超时");
    case QAbstractSocket::DatagramTooLargeError: return QStringLiteral("数据报过大");
    case QAbstractSocket::NetworkError: return QStringLiteral("网络出错（如网线断开或连接被对方重置）");
    case QAbstractSocket::AddressInUseError: return QStringLiteral("该地址已被占用");
    case QAbstractSocket::SocketAddressNotAvailableError: return QStringLiteral("本机没有该地址");
    case QAbstractSocket::UnsupportedSocketOperationError: return QStringLiteral("系统不支持该网络操作");
    case QAbstractSocket::UnfinishedSocketOperationError: return QStringLiteral("上一个网络操作尚未完成");
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError: return QStringLiteral("代理服务器出错");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QStringLiteral("安全连接出错");
    case QAbstractSocket::OperationError: return QStringLiteral("连接当前的状态不允许该操作");
    case QAbstractSocket::TemporaryError: return QStringLiteral("暂时性的网络错误");
    default: return QStringLiteral("未知的网络错误");
    }
}

// kind is written only when the result is true, so callers may pass it uninitialised but must test
// the result first. A timeout gives Connect while connecting and Receive on an established
// connection; an unlisted error gives Connect and General respectively.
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
    // The context is made on the constructing thread and has to be moved by that thread. It is
    // moved before the start, so each call addressed to it is delivered by the new thread's event
    // loop.
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SocketThread::~SocketThread()
{
    // The loop is ended and the thread joined before the context is deleted: only then can no call
    // still be running on it. Calls queued but not yet run are dropped with it. This must not run
    // on m_thread itself, which cannot wait for its own end.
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
    // A blocking queued call to the own thread would deadlock, and a thread that is not running
    // has no loop to serve the call, so in both cases fn runs on the caller's thread.
    if (IsCurrent() || !m_thread.isRunning()) {
        fn();
        return;
    }
    std::exception_ptr error;
    // The lambda may refer to fn and error on the caller's stack because the caller blocks until
    // it has finished. Exceptions are caught inside it, as they must not pass through Qt's event
    // loop, and are rethrown on the calling thread afterwards.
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
    // fn is moved into the queued call because the caller has usually returned by the time it
    // runs. For the same reason an exception has nobody to go back to and ends as a logged
    // warning.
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

// ---- HdCarries ----

std::shared_ptr<HdCarry> HdCarries::Sender(const QString &key, const QString &peer)
{
    // The use number rises on each call, including those for carries already loaded, so the
    // smallest number marks the sender that has gone unused the longest.
    m_used[key] = ++m_count;
    std::shared_ptr<HdCarry> carry = m_senders.value(key);
    if (!carry) {
        carry = std::make_shared<HdCarry>();
        carry->key = key;
        carry->peer = peer;
        ReceivedJournal &journal = ReceivedJournal::Global();
        // A new carry is filled from its file before it becomes visible in m_senders. The
        // journal's last sequence number goes with it, or -1 when the journal is not open.
        carry->load(HdCarryFolder(), journal.IsOpen() ? journal.LastSeq() : -1);
        m_senders.insert(key, carry);
        HdCarryFiles::Register(carry);
    }
    if (m_senders.size() > kMaxSenders) {
        // The least recently used carries no connection holds: their files keep what they hold.
        QList<QPair<quint64, QString>> idle;
        for (auto it = m_senders.cbegin(); it != m_senders.cend(); ++it)
            if (it.value().use_count() == 1 && it.value()->candidate.isEmpty())
                idle.append({m_used.value(it.key()), it.key()});
        // The pairs sort by use number first, so the oldest go first. With 1026 senders at most
        // two are removed; if fewer are idle, the map stays above kMaxSenders until a later call.
        // A use count of 1 means that the map is the sole owner, so no live connection loses its
        // carry.
        std::sort(idle.begin(), idle.end());
        for (qsizetype i = 0; i < idle.size() && m_senders.size() > kMaxSenders; ++i) {
            if (idle.at(i).second == key)
                continue;
            m_senders.remove(idle.at(i).second);
            m_used.remove(idle.at(i).second);
        }
    }
    return carry;
}

void HdCarries::Settle(const std::function<void(HdCarry &)> &fn)
{
    // The flag is set before the files are read, so the folder is scanned once per object even if
    // something below throws. The file name without its extension, percent-decoded, is the
    // sender's key; keys already loaded are skipped so that their use number does not change.
    if (!std::exchange(m_filesRead, true)) {
        const QStringList files = QDir(HdCarryFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files);
        for (qsizetype i = 0; i < files.size() && i < HdCarryFiles::kMaxFiles; ++i) {
            const QString key = QUrl::fromPercentEncoding(QFileInfo(files.at(i)).completeBaseName().toLatin1());
            if (!m_senders.contains(key))
                Sender(key, peerName ? peerName(key) : key);
        }
    }
    // The loop walks a copy of the shared pointers: fn may lead to changes in m_senders, and each
    // carry stays alive until its turn is over. A carry that is empty but has dropped or staleFile
    // set is handed over as well.
    for (const std::shared_ptr<HdCarry> &carry : QList<std::shared_ptr<HdCarry>>(m_senders.values()))
        if (!carry->empty() || carry->dropped || carry->staleFile)
            fn(*carry);
}

std::shared_ptr<HdPendingLine> HdCarries::Connection(const QString &key, const QString &peer)
{
    auto pending = std::make_shared<HdPendingLine>();
    pending->carry = Sender(key, peer);
    // Sender() has just raised m_count, so each connection gets a number of its own. The numbers
    // rise but may skip, since carries loaded in Settle() use them up too.
    pending->connection = m_count;
    return pending;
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
    // This handler does not look at m_closing, so a Close() by the owner also delivers the
    // remaining data and then onDisconnected.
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
    // m_closing keeps errors caused by the link's own shutdown from the owner. Any state other
    // than connected counts as connecting, so a refused attempt is reported as Connect. A close by
    // the peer maps to false and is left to the disconnected handler.
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_closing)
            return;
        SocketErrorKind kind;
        const bool connecting = m_socket->state() != QAbstractSocket::ConnectedState;
        if (MapSocketError(error, connecting, kind) && onError)
            onError(kind);
    });
}

// The normal path takes one chunk per call, so a fast sender cannot hold the event loop. With all
// set, the loop drains the socket without asking canRead, because a finished connection gets no
// later chance.
void TcpClientLink::readSome(bool all)
{
    if (!onRead)
        return;
    if (all) {
        while (m_socket->bytesAvailable() > 0)
            onRead(m_socket->read(kSocketReadChunk));
        return;
    }
    // Qt's default read buffer is unlimited. With the cap, Qt stops reading from the system once
    // 64 KB wait here, and TCP flow control then slows the sender.
    if (m_socket->readBufferSize() != kSocketReadChunk)
        m_socket->setReadBufferSize(kSocketReadChunk);
    if (!canRead || canRead())
        onRead(m_socket->read(kSocketReadChunk));
    // Qt raises readyRead for new data, not for bytes already buffered. Without the timer, data
    // left because canRead was false, or because more than a chunk was waiting, could stay until
    // the peer sent again.
    if (m_socket->bytesAvailable() > 0)
        m_retry->start();
}

TcpClientLink::~TcpClientLink()
{
    // Aborting a connected socket still runs the disconnected handler, so whatever onDisconnected
    // uses must outlive the link.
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
    // The calling thread can be blocked for up to a second while unsent bytes go out; after that
    // the connection is aborted and the rest is lost. The flag is lowered again at the end so that
    // later errors are reported.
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

// True means that Qt took all the bytes into its write buffer, not that the peer received them.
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
    : QObject(parent), m_server(new QTcpServer(this)), m_retry(new QTimer(this)), m_idle(new QTimer(this)),
      m_tick(new QTimer(this))
{
    connect(m_tick, &QTimer::timeout, this, [this] {
        if (onSettle)
            m_carries.Settle(onSettle);
    });
    m_tick->start(HdCarries::kTickMs);
    // accept() calls peerName without testing it, so it has to be set before the server can take a
    // connection.
    m_carries.peerName = [](const QString &address) -> QString { return QStringLiteral("话单发送端 ") + address; };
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
    // The check runs at a quarter of the idle limit, kept between 10 ms and 10 s. The default 30
    // minutes would give 450 s and becomes 10 s; a limit of 100 ms gives 25 ms. The same timer
    // ends churn episodes, so a longer interval would also delay their reports.
    m_idle->start(std::clamp(m_idleMs / 4, 10, 10000));
}

// The loop walks a copy because a callback may change m_clients, and the socket is tested again
// after the callback because it may be gone. lastData is left alone: reading leftovers is not new
// traffic and does not postpone the idle close.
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
            closeClient(c);
        }
    }
    endChurn(false);
}

// The client is not taken out of m_clients here. The abort raises disconnected, and clientGone()
// removes the entry, so callers that loop over the clients must hold a copy.
void TcpServerLink::closeClient(const Client &c)
{
    QTcpSocket *socket = c.socket;
    if (!socket)
        return;
    // What the system already received for the connection is taken in before the abort, which
    // would throw it away.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // Zero lifts the 64 KB cap; with the buffer full, the wait below could take in nothing
        // more. A wait of 0 ms only polls, so it does not block.
        socket->setReadBufferSize(0);
        socket->waitForReadyRead(0);
    }
    if (onClientRead && socket->isOpen())
        onClientRead(socket, *c.pending, true);
    socket->abort();
}

// For one address alternating within the gap, events 1 to 4 return false and get a line each; the
// fifth, a connect, returns true and makes connects 1. From then on the counts are not reset here:
// they last until endChurn() reports and erases them.
bool TcpServerLink::churn(const QString &address, bool connect)
{
    Churn &c = m_churn[address];
    // A quiet spell before the lines stopped starts the count again.
    if (c.connects + c.disconnects == 0 && (!c.last.isValid() || c.last.elapsed() >= kChurnGapMs)) {
        c.events = 0;
        c.first.start();
    }
    ++c.events;
    c.last.start();
    if (c.events <= kChurnLines)
        return false;
    ++(connect ? c.connects : c.disconnects);
    return true;
}

// Entries with nothing suppressed are erased silently, which limits m_churn to recently active
// addresses. onChurnEnded runs while the map is being walked, so it must not cause a connect or
// disconnect that reaches churn().
void TcpServerLink::endChurn(bool all)
{
    for (auto it = m_churn.begin(); it != m_churn.end();) {
        Churn &c = *it;
        if (!all && c.last.elapsed() < kChurnGapMs) {
            ++it;
            continue;
        }
        if ((c.connects > 0 || c.disconnects > 0) && onChurnEnded)
            onChurnEnded(it.key(), c.connects, c.disconnects, c.first.elapsed());
        it = m_churn.erase(it);
    }
}

void TcpServerLink::endEvictions()
{
    // A single eviction or refusal was already named when it happened, so a total is given from
    // two on. Clearing the names lets the next episode name the same addresses again.
    if (m_evicted > 1 && onEvictionsEnded)
        onEvictionsEnded(m_evicted);
    m_evicted = 0;
    m_refusedNamed.clear();
}

TcpServerLink::~TcpServerLink()
{
    Close();
}

void TcpServerLink::Open(quint16 port)
{
    // When already listening, the port argument is ignored and onListen is not called again.
    if (m_server->isListening())
        return;
    if (!m_server->listen(QHostAddress::Any, port)) {
        int code = 0;
        QString api = QStringLiteral("listen");
        // serverError() gives Qt's own error value, so the three known cases are turned back into
        // an errno and the system call it belongs to. Anything else keeps code 0 and the name
        // listen, and takes its text from SocketErrorWords().
        switch (m_server->serverError()) {
        case QAbstractSocket::AddressInUseError: code = EADDRINUSE; api = QStringLiteral("bind"); break;
        case QAbstractSocket::SocketAccessError: code = EACCES; api = QStringLiteral("bind"); break;
        case QAbstractSocket::SocketResourceError: code = EMFILE; api = QStringLiteral("socket"); break;
        default: break;
        }
        const QString text = code ? QString::fromLocal8Bit(std::strerror(code)) : SocketErrorWords(m_server->serverError());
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
    // Disconnecting a client runs clientGone(), which edits m_clients, hence the copy. Each client
    // may take up to 500 ms to send its last bytes, so 64 stalled clients can hold the thread for
    // about 32 s.
    const QList<Client> clients = m_clients;
    for (const Client &c : clients) {
        if (c.socket) {
            c.socket->flush();
            c.socket->disconnectFromHost();
            if (c.socket && c.socket->state() != QAbstractSocket::UnconnectedState)
                c.socket->waitForDisconnected(500);
            if (c.socket)
                closeClient(c);
        }
    }
    m_clients.clear();
    // endRefused() erases the entry it finds, even one whose socket is already null, so each pass
    // shortens the list and the loop ends.
    while (!m_refused.isEmpty())
        endRefused(m_refused.first().socket);
    m_server->close();
    // The episodes are closed after the clients, because each client's disconnect is still counted
    // in clientGone() and belongs in the final churn report.
    endEvictions();
    endChurn(true);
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

// Connected sockets are counted here, while the slot limit compares m_clients.size(), which also
// includes connections still closing.
int TcpServerLink::ClientCount() const
{
    return int(Clients().size());
}

bool TcpServerLink::makeRoom(const QString &newcomer)
{
    // Entries whose socket is already deleted are dropped first, so they neither cost a live
    // connection its slot nor count towards an address.
    m_clients.removeIf([](const Client &c) { return !c.socket; });
    if (m_clients.size() < m_maxClients)
        return true;
    // The address holding the most connections gives way, with the one of them idle longest; a
    // host with a single connection keeps it.
    QHash<QString, int> held;
    for (const Client &c : std::as_const(m_clients))
        ++held[c.address];
    qsizetype victim = -1;
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        const Client &c = m_clients.at(i);
        if (held.value(c.address) < 2)
            continue;
        if (victim < 0) {
            victim = i;
            continue;
        }
        const Client &v = m_clients.at(victim);
        const int n = held.value(c.address), vn = held.value(v.address);
        // With A holding three connections and B one, A's longest idle one goes and B is not
        // considered. With A and B holding two each, the longest idle of all four goes.
        if (n > vn || (n == vn && c.lastData->elapsed() > v.lastData->elapsed()))
            victim = i;
    }
    if (victim < 0) {
        ++m_evicted;
        return false;
    }
    // The entry is taken out before closeClient(). When the abort reaches clientGone(), its
    // removeIf() then finds nothing, and the episode is not mistaken for one ended by a slot
    // freeing by itself.
    const Client gone = m_clients.takeAt(victim);
    if (m_evicted++ == 0 && onEvicted)
        onEvicted(gone.address, gone.lastData->elapsed(), newcomer, m_maxClients, held.value(gone.address));
    closeClient(gone);
    return true;
}

void TcpServerLink::clientGone(QTcpSocket *socket, const QString &address,
                               const std::shared_ptr<HdPendingLine> &pending)
{
    // What the connection delivered before it ended is read whatever the room (an aborted one was
    // read before its abort).
    if (onClientRead && socket->isOpen())
        onClientRead(socket, *pending, true);
    // Raised after the final read, so the flag is not set while onClientRead may still be working
    // on the line.
    pending->ended = true;
    // A slot that frees by itself (not by making room) ends an episode of full slots.
    if (m_clients.removeIf([socket](const Client &c) { return c.socket == socket; }) > 0 && m_clients.size() < m_maxClients)
        endEvictions();
    const bool quiet = churn(address, false);
    if (onClientDisconnect)
        onClientDisconnect(address, quiet);
    reportKept(address, *pending);
    // This runs inside a signal of the socket, so the socket must not be deleted until control is
    // back in the event loop.
    socket->deleteLater();
}

void TcpServerLink::reportKept(const QString &address, const HdPendingLine &pending)
{
    // During Close() no text is given, since there it is the link itself that ends the
    // connections.
    if (onStatus && !pending.text.isEmpty() && !m_closing)
        onStatus(HeadKeptText(QStringLiteral("话单发送端 ") + address, int(pending.text.size())));
}

void TcpServerLink::refuse(const Client &client)
{
    QTcpSocket *socket = client.socket;
    // Read for a while, as an evicted connection is read before its close: a sender that writes
    // right after connecting loses nothing. Beyond as many refused connections as there are slots
    // only what already arrived is read.
    const bool held = m_refused.size() < m_maxClients;
    // held was worked out before this append: with 64 slots, the 1st to 64th refused connections
    // are read for a while and a 65th is closed at once. The connection has to be in the list
    // before endRefused(), which looks it up there.
    m_refused.append(client);
    // Addresses are named once each, up to as many as a screen of the message window holds in an
    // episode; the episode's end counts every refusal.
    if (onRefused && m_refusedNamed.size() < kRefusedNamed && !m_refusedNamed.contains(client.address)) {
        m_refusedNamed.insert(client.address);
        onRefused(client.address, m_maxClients);
    }
    if (!held) {
        endRefused(socket);
        return;
    }
    std::shared_ptr<HdPendingLine> pending = client.pending;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
        if (onClientRead)
            onClientRead(socket, *pending, false);
        if (socket->bytesAvailable() > 0)
            m_retry->start();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { endRefused(socket); });
    // The socket is the timer's context, so the shot is cancelled if the socket is deleted first.
    // If both the disconnect and the timer fire, the second endRefused() finds no entry and
    // returns.
    QTimer::singleShot(kRefusedReadMs, socket, [this, socket] { endRefused(socket); });
    // Data that arrived before the handler above was connected raises no signal for it, so it is
    // read here.
    if (socket->bytesAvailable() > 0 && onClientRead)
        onClientRead(socket, *pending, false);
}

void TcpServerLink::endRefused(QTcpSocket *socket)
{
    const auto it = std::find_if(m_refused.begin(), m_refused.end(), [socket](const Client &c) { return c.socket == socket; });
    if (it == m_refused.end())
        return;
    const Client c = *it;
    m_refused.erase(it);
    if (!socket)
        return;
    // Cutting the signals first keeps the poll and the abort in closeClient() from re-entering the
    // handlers that refuse() connected.
    socket->disconnect(this);
    closeClient(c);
    c.pending->ended = true;
    reportKept(c.address, *c.pending);
    socket->deleteLater();
}

void TcpServerLink::accept()
{
    // Several connections may be waiting, so the queue is emptied on each signal.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        QString address = socket->peerAddress().toString();
        if (address.startsWith(QLatin1String("::ffff:")))
            address = address.mid(7);
        // What the address's earlier connections received is read first: a sender that closed and
        // reconnected at once has its head taken in before the rest.
        for (const Client &c : QList<Client>(m_clients)) {
            if (c.address != address || !c.socket)
                continue;
            if (c.socket->bytesAvailable() == 0 && c.socket->state() == QAbstractSocket::ConnectedState)
                c.socket->waitForReadyRead(0);
            if (c.socket && c.socket->bytesAvailable() > 0 && onClientRead)
                onClientRead(c.socket, *c.pending, false);
        }
        // makeRoom() runs only when the slots are full, as it may close a connection.
        const bool refused = m_clients.size() >= m_maxClients && !makeRoom(address);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(kSocketReadChunk);
        Client client;
        // The timer is shared between the list entry, its copies and the readyRead handler, so a
        // restart on new data is seen by closeIdle() and makeRoom().
        client.lastData = std::make_shared<QElapsedTimer>();
        client.lastData->start();
        client.socket = socket;
        client.address = address;
        // The first lines are judged against what the same sender's connections left unfinished.
        client.pending = m_carries.Connection(address, m_carries.peerName(address));
        if (refused) {
            refuse(client);
            continue;
        }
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
        // An accepted socket is already connected, hence false for connecting: a network error is
        // reported as Receive, not Connect.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, address](QAbstractSocket::SocketError error) {
            SocketErrorKind kind;
            if (MapSocketError(error, false, kind) && onClientError)
                onClientError(address, kind);
        });
        const bool quiet = churn(address, true);
        if (onClientConnect)
            onClientConnect(socket, quiet);
    }
}

// ---- writes from any thread ----

bool WriteSocketByte(SocketThread &thread, const QPointer<QTcpSocket> &socket, char byte)
{
    bool ok = false;
    // The call blocks until the write has run, which is why ok can be captured by reference. The
    // socket is tested inside it, on the thread that owns it, so it cannot disappear between the
    // test and the write.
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
    // On the socket thread the write happens at once, with a real result, and goes ahead of writes
    // still queued by other threads.
    if (thread.IsCurrent()) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        const bool ok = socket->write(bytes) == bytes.size();
        socket->flush();
        return ok;
    }
    // The socket pointer and the bytes are captured by value, as the caller does not wait. From
    // here true means queued: if the connection is gone when the call runs, the bytes are dropped
    // without notice.
    thread.Post([socket, bytes] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            socket->flush();
        }
    });
    return true;
}

} // namespace wdorn
