#pragma once
// Sockets of the links to the exchange, on the main thread. A worker owns one link object, made and
// deleted on the main thread (its own constructor and destructor run there), and reaches it only
// through runOnMain / postToMain. The link turns the socket's events into callbacks that run on the
// main thread too.
#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTimer;
class QTcpSocket;

namespace wdorn {

class HdPendingLine;

// Bytes taken from a receiving socket per read; the socket's own buffer holds no more, so a sender
// faster than the pipeline waits in the network, not in memory.
inline constexpr qint64 kSocketReadChunk = 64 * 1024;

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

// One outgoing connection (the TCP client receiver and the forwarder).
class TcpClientLink : public QObject {
    Q_OBJECT
public:
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<void(const QByteArray &)> onRead;       // unset: data stays in the socket
    std::function<void(SocketErrorKind)> onError;
    // False while the receiver has no room: the data stays in the socket and is read later.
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
    void readSome();

    QTcpSocket *m_socket;
    QTimer *m_retry;
    bool m_closing = false;
};

// A listening socket with its clients; each client has its own pending line.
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
    std::function<void(QTcpSocket *)> onClientConnect;
    std::function<void(const QString &address)> onClientDisconnect;
    // Reads what it can take (at most kSocketReadChunk); what stays in the socket is offered
    // again shortly.
    std::function<void(QTcpSocket *, HdPendingLine &)> onClientRead;
    std::function<void(const QString &address, SocketErrorKind)> onClientError;
    // A connection refused because MaxClients are connected (once until one leaves), and one
    // closed after IdleMs without data.
    std::function<void(const QString &address, int maxClients)> onClientRefused;
    std::function<void(const QString &address, int idleMs)> onClientIdle;

    static constexpr int kMaxClients = 64;
    static constexpr int kIdleMs = 30 * 60 * 1000;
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
    // The clients as they are now (main thread); a socket may be gone by the time it is used.
    QList<QPointer<QTcpSocket>> Clients() const;
    int ClientCount() const;

private:
    void accept();
    void offerPending();
    void closeIdle();

    QTcpServer *m_server;
    QList<Client> m_clients;
    QTimer *m_retry;
    QTimer *m_idle;
    int m_maxClients = kMaxClients;
    int m_idleMs = kIdleMs;
    bool m_refusalReported = false;
};

// One byte to a socket from any thread: the write runs on the main thread; false when the socket
// is gone or no longer connected.
bool WriteByteOnMain(const QPointer<QTcpSocket> &socket, char byte);
// A text to a socket from any thread (queued, in order).
bool WriteBytesOnMain(const QPointer<QTcpSocket> &socket, const QByteArray &bytes);

} // namespace wdorn
