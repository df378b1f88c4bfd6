// Arbitrary baud rates through termios2. Kept apart: <asm/termbits.h> clashes with <termios.h>.
#include <QtGlobal>

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace wdorn {

bool SetCustomBaudRate(int fd, quint32 baud)
{
    struct termios2 tio {};
    // Starts from the driver's current settings, so the parity and flow control just applied by
    // configure survive.
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    // BOTHER tells the kernel to take the rate from the numeric speed fields instead of a code.
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    tio.c_cflag &= ~(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return false;
    struct termios2 check {};
    if (::ioctl(fd, TCGETS2, &check) != 0)
        return false;
    // A driver may settle on a nearby rate; anything but an exact match is refused.
    if (check.c_ospeed != baud) {
        errno = EINVAL;
        return false;
    }
    return true;
}

quint32 GetActualBaudRate(int fd)
{
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return tio.c_ospeed;
}

} // namespace wdorn
