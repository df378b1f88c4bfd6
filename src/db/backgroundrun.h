#pragma once
// Long database work off the calling thread: the work runs on a thread of its own, with its own
// connections (closed when it ends), while the calling thread's event loop keeps the program
// answering. Used by windows whose statements can run for seconds over large tables.
#include <QtGlobal>
#include <atomic>
#include <functional>

namespace wdorn::db {

// Runs work on a new thread and returns when it has ended, rethrowing its exception. Meanwhile
// the calling thread runs its event loop, and runs tick each time the work reports progress
// (NotifyBackgroundProgress); nothing there wakes it otherwise. When that event loop is asked to
// quit meanwhile, cancel (when given) is set and the work is waited for. Without an application
// object, or off the main thread, the work runs in place.
void RunInBackground(const std::function<void()> &work, const std::function<void()> &tick = {},
                     std::atomic<bool> *cancel = nullptr);

// From the work of RunInBackground: position of total is done. The calling thread's tick runs
// again when the done part has grown by a step a progress bar shows (a hundredth), the total
// changed, or always is set; one run at a time, however fast the work reports. Elsewhere it
// does nothing.
void NotifyBackgroundProgress(qint64 position, qint64 total, bool always = false);

} // namespace wdorn::db
