/*
 * Writes a whole buffer to a descriptor, with an optional limit, shared under a lock, that
 * imitates a full disk.
 */
#include "acquisition/filewrite.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace wdorn {

namespace {
std::mutex g_limitLock;
WriteLimitFn g_limit;
} // namespace

void SetWriteLimitForTest(WriteLimitFn fn)
{
    std::lock_guard<std::mutex> g(g_limitLock);
    g_limit = std::move(fn);
}

bool WriteAllBytes(int fd, const char *data, qsizetype size)
{
    qsizetype allowed = size;
    {
        std::lock_guard<std::mutex> g(g_limitLock);
        if (g_limit)
            allowed = std::clamp<qsizetype>(g_limit(size), 0, size);
    }
    qsizetype left = allowed;
    while (left > 0) {
        // May take fewer bytes than asked, so the loop goes on with the rest.
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    // With 100 bytes wanted and a limit of 30, 30 are written before this failure is reported.
    if (allowed < size) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

} // namespace wdorn
