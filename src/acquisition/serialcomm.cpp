/*
 * Drives a serial line through POSIX termios for both the receiving and the forwarding port.
 * Settings load from the key a subclass supplies, UpdateDcb turns the three ids into Dcb, and Open
 * hands Dcb to the driver, so a change made while the port is open takes effect at the next Open.
 * m_lock covers the descriptor and the notice; the private helpers expect their caller to hold it.
 * Open reports failure by throwing, while the transfer and control calls return false.
 */
#include "acquisition/serialcomm.h"

#include "acquisition/recvsettings.h"
#include "platform/settingsstore.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace wdorn {

namespace {

QString errorText(int code)
{
    // strerror answers in the locale's encoding, hence fromLocal8Bit. EINVAL gives "error 22: "
    // and the system's text.
    return QStringLiteral("error %1: %2").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

// termios takes a code for each usual rate, not the number itself; found tells configure whether
// baud has one.
speed_t standardSpeed(quint32 baud, bool &found)
{
    found = true;
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    // The B9600 returned here only fills the termios fields until SetCustomBaudRate sets the real
    // rate, as for 250000.
    default: found = false; return B9600;
    }
}

tcflag_t byteSizeFlag(int size)
{
    switch (size) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return 0;
    }
}

// Waits until fd is ready for events or the deadline passed; false on a time-out or error.
bool waitReady(int fd, short events, qint64 remainingMs)
{
    pollfd p{fd, events, 0};
    int rc;
    do {
        // A negative time-out would make poll wait without end, so a deadline already passed
        // becomes 0.
        rc = ::poll(&p, 1, int(qMax<qint64>(0, remainingMs)));
    } while (rc < 0 && errno == EINTR);
    // A hang-up or error without the requested event gives false, which Write treats as a
    // time-out.
    return rc > 0 && (p.revents & events);
}

} // namespace

IvlSerial::IvlSerial() = default;

IvlSerial::~IvlSerial()
{
    Close();
}

QString IvlSerial::DevicePath() const
{
    // A name made only of blanks counts as unset, and ComPort decides.
    const QString name = DeviceName.trimmed();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("/dev/ttyS%1").arg(ComPort - 1);
}

QString IvlSerial::OpenNotice() const
{
    // Open rewrites the notice under the same lock, so the copy is taken while it is held.
    TvlCsGuard guard(m_lock);
    return m_notice;
}

int IvlSerial::Handle() const
{
    TvlCsGuard guard(m_lock);
    return m_fd;
}

void IvlSerial::SetStopBitValueId(int id)
{
    StopBitValueId = (id >= 0 && id <= 2) ? id : 0;
}

void IvlSerial::SetParityStyleId(int id)
{
    // 2 is the no-parity id: it reaches the default branch of UpdateDcb.
    ParityStyleId = (id >= 0 && id <= 4) ? id : 2;
}

void IvlSerial::SetFlowCtrlStyleId(int id)
{
    FlowCtrlStyleId = (id >= 0 && id <= 2) ? id : 1;
}

// The ids and Dcb number parity differently, so this is the one place that translates: id 0 (even)
// becomes Parity 2, id 3 (odd) becomes 1. Baud rate and byte size are left alone.
void IvlSerial::UpdateDcb()
{
    Dcb.StopBits = StopBitValueId;
    Dcb.fParity = true;
    switch (ParityStyleId) {
    case 0: Dcb.Parity = 2; break;   // even
    case 1: Dcb.Parity = 3; break;   // mark
    case 3: Dcb.Parity = 1; break;   // odd
    case 4: Dcb.Parity = 4; break;   // space
    default: Dcb.Parity = 0; Dcb.fParity = false; break;
    }
    // Id 0 selects XON/XOFF and id 1 the hardware lines; id 2 leaves both off.
    Dcb.fOutX = Dcb.fInX = (FlowCtrlStyleId == 0);
    Dcb.fOutxCtsFlow = Dcb.fOutxDsrFlow = (FlowCtrlStyleId == 1);
    Dcb.fDtrControl = 1;
    Dcb.fRtsControl = 1;
}

namespace {

TSerialPortSettings portValuesOf(const IvlSerial &port)
{
    TSerialPortSettings values;
    values.ComPort = port.ComPort;
    values.DeviceName = port.DeviceName;
    values.BaudRate = int(port.Dcb.BaudRate);
    values.ByteSize = port.Dcb.ByteSize;
    values.StopBitValueId = port.StopBitValueId;
    values.ParityStyleId = port.ParityStyleId;
    values.FlowCtrlStyleId = port.FlowCtrlStyleId;
    return values;
}

} // namespace

