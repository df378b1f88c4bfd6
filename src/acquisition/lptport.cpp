/*
 * Implements the port the receiver reads through, once over Linux ppdev and once as a simulation
 * in memory. The settings travel as a device name: LptDeviceName builds it, and each Open parses
 * or compares it to decide whether there is a matching port. Both ports build their control
 * replies with the same little-endian helpers, so the receiver decodes them alike. Reads and
 * control codes need a successful Open first. CreateLptPort and IsLptPortUsable prefer an
 * installed factory over the real device.
 */
#include "acquisition/lptport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace wdorn {

// The base is cut to 16 bits and padded to four hex digits, the form ParseLptDeviceName requires:
// 0x378 and 7 give io0378,4 and irq7.
QString LptDeviceName(int portBase, int irql)
{
    return QStringLiteral("\\\\.\\QZRTLPTIO\\lpt1\\io%1,4\\irq%2\\override")
        .arg(uint(portBase) & 0xFFFF, 4, 16, QLatin1Char('0'))
        .arg(irql);
}

// The pattern is anchored at both ends, so extra text makes it fail; both outputs then keep their
// old values.
bool ParseLptDeviceName(const QString &name, int &portBase, int &irql)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\\\\\.\\QZRTLPTIO\\lpt1\\io([0-9a-fA-F]{4}),4\\irq(\d+)\\override$)"));
    const QRegularExpressionMatch m = re.match(name);
    if (!m.hasMatch())
        return false;
    portBase = m.captured(1).toInt(nullptr, 16);
    irql = m.captured(2).toInt();
    return true;
}

