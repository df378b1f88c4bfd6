/*
 * Turns SIGTERM and SIGINT into one event-loop callback: the handler writes a byte to a pipe, and
 * a notifier drains it and runs the stored routine.
 */
#include "platform/stopsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace wdorn {

namespace {

int g_pipe[2] = {-1, -1};
std::function<void()> g_onStop;

void onSignal(int)
{
    const char c = 1;
    // write() is async-signal-safe; a full non-blocking pipe may drop this byte, as those already
    // queued wake the loop.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
}

} // namespace

void InstallStopSignals(std::function<void()> onStop)
{
    g_onStop = std::move(onStop);
    // The setup runs once; later calls only swap the routine.
    if (g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        notifier->setEnabled(false);  // once
        if (g_onStop)
            g_onStop();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace wdorn