void IvlSerial::LoadPortValues(const QString &key)
{
    // Load starts from the port's present values, so whatever it leaves alone keeps its current
    // setting. If it throws, no field of the port has changed yet.
    TSerialPortSettings values = portValuesOf(*this);
    values.Load(key);
    ComPort = values.ComPort;
    DeviceName = values.DeviceName;
    Dcb.BaudRate = quint32(values.BaudRate);
    Dcb.ByteSize = values.ByteSize;
    SetStopBitValueId(values.StopBitValueId);
    SetParityStyleId(values.ParityStyleId);
    SetFlowCtrlStyleId(values.FlowCtrlStyleId);
    // Must come after the three setters, because Dcb is derived from the ids they store.
    UpdateDcb();
}

void IvlSerial::SavePortValues(const QString &key)
{
    TSerialPortSettings values = portValuesOf(*this);
    // Stored in the trimmed form that DevicePath uses; the port's own field stays as typed.
    values.DeviceName = DeviceName.trimmed();
    values.Save(key);
}

void IvlSerial::LoadSettings()
{
    // GetKeyPath is pure virtual in this class, so the subclass constructors do the loading; the
    // base constructor could not call it.
    LoadPortValues(GetKeyPath());
}

void IvlSerial::SaveSettings()
{
    SavePortValues(GetKeyPath());
}

bool IvlSerial::IsOpen() const
{
    TvlCsGuard guard(m_lock);
    return m_fd >= 0;
}

// Builds the line settings, applies them, then reads them back. Any throw leaves the descriptor
// for Open to close.
void IvlSerial::configure(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        throw EvlSerialError(errorText(errno));
    ::cfmakeraw(&tio);
    // CLOCAL ignores the carrier line, so a cable without it still works; CREAD enables the
    // receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    // Clears what an earlier user of the device may have left, since the steps below only add
    // flags.
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    const tcflag_t size = byteSizeFlag(Dcb.ByteSize);
    if (size == 0)
        throw EvlSerialError(errorText(EINVAL));
    tio.c_cflag |= size;
    // termios has a single flag for more than one stop bit, so 1 and 2 both set it.
    if (Dcb.StopBits == 1 || Dcb.StopBits == 2)
        tio.c_cflag |= CSTOPB;
    if (Dcb.StopBits == 1 && Dcb.ByteSize != 5)
        m_notice = QStringLiteral("Com%1: 1.5 个停止位在本系统上按 2 个停止位设置。").arg(ComPort);
    if (Dcb.fParity) {
        switch (Dcb.Parity) {
        case 1: tio.c_cflag |= PARENB | PARODD; break;
        case 2: tio.c_cflag |= PARENB; break;
        // CMSPAR fixes the parity bit: with PARODD it is always 1 (mark), without it always 0
        // (space).
        case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 4: tio.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
        if (Dcb.Parity != 0)
            tio.c_iflag |= INPCK;
    }
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // IXON pauses our output when the other end sends XOFF; IXOFF lets the driver send XOFF when
    // our input fills up.
    if (Dcb.fOutX)
        tio.c_iflag |= IXON;
    if (Dcb.fInX)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = cc_t(Dcb.XonChar);
    tio.c_cc[VSTOP] = cc_t(Dcb.XoffChar);
    if (Dcb.fOutxCtsFlow)
        tio.c_cflag |= CRTSCTS;
    // With both at 0 a read returns at once with whatever is buffered, possibly nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    bool standard = false;
    const speed_t speed = standardSpeed(Dcb.BaudRate, standard);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        throw EvlSerialError(errorText(errno));
    // Has to follow tcsetattr, which would otherwise put the B9600 placeholder back over the
    // custom rate.
    if (!standard && !SetCustomBaudRate(fd, Dcb.BaudRate))
        throw EvlSerialError(errorText(errno ? errno : EINVAL));

    // tcsetattr succeeds when any change applied: read back what matters.
    termios check{};
    if (::tcgetattr(fd, &check) != 0)
        throw EvlSerialError(errorText(errno));
    // Pseudo-terminals have no UART and keep 8 bits without parity whatever is asked.
    struct stat st {};
    const bool pty = ::fstat(fd, &st) == 0 && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
    const tcflag_t cmask = pty ? tcflag_t(CSTOPB) : tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    if ((check.c_cflag & cmask) != (tio.c_cflag & cmask)
        || (check.c_iflag & (IXON | IXOFF)) != (tio.c_iflag & (IXON | IXOFF)))
        throw EvlSerialError(errorText(EINVAL));
    // A custom rate has no code to compare here; SetCustomBaudRate has already read it back.
    if (standard && ::cfgetospeed(&check) != speed)
        throw EvlSerialError(errorText(EINVAL));
}

bool IvlSerial::Open()
{
    const QString device = DevicePath();
    QString failure;
    {
        TvlCsGuard guard(m_lock);
        // Comes before open: the old descriptor holds the device exclusively, which could refuse
        // our own second open.
        closeLocked();
        m_notice.clear();
        const QByteArray path = QFile::encodeName(device);
        // O_NONBLOCK keeps open from waiting for a carrier and later reads and writes from
        // blocking under the lock. O_NOCTTY stops the line from becoming the controlling terminal.
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            failure = QStringLiteral("Failed to open Com%1.\r\n%2").arg(ComPort).arg(errorText(errno));
        } else {
            // Stored before the setup steps so that closeLocked can release it when one of them
            // fails.
            m_fd = fd;
            try {
                if (::isatty(fd) == 0)
                    throw EvlSerialError(errorText(ENOTTY));
                // ENOTTY means the driver has no exclusive mode, which is tolerated.
                if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)
                    throw EvlSerialError(errorText(errno));
                configure(fd);
                const int dtr = TIOCM_DTR;
                const int rts = TIOCM_RTS;
                ::ioctl(fd, TIOCMBIS, &dtr);   // refused by pseudo-terminals: ignored
                ::ioctl(fd, TIOCMBIS, &rts);
                ::ioctl(fd, TIOCCBRK);
            } catch (const EvlSerialError &e) {
                failure = e.message();
            }
        }
        if (!failure.isEmpty())
            closeLocked();
    }
    if (!failure.isEmpty())
        throw EvlSerialError(failure);
    return true;
}

