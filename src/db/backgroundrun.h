#pragma once
// Long database work off the calling thread: the work runs on a thread of its own, with its own
// connections (closed when it ends), while the calling thread's event loop keeps the program
// answering. Used by windows whose statements can run for seconds over large tables.
#include <atomic>
#include <functional>

namespace wdorn::db {

// Runs work on a new thread and returns when it has ended, rethrowing its exception. Meanwhile
// the calling thread runs its event loop and calls tick every intervalMs. When that event loop is
// asked to quit meanwhile, cancel (when given) is set and the work is waited for. Without an
// application object, or off the main thread, the work runs in place.
void RunInBackground(const std::function<void()> &work, const std::function<void()> &tick = {},
                     std::atomic<bool> *cancel = nullptr, int intervalMs = 50);

} // namespace wdorn::db
