#pragma once
// Plain appends of the pipeline's own files (received-call journal, daily record files, raw
// capture) through one function, so that a full disk can be simulated in tests.
#include <QtGlobal>

#include <functional>

namespace wdorn {

// Writes every byte to fd, retrying after interruptions; false on failure with errno set (part of
// the bytes may have been written then).
bool WriteAllBytes(int fd, const char *data, qsizetype size);

// Tests: called before each write with the bytes wanted; returns how many the disk still takes
// (fewer: that many are written, then the write fails with ENOSPC). Empty: no limit.
using WriteLimitFn = std::function<qsizetype(qsizetype wanted)>;
void SetWriteLimitForTest(WriteLimitFn fn);

} // namespace wdorn
