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

// Unfinished lines of connections that ended, per peer, for the same peer's later connections: the
// extractor judges the lines those connections complete against them (a line cut by a reconnect is
// joined to its rest). A fragment nothing settles within kKeepMs goes out as a line of its own, as
// do all at a stop and the oldest beyond kMaxPerPeer. Used on the link's thread only.
// Why a fragment goes out as a line of its own (never a call): its window ended, reception stopped,
// too many kept, another record came instead of its rest, its record came again whole, or its rest
// cannot be told from its record sent again.
enum class FragmentOut { Expired, Stopping, TooMany, TooManyPeers, NotContinued, Resent, Undecided };
class FragmentCarry {
public:
    static constexpr int kKeepMs = 5 * 60 * 1000;
    static constexpr int kMaxPerPeer = 8;
    static constexpr int kMaxPeers = 256;
    struct Out {
        QString peer;   // as the message window names it
        HdFragment fragment;
        FragmentOut why = FragmentOut::Expired;
    };

    // The fragments of peer (made on first use), for a new connection's pending line.
    std::shared_ptr<HdFragments> Peer(const QString &peer, const QString &description);
    // Moves an ended connection's unfinished line (its text and its held bytes) to its peer's
    // fragments; the characters kept (0: none). Beyond kMaxPerPeer the oldest comes out in
    // overflow, and beyond kMaxPeers peers holding fragments those of the peer whose fragment is
    // oldest.
    int Keep(const QString &peer, const QString &description, HdPendingLine &pending, QList<Out> &overflow);
    // Takes out what was kept longer than the window (everything with all), oldest first.
    QList<Out> TakeExpired(bool all);
    void SetKeepMs(int ms) { m_keepMs = ms; }   // tests

private:
    void limitPeers(const QString &keeping, QList<Out> &overflow);

    QHash<QString, std::shared_ptr<HdFragments>> m_peers;
    int m_keepMs = kKeepMs;
    quint64 m_serial = 0;   // fragments in the order they were kept
};

// Status texts of the fragment carry-over, for the peer description given ("话单发送端 1.2.3.4").
QString FragmentKeptText(const QString &peer, int chars);
QString FragmentResumedText(const QString &peer, int chars);
// A kept fragment goes out as a line of its own, and why; the line is named (no call is made of it).
QString FragmentOutText(const QString &peer, const QString &text, FragmentOut why);
// A line that may be a kept fragment's rest and is not joined to any: no call is made of it.
QString FragmentTailText(const QString &peer, const QString &line);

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
    // A kept fragment goes out as a line of its own.
    std::function<void(const QString &peer, const HdFragment &fragment, FragmentOut why)> onFragmentOut;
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
    // Any status text of the link (the fragment carry-over).
    std::function<void(const QString &text)> onStatus;

    static constexpr int kMaxClients = 64;
    static constexpr int kIdleMs = 30 * 60 * 1000;
    // Connections and disconnections of one address less than kChurnGapMs apart: from the
    // kChurnLines-th on they get no line of their own.
    static constexpr int kChurnGapMs = 10 * 1000;
    static constexpr int kChurnLines = 4;
    static constexpr int kRefusedReadMs = 1000;
    static constexpr int kRefusedNamed = 100;   // addresses named in one episode of full slots
    void SetLimits(int maxClients, int idleMs);   // tests
    FragmentCarry &Carry() { return m_carry; }    // tests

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
    // The unfinished line of a connection that ended is kept for its address.
    void keepFragment(const QString &address, HdPendingLine &pending);
    // A refused connection: read, then closed.
    void refuse(const Client &client);
    void endRefused(QTcpSocket *socket);
    void offerPending();
    void closeIdle();
    void reportExpired(bool all);

    QTcpServer *m_server;
    QList<Client> m_clients;
    QTimer *m_retry;
    QTimer *m_idle;
    int m_maxClients = kMaxClients;
    int m_idleMs = kIdleMs;
    bool m_closing = false;
    FragmentCarry m_carry;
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
