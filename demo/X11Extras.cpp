/*
 * Keeps the process running when the X connection breaks, and records the loss in one process-wide
 * flag.
 */
#include "X11Extras.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>

namespace demo {

namespace {

std::atomic<bool> g_lost{false};

int noteLostConnection(Display*)
{
    g_lost = true;
    return 0;
}

void keepRunning(Display*, void*)
{
    g_lost = true;
}

} // namespace

void surviveLostConnection(const e2e::X11Session& x11)
{
    XSetIOErrorHandler(noteLostConnection);
    // Without this exit handler Xlib would end the process once noteLostConnection returns.
    XSetIOErrorExitHandler(x11.display(), keepRunning, nullptr);
}

bool connectionLost()
{
    return g_lost;
}

} // namespace demo
