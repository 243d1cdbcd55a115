/*
 * Xlib helpers for the demo: one writes a window's transient hint again with the value it already
 * has, the others let the process outlive a lost X connection and tell whether that happened.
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

e2e::WindowId reannounceTransientFor(const e2e::X11Session& x11, e2e::WindowId window)
{
    Window parent = 0;
    if (!XGetTransientForHint(x11.display(), window, &parent) || !parent)
        return e2e::kNoWindow;
    // The server sends PropertyNotify even when the value written is the old one.
    XChangeProperty(x11.display(), window, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&parent), 1);
    x11.sync();
    return parent;
}

void surviveLostConnection(const e2e::X11Session& x11)
{
    XSetIOErrorHandler(noteLostConnection);
    // Without an exit handler of its own, Xlib ends the process once the I/O error handler
    // returns.
    XSetIOErrorExitHandler(x11.display(), keepRunning, nullptr);
}

bool connectionLost()
{
    return g_lost;
}

} // namespace demo