// Closing a closed port succeeds, so Open and the destructor may call this in any state.
bool IvlSerial::closeLocked()
{
    if (m_fd < 0)
        return true;
    // Output a flow-controlled line never takes would hold close() in the driver.
    int pending = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &pending) == 0 && pending > 0)
        ::tcflush(m_fd, TCOFLUSH);
    // On Linux the descriptor is already released when close reports EINTR or EIO; a retry could
    // hit a number another thread has just been given.
    if (::close(m_fd) != 0 && errno != EINTR && errno != EIO)
        return false;
    m_fd = -1;
    return true;
}

bool IvlSerial::Close()
{
    TvlCsGuard guard(m_lock);
    return closeLocked();
}

// True with read at 0 means that nothing was waiting; false means a closed port or a failed call.
bool IvlSerial::Read(void *buffer, quint32 count, quint32 &read)
{
    read = 0;
    TvlCsGuard guard(m_lock);
    if (m_fd < 0)
        return false;
    if (count == 0)
        return true;
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN;   // nothing buffered: a read that returns at once with 0 bytes
    read = quint32(n);
    return true;
}

bool IvlSerial::Write(const void *data, quint32 count, quint32 &written)
{
    written = 0;
    TvlCsGuard guard(m_lock);
    if (m_fd < 0)
        return false;
    const char *p = static_cast<const char *>(data);
    QElapsedTimer clock;
    clock.start();
    // The limit covers the whole call, not each pass: 100 bytes get 500 ms in all. The lock is
    // held throughout, so other users of the port wait that long at most for it.
    const qint64 allowed = qint64(count) * 5;
    while (written < count) {
        const ssize_t n = ::write(m_fd, p + written, count - written);
        if (n > 0) {
            // The driver may take only part of the data; the next pass continues after the
            // accepted bytes.
            written += quint32(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        const qint64 left = allowed - clock.elapsed();
        if (left <= 0 || !waitReady(m_fd, POLLOUT, left))
            break;   // time-out: a short count, like a write with write time-outs
    }
    return true;
}

// TIOCMBIS and TIOCMBIC change only the named line, so DTR and RTS can be switched independently.
bool IvlSerial::EscapeFunction(int func)
{
    TvlCsGuard guard(m_lock);
    if (m_fd < 0)
        return false;
    int bits;
    switch (func) {
    case SETDTR: bits = TIOCM_DTR; return ::ioctl(m_fd, TIOCMBIS, &bits) == 0;
    case CLRDTR: bits = TIOCM_DTR; return ::ioctl(m_fd, TIOCMBIC, &bits) == 0;
    case SETRTS: bits = TIOCM_RTS; return ::ioctl(m_fd, TIOCMBIS, &bits) == 0;
    case CLRRTS: bits = TIOCM_RTS; return ::ioctl(m_fd, TIOCMBIC, &bits) == 0;
    case SETBREAK: return ::ioctl(m_fd, TIOCSBRK) == 0;
    case CLRBREAK: return ::ioctl(m_fd, TIOCCBRK) == 0;
    // Suspends our own output in the driver; no XOFF character is sent to the other end.
    case SETXOFF: return ::tcflow(m_fd, TCOOFF) == 0;
    case SETXON: return ::tcflow(m_fd, TCOON) == 0;
    default: errno = EINVAL; return false;
    }
}

bool IvlSerial::Purge(quint32 flags)
{
    TvlCsGuard guard(m_lock);
    if (m_fd < 0)
        return false;
    // termios has no separate abort, so the abort and clear flags both end in the same tcflush.
    bool tx = flags & (PURGE_TXABORT | PURGE_TXCLEAR);
    const bool rx = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
    // Only output the driver still holds is discarded. A pseudo-terminal reports none, yet a flush
    // there drops bytes its other end has not picked up yet: a priority character sent just before
    // (the XOFF ahead of a stop command) must not vanish that way.
    int pending = 0;
    if (tx && ::ioctl(m_fd, TIOCOUTQ, &pending) == 0 && pending <= 0)
        tx = false;
    if (tx && rx)
        return ::tcflush(m_fd, TCIOFLUSH) == 0;
    if (tx)
        return ::tcflush(m_fd, TCOFLUSH) == 0;
    if (rx)
        return ::tcflush(m_fd, TCIFLUSH) == 0;
    // Nothing is left to discard, for example PURGE_TXCLEAR with an empty output queue, and that
    // counts as success.
    return true;
}

// Polls the queue count every 2 ms because tcdrain has no time limit. A limit of 20 allows about
// ten polls.
bool IvlSerial::drainLocked(int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int pending = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &pending) != 0)
            return ::tcdrain(m_fd) == 0;   // no queue count: this driver does not block on it
        if (pending <= 0)
            return true;
        if (clock.elapsed() >= limitMs)
            return false;
        ::usleep(2000);
    }
}

