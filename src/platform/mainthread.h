#pragma once
// Calls on the main (GUI) thread from any thread.
// runOnMain: direct when already on the main thread, otherwise a blocking queued call; an exception
// thrown by fn is carried back and rethrown in the caller. Never call it while holding a lock that the
// main thread may take.
// postToMain: queued, never blocks.
#include <functional>

namespace wdorn {

void runOnMain(const std::function<void()> &fn);
void postToMain(std::function<void()> fn);
bool isMainThread();

} // namespace wdorn