namespace {

QByteArray interruptReply(quint16 result, quint16 irq)
{
    // The last two bytes stay zero; they are the reserved field of the reply.
    QByteArray reply(6, '\0');
    qToLittleEndian<quint16>(result, reply.data());
    qToLittleEndian<quint16>(irq, reply.data() + 2);
    return reply;
}

QByteArray portInfoReply(quint32 base, quint32 irq)
{
    QByteArray reply(8, '\0');
    qToLittleEndian<quint32>(base, reply.data());
    qToLittleEndian<quint32>(irq, reply.data() + 4);
    return reply;
}

// The first number of a /proc/sys/dev/parport/<port>/<value> file; -1 when unreadable.
long procValue(const QString &port, const char *value)
{
    QFile f(QStringLiteral("/proc/sys/dev/parport/%1/%2").arg(port, QLatin1String(value)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // simplified() turns tabs and the line end into single spaces, so the first part is a bare
    // number: "888\t1912\n" gives 888, which is 0x378. An empty file leaves one empty part, whose
    // conversion fails and gives -1.
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    bool ok = false;
    const long v = parts.isEmpty() ? -1 : parts.first().toLong(&ok);
    return ok ? v : -1;
}

QStringList parportDevices()
{
    // Device nodes are neither regular files nor directories, so QDir lists them only with
    // QDir::System.
    return QDir(QStringLiteral("/dev"))
        .entryList({QStringLiteral("parport*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

std::mutex g_factoryLock;
LptPortFactory g_factory;

} // namespace

// ---------------------------------------------------------------------------------------------
// ppdev

TPpdevLptPort::~TPpdevLptPort()
{
    Close();
}

bool TPpdevLptPort::Open(const QString &deviceName)
{
    // Opening again first releases and closes a port that is still held.
    Close();
    int base = 0;
    int irq = 0;
    if (!ParseLptDeviceName(deviceName, base, irq)) {
        m_error = ENOENT;
        return false;
    }
    const QStringList devices = parportDevices();
    QString chosen;
    bool anyInfo = false;
    for (const QString &dev : devices) {
        const long b = procValue(dev, "base-addr");
        // Remembers whether some port reported its address at all, which decides on the fallback
        // below.
        anyInfo = anyInfo || b >= 0;
        if (b == base) {
            chosen = dev;
            // An unreadable or negative interrupt number becomes 0, as m_irq is unsigned.
            m_irq = quint32(qMax(0L, procValue(dev, "irq")));
            break;
        }
    }
    // The fallback applies only when no port reported an address. If some did and none matched,
    // taking parport0 would read from a port other than the configured one. The interrupt then
    // comes from the name, as the system gave none.
    if (chosen.isEmpty() && !anyInfo && devices.contains(QStringLiteral("parport0"))) {
        chosen = QStringLiteral("parport0");
        m_irq = quint32(irq);
    }
    if (chosen.isEmpty()) {
        m_error = ENODEV;  // no port at that base address
        return false;
    }
    m_path = QStringLiteral("/dev/") + chosen;
    m_base = quint32(base);
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    // ppdev refuses data and mode requests on a port that is not claimed. The error is stored
    // before Close, whose system calls may change errno.
    if (::ioctl(m_fd, PPCLAIM) != 0) {
        m_error = errno;
        Close();
        return false;
    }
    m_claimed = true;
    return true;
}

void TPpdevLptPort::Close()
{
    if (m_fd < 0)
        return;
    // An open whose claim failed also comes through here and has nothing to release.
    if (m_claimed)
        ::ioctl(m_fd, PPRELEASE);
    m_claimed = false;
    ::close(m_fd);
    m_fd = -1;
}

bool TPpdevLptPort::DeviceIoControl(quint32 code, QByteArray &reply)
{
    reply.clear();
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    switch (code) {
    case kLptIoctlEnableInterrupt: {
        // Data lines as inputs; the claim has switched the port's interrupt on. A strobe from the
        // exchange (wired to ACK) raises the interrupt that announces each byte.
        int mode = IEEE1284_MODE_BYTE;
        ::ioctl(m_fd, PPSETMODE, &mode);
        int reverse = 1;
        if (::ioctl(m_fd, PPDATADIR, &reverse) != 0) {
            m_error = errno;
            return false;
        }
        // Without this, an interrupt counted before the set-up would make the first ReadByte
        // deliver a byte that was never announced.
        int pending = 0;
        ::ioctl(m_fd, PPCLRIRQ, &pending);  // forget interrupts from before
        reply = interruptReply(1, quint16(m_irq));
        return true;
    }
    case kLptIoctlGetPortInfo:
        reply = portInfoReply(m_base, m_irq);
        return true;
    default:
        m_error = EINVAL;
        return false;
    }
}

IvlLptPort::ReadResult TPpdevLptPort::ReadByte(char &byte)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return ReadResult::Failed;
    }
    // A timeout of 0 makes poll return at once; the waiting is left to the receiver's PumpWait,
    // which also notices a stop.
    pollfd p{m_fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 0);
    if (n < 0) {
        m_error = errno;
        // A signal that interrupts the poll is no port error, so the caller just tries again.
        return errno == EINTR ? ReadResult::Pending : ReadResult::Failed;
    }
    // Error flags count only when no interrupt is waiting; a waiting byte is fetched first.
    if (n == 0 || !(p.revents & POLLIN))
        return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ? ReadResult::Failed : ReadResult::Pending;
    int count = 0;
    // Clearing the interrupt count ends the readable state; otherwise the next poll would report
    // the same byte again. It comes before the data read, so that an interrupt arriving in between
    // stays counted for the next call.
    if (::ioctl(m_fd, PPCLRIRQ, &count) != 0) {
        m_error = errno;
        return ReadResult::Failed;
    }
    unsigned char data = 0;
    if (::ioctl(m_fd, PPRDATA, &data) != 0) {
        m_error = errno;
        return ReadResult::Failed;
    }
    byte = char(data);
    return ReadResult::Byte;
}

// ---------------------------------------------------------------------------------------------
// Simulator

void TSimLptState::Feed(const QByteArray &data)
{
    // The test feeds from its own thread while the receiver reads, so every access to the queue
    // takes this lock.
    std::lock_guard<std::mutex> g(lock);
    bytes.insert(bytes.end(), data.begin(), data.end());
}

bool TSimLptPort::Open(const QString &deviceName)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    // Stored before the check, so a test can also see a name that was rejected.
    m_state->openedName = deviceName;
    if (deviceName != LptDeviceName(m_state->portBase, m_state->irql)) {
        m_error = 2;  // no such device
        return false;
    }
    m_state->open = true;
    return true;
}

void TSimLptPort::Close()
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->open = false;
}

bool TSimLptPort::IsOpen() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->open;
}

bool TSimLptPort::DeviceIoControl(quint32 code, QByteArray &reply)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    reply.clear();
    if (!m_state->open) {
        m_error = 6;  // invalid handle
        return false;
    }
    switch (code) {
    case kLptIoctlEnableInterrupt:
        if (m_state->refuseInterrupt) {
            m_error = m_state->interruptError;
            return false;
        }
        reply = interruptReply(1, quint16(m_state->irql));
        return true;
    case kLptIoctlGetPortInfo:
        // With emptyPortInfo the call still succeeds but the reply stays empty; the receiver then
        // shows a blank address and vector 0.
        if (!m_state->emptyPortInfo)
            reply = portInfoReply(quint32(m_state->portBase), quint32(m_state->irql));
        return true;
    default:
        m_error = 1;  // invalid function
        return false;
    }
}

IvlLptPort::ReadResult TSimLptPort::ReadByte(char &byte)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    // Counts each call, including those that find the port closed or the queue empty.
    ++m_state->reads;
    if (!m_state->open) {
        m_error = 6;
        return ReadResult::Failed;
    }
    // A drained queue means a quiet line, not an error, so later Feed calls are still picked up.
    if (m_state->bytes.empty())
        return ReadResult::Pending;
    byte = m_state->bytes.front();
    m_state->bytes.pop_front();
    return ReadResult::Byte;
}

// ---------------------------------------------------------------------------------------------

void SetLptPortFactory(LptPortFactory factory)
{
    std::lock_guard<std::mutex> g(g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<IvlLptPort> CreateLptPort()
{
    {
        std::lock_guard<std::mutex> g(g_factoryLock);
        // The factory runs with the lock held, so it must not call SetLptPortFactory,
        // CreateLptPort or IsLptPortUsable: the mutex is not recursive.
        if (g_factory)
            return g_factory();
    }
    return std::make_unique<TPpdevLptPort>();
}

bool IsLptPortUsable()
{
    {
        std::lock_guard<std::mutex> g(g_factoryLock);
        // The factory is not called here, so the check creates no port.
        if (g_factory)
            return true;
    }
    for (const QString &dev : parportDevices()) {
        // Tries only to open each device, without claiming it or comparing its address, so a later
        // Open for the configured port can still fail.
        const int fd = ::open(QFile::encodeName(QStringLiteral("/dev/") + dev).constData(),
                              O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

} // namespace wdorn