bool IvlSerial::Flush()
{
    TvlCsGuard guard(m_lock);
    if (m_fd < 0)
        return false;
    return drainLocked(kDrainLimitMs);
}

bool IvlSerial::TransmitChar(char c)
{
    quint32 written = 0;
    // Write takes the lock itself, so the guard is taken only afterwards.
    if (!Write(&c, 1, written) || written != 1)
        return false;
    // A priority character leaves ahead of what follows: give it the time of a few characters to
    // leave the driver, so that a purge right after it (the next command) cannot discard it.
    TvlCsGuard guard(m_lock);
    // The port may have been closed between the two locks. The drain result is ignored: the driver
    // has accepted the byte, so it counts as sent.
    if (m_fd >= 0)
        drainLocked(kPriorityDrainMs);
    return true;
}

bool IvlSerial::ClearError(quint32 &errors, quint32 &inQueue)
{
    errors = 0;
    inQueue = 0;
    TvlCsGuard guard(m_lock);
    // A closed port returns false without CE_IOE, so the caller can tell it from a line that hung
    // up.
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    // poll reports these three conditions without being asked for them. With 12 bytes still queued
    // the call gives true and 12; once they are read, it gives CE_IOE.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // Whatever is still buffered is read first; the hang-up counts once the queue is empty.
        int waiting = 0;
        if (::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            inQueue = quint32(waiting);
            return true;
        }
        errors = CE_IOE;
        return false;
    }
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0) {
        errors = CE_IOE;
        return false;
    }
    inQueue = quint32(qMax(0, waiting));
    return true;
}

// Flush and Write each take the lock in turn, so another thread's bytes may go out between them,
// but not inside the text.
bool IvlSerial::WriteText(const QByteArray &text)
{
    if (text.isEmpty() || !IsOpen())
        return false;
    Flush();   // bounded: a port that never drains still gets the write, which may time out short
    quint32 written = 0;
    return Write(text.constData(), quint32(text.size()), written) && written == quint32(text.size());
}

// ---- TPBXComm ----

TPBXComm::TPBXComm()
{
    // Inside a constructor the virtual call resolves to this class, so the key is the one returned
    // below.
    LoadSettings();
}

TPBXComm::~TPBXComm() = default;

QString TPBXComm::GetKeyPath() const
{
    return RecvSettingsKey(kRecvSerialFeature);
}

// ---- TForwardComm ----

TForwardComm::TForwardComm()
{
    LoadSettings();
}

TForwardComm::~TForwardComm() = default;

QString TForwardComm::GetKeyPath() const
{
    return RecvSettingsKey(kForwardSerialFeature);
}

void TForwardComm::LoadSettings()
{
    BForwardComm = ReadBForwardComm();
    // The qualified name calls the base version; a plain call would recurse.
    IvlSerial::LoadSettings();
}

void TForwardComm::SaveSettings()
{
    // Kept as 1 or 0 beside the port values, under the same key.
    SettingsStore::hklm().writeInteger(GetKeyPath(), QStringLiteral("BForwardComm"), BForwardComm ? 1 : 0);
    IvlSerial::SaveSettings();
}

} // namespace wdorn
