/*
 * Prepares ahead of time all that the SIGBUS handler needs, because a signal handler may neither
 * allocate memory nor use Qt. Installing encodes the message and the file name into static buffers
 * and then registers the handler. A fault only copies those bytes to standard error and to the
 * note file, which the next start reads and deletes.
 */
#include "platform/busfault.h"

#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wdorn {

namespace {

// Filled before the handler is installed; the handler only reads them.
char g_notePath[4096];
char g_note[1024];
size_t g_noteLength = 0;

void writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        // write may take fewer bytes than asked, so the loop goes on with the rest; an error ends
        // it.
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= size_t(w);
    }
}

// Async-signal-safe: open, write, close only. SA_RESETHAND: returning re-runs the faulting access,
// which now ends the program as SIGBUS does.
void onBusFault(int)
{
    writeAll(2, g_note, g_noteLength);
    if (g_notePath[0]) {
        const int fd = ::open(g_notePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, g_note, g_noteLength);
            ::close(fd);
        }
    }
}

} // namespace

void InstallBusFaultNote(const QString &notePath)
{
    const QByteArray note = QStringLiteral(
        "程序因总线错误(SIGBUS)而终止：一个映射到内存的文件不能再读写。最常见的原因是数据库的共享内存文件"
        "（如 rusk.db-shm）被设为只读或不可修改、被截断，或者磁盘已满。请恢复该文件的写权限并确保磁盘有空间，"
        "然后重新启动程序；已接收的话单保存在接收日志中，重新启动后会自动存储。\n").toUtf8();
    g_noteLength = std::min(sizeof g_note, size_t(note.size()));
    std::memcpy(g_note, note.constData(), g_noteLength);
    const QByteArray path = QFile::encodeName(notePath);
    std::memset(g_notePath, 0, sizeof g_notePath);
    // A path that does not fit with its terminating zero leaves g_notePath empty, and the handler
    // then writes to standard error only.
    if (size_t(path.size()) < sizeof g_notePath)
        std::memcpy(g_notePath, path.constData(), size_t(path.size()));
    struct sigaction sa {};
    sa.sa_handler = onBusFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(SIGBUS, &sa, nullptr);
}

QString TakeBusFaultNote(const QString &notePath)
{
    QFile f(notePath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll()).trimmed();
    f.close();
    // Removed so that one fault is reported once.
    f.remove();
    return text;
}

} // namespace wdorn
