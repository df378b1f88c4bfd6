#pragma once
// Sockets of the links to the exchange. A link object lives on one thread with an event loop: the
// forwarder's on the main thread, each receiver's on its own socket thread (SocketThread), so that
// reception never waits for the main thread. The owner makes, uses and deletes the link on that
// thread only; the link turns the socket's events into callbacks that run there too.
#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QThread>

#include "acquisition/hdextract.h"

#include <functional>
#include <memory>

class QTcpServer;
class QTimer;
class QTcpSocket;

namespace wdorn {

// Bytes taken from a receiving socket per read; the socket's own buffer holds no more, so a sender
// faster than the pipeline waits in the network, not in memory.
inline constexpr qint64 kSocketReadChunk = 64 * 1024;

// A thread with its own event loop for one receiver's sockets; it runs from construction to
// destruction. Everything made on it must be deleted on it before the destructor runs.
class SocketThread {
public:
    explicit SocketThread(const QString &name);
    ~SocketThread();
    SocketThread(const SocketThread &) = delete;
    SocketThread &operator=(const SocketThread &) = delete;

    // fn on the socket thread: directly when already there, otherwise a blocking call; an exception
    // thrown by fn is carried back. fn must never wait for the calling thread.
    void Run(const std::function<void()> &fn);
    // Queued, in order; never blocks.
    void Post(std::function<void()> fn);
    bool IsCurrent() const;

private:
    QThread m_thread;
    QObject *m_context;   // lives on m_thread; the target of the calls
};

// The error kinds the status texts are chosen by.
enum class SocketErrorKind { General, Send, Receive, Connect, Disconnect, Accept, Lookup };
// While connecting every failure to reach the peer is a connect error; a look-up failure is its own
// kind. False for RemoteHostClosedError: the disconnect event reports that.
bool MapSocketError(QAbstractSocket::SocketError error, bool connecting, SocketErrorKind &kind);
// A link's status texts per error kind; a kind without a text of its own (general, look-up, and
// any left empty) gets other.
struct SocketErrorTexts {
    QString send, receive, connect, disconnect, accept, other;
    const QString &text(SocketErrorKind kind) const;
};
// A socket error in the program's own words (Chinese), in place of Qt's English text (the
// listening failure's line).
QString SocketErrorWords(QAbstractSocket::SocketError error);

// The carries of a link's senders (HdCarry), by sender, each read from its file at its first use.
// Carries not in use beyond kMaxSenders are let go (their files keep them). Link thread only.
class HdCarries {
public:
    static constexpr int kMaxSenders = 1024;
    std::shared_ptr<HdCarry> Sender(const QString &key, const QString &peer);
    // A pending line for a new connection of the sender.
    std::shared_ptr<HdPendingLine> Connection(const QString &key, const QString &peer);
    // fn for each carry that holds something (the link's tick hands them to the extractor); at
    // the first call the senders whose files hold something are read in, so what a stop or a
    // kill left is settled without waiting for the sender.
    void Settle(const std::function<void(HdCarry &)> &fn);
    // The message window's name of a sender (its key by default).
    std::function<QString(const QString &key)> peerName;
    static constexpr int kTickMs = 1000;

private:
    QHash<QString, std::shared_ptr<HdCarry>> m_senders;
    bool m_filesRead = false;
    QHash<QString, quint64> m_used;
    quint64 m_count = 0;   // connections made
};

// One outgoing connection (the TCP client receiver and the forwarder).
class TcpClientLink : public QObject {
    Q_OBJECT
public:
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;                 // after the last data was read
    std::function<void(const QByteArray &)> onRead;       // unset: data stays in the socket
    std::function<void(SocketErrorKind)> onError;
    // False while the receiver has no room: the data stays in the socket and is read later (what a
    // connection that ended still holds is read whatever the room).
    std::function<bool()> canRead;

    explicit TcpClientLink(bool lowDelay, QObject *parent = nullptr);
    ~TcpClientLink() override;

    // Starts connecting unless connected or connecting. Raises Exception("No address specified")
    // for an empty host.
    void Open(const QString &host, quint16 port);
    void Close();
    bool IsActive() const;      // connecting or connected
    bool IsConnected() const;
    // False when not connected. Writes go out from the event loop (the socket is non-blocking).
    bool Write(const QByteArray &bytes);
    QTcpSocket *Socket() const { return m_socket; }

private:
    void readSome(bool all = false);

