#pragma once

// The life of a stand-in X client that a test starts and ends with SIGTERM: once set up it
// says "ready" on its standard output, then hands every event to its handler until the
// signal comes.

#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>

#include <cstdio>

namespace e2e {

inline volatile sig_atomic_t standInStopRequested = 0;

inline void stopOnTerm()
{
    struct sigaction action {};
    action.sa_handler = [](int) { standInStopRequested = 1; };
    sigaction(SIGTERM, &action, nullptr);
}

// Returns once SIGTERM has come: the poll's limit is what notices it between events.
template <typename Handle> void runUntilTerminated(Display* display, Handle handle)
{
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (!standInStopRequested) {
        while (XPending(display)) {
            XEvent event{};
            XNextEvent(display, &event);
            handle(event);
        }
        XFlush(display);
        poll(&connection, 1, 100);
    }
}

} // namespace e2e
