#pragma once
// SIGTERM and SIGINT as an orderly stop: the signal handler only writes to a pipe; the main thread
// reads it from its event loop and runs the stop routine once.
#include <functional>

namespace wdorn {

// Main thread, after the application object exists. A second call replaces the routine.
void InstallStopSignals(std::function<void()> onStop);

} // namespace wdorn