    QTcpSocket *m_socket;
    QTimer *m_retry;
    bool m_closing = false;
};

// A listening socket with its clients; each client has its own pending line. When every slot is
// taken, a new connection takes a slot from the address that holds the most connections (the one
// of them idle longest): a host with a single connection keeps it, so a crowd from one address
// never pushes the exchange out. When every address holds one, the newcomer is refused.
class TcpServerLink : public QObject {
    Q_OBJECT
public:
    struct Client {
        QPointer<QTcpSocket> socket;
        std::shared_ptr<HdPendingLine> pending;
        QString address;
        std::shared_ptr<QElapsedTimer> lastData;
    };
    std::function<void()> onListen;
    // quiet: the address connects and disconnects too often for a line each (see onChurnEnded).
    std::function<void(QTcpSocket *, bool quiet)> onClientConnect;
    std::function<void(const QString &address, bool quiet)> onClientDisconnect;
    // An episode of an address connecting and disconnecting again and again ended (the address
    // was quiet for kChurnGapMs, or the link closed): the connections and disconnections in it
    // that got no line of their own, and how long it lasted.
    std::function<void(const QString &address, int connects, int disconnects, qint64 ms)> onChurnEnded;
    // Reads what it can take (at most kSocketReadChunk); what stays in the socket is offered
    // again shortly. final: the connection ended, everything it still holds is read.
    std::function<void(QTcpSocket *, HdPendingLine &, bool final)> onClientRead;
    std::function<void(const QString &address, SocketErrorKind)> onClientError;
    // A connection closed after IdleMs without data.
    std::function<void(const QString &address, int idleMs)> onClientIdle;
    // A connection closed to make room for a newcomer: once per episode of full slots (the first
    // one); the episode ends when a slot frees by itself or the link closes, with the number of
    // connections closed in it (refused newcomers counted). held: the connections the address held.
    std::function<void(const QString &address, qint64 idleMs, const QString &newcomer, int maxClients, int held)> onEvicted;
    std::function<void(int count)> onEvictionsEnded;
    // A newcomer refused because every address holds a single connection: it is read for
    // kRefusedReadMs (what it sent right after connecting included), then closed. Once per address
    // in an episode of full slots, for the first kRefusedNamed addresses.
    std::function<void(const QString &address, int maxClients)> onRefused;
    // Any status text of the link (a connection ended inside a line).
    std::function<void(const QString &text)> onStatus;
    // Every HdCarries::kTickMs, for each sender's carry that holds something.
    std::function<void(HdCarry &)> onSettle;

    static constexpr int kMaxClients = 64;
    static constexpr int kIdleMs = 30 * 60 * 1000;
    // Connections and disconnections of one address less than kChurnGapMs apart: from the
    // kChurnLines-th on they get no line of their own.
    static constexpr int kChurnGapMs = 10 * 1000;
    static constexpr int kChurnLines = 4;
    static constexpr int kRefusedReadMs = 1000;
    static constexpr int kRefusedNamed = 100;   // addresses named in one episode of full slots
    void SetLimits(int maxClients, int idleMs);   // tests

    explicit TcpServerLink(QObject *parent = nullptr);
    ~TcpServerLink() override;

    // Listens on every interface; raises Exception with
    // "Windows socket error: %s (%d), on API '%s'" when it cannot.
    void Open(quint16 port);
    void Close();   // closes every client and the listening socket
    bool IsActive() const;
    quint16 Port() const;
    QString LocalHostName() const;
    // The clients as they are now (link thread); a socket may be gone by the time it is used.
    QList<QPointer<QTcpSocket>> Clients() const;
    int ClientCount() const;

private:
    void accept();
    // False when the newcomer must be refused (every address holds a single connection).
    bool makeRoom(const QString &newcomer);
    void endEvictions();
    // Reads what the connection received, then aborts it.
    void closeClient(const Client &client);
    // Counts a connect or disconnect of address; true when it gets no line of its own.
    bool churn(const QString &address, bool connect);
    void endChurn(bool all);
    void clientGone(QTcpSocket *socket, const QString &address, const std::shared_ptr<HdPendingLine> &pending);
    // A connection that ended inside a line: the message window says the head is kept.
    void reportKept(const QString &address, const HdPendingLine &pending);
    // A refused connection: read, then closed.
    void refuse(const Client &client);
    void endRefused(QTcpSocket *socket);
    void offerPending();
    void closeIdle();

    QTcpServer *m_server;
    QList<Client> m_clients;
    QTimer *m_retry;
    QTimer *m_idle;
    QTimer *m_tick;
    int m_maxClients = kMaxClients;
    int m_idleMs = kIdleMs;
    bool m_closing = false;
    HdCarries m_carries;
    int m_evicted = 0;   // connections closed for room in the current episode
    QList<Client> m_refused;          // refused connections read until they are closed
    QSet<QString> m_refusedNamed;     // addresses whose refusal the episode named
    struct Churn {
        int events = 0;        // connects and disconnects less than the gap apart
        int connects = 0;      // without a line of their own
        int disconnects = 0;
        QElapsedTimer first, last;
    };
    QHash<QString, Churn> m_churn;
};

// One byte to a socket of the socket thread, from any thread (the write runs there); false when the
// socket is gone or no longer connected.
bool WriteSocketByte(SocketThread &thread, const QPointer<QTcpSocket> &socket, char byte);
// A text to a socket of the socket thread, from any thread (queued, in order).
bool WriteSocketBytes(SocketThread &thread, const QPointer<QTcpSocket> &socket, const QByteArray &bytes);

} // namespace wdorn
