#pragma once
// A socat pseudo-terminal pair for serial tests: <dir>/ttyA is the port under test (through the
// DeviceName setting), <dir>/ttyB the far end, opened raw by the test.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace wdorn::test {

class SocatPair {
public:
    explicit SocatPair(const QString &dir) : m_dir(dir) {}
    ~SocatPair() { stop(); }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty(); }

    QString portA() const { return m_dir + QStringLiteral("/ttyA"); }
    QString portB() const { return m_dir + QStringLiteral("/ttyB"); }

    bool start()
    {
        stop();
        QFile::remove(portA());
        QFile::remove(portB());
        m_proc.setProgram(QStringLiteral("socat"));
        m_proc.setArguments({QStringLiteral("pty,raw,echo=0,link=%1").arg(portA()),
                             QStringLiteral("pty,raw,echo=0,link=%1").arg(portB())});
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!m_proc.waitForStarted(3000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (QFileInfo::exists(portA()) && QFileInfo::exists(portB()))
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    void stop()
    {
        closePeer();
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(3000)) {
                m_proc.kill();
                m_proc.waitForFinished(3000);
            }
        }
    }

    // Opens the far end raw and non-blocking.
    bool openPeer()
    {
        closePeer();
        m_peer = ::open(QFile::encodeName(portB()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_peer < 0)
            return false;
        termios tio{};
        ::tcgetattr(m_peer, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_peer, TCSANOW, &tio);
        return true;
    }
    void closePeer()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = -1;
    }
    int peer() const { return m_peer; }

    bool writePeer(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_peer, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            else
                QThread::msleep(1);
        }
        return true;
    }

    // Now on the monotonic clock that arrival times are given on, in microseconds.
    static qint64 nowUs()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Reads from the far end until count bytes arrived or ms passed; with times, the arrival time
    // of each byte (read one byte at a time) as nowUs() gives it. Delivery under load only delays
    // an arrival, so "arrived at least x after a moment before the send" is a sound check, while
    // gaps between two arrivals are not.
    QByteArray readPeer(int count, int ms, QList<qint64> *times = nullptr)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (out.size() < count && t.elapsed() < ms) {
            pollfd p{m_peer, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = ::read(m_peer, buf, times ? 1 : sizeof buf);
                if (n > 0) {
                    out.append(buf, n);
                    if (times)
                        times->append(nowUs());
                }
            }
        }
        return out;
    }

private:
    QString m_dir;
    QProcess m_proc;
    int m_peer = -1;
};

} // namespace wdorn::test
