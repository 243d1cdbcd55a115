// e2e_panel: a stand-in desktop panel, as xfce4-panel or GNOME Shell's top bar: a dock window
// along the top of the screen that reserves its strip (_NET_WM_STRUT_PARTIAL), so that the
// window manager takes it out of the work area it publishes. Without a manager nothing
// reserves the strip: the window just lies there. On SIGTERM it goes and exits 0.
//
//     e2e_panel --display :N [--thickness PIXELS]
//
// Prints "ready" on its standard output once the window is mapped.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "StandInLoop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string displayName;
    int thickness = 32;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--display") == 0)
            displayName = argv[++i];
        else if (std::strcmp(argv[i], "--thickness") == 0)
            thickness = std::atoi(argv[++i]);
    }
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display || thickness <= 0) {
        std::fprintf(stderr, "cannot open display %s, or no thickness\n", displayName.c_str());
        return 1;
    }
    e2e::stopOnTerm();

    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const Window root = RootWindow(display, screen);
    const Window panel = XCreateSimpleWindow(display, root, 0, 0, unsigned(width),
                                             unsigned(thickness), 0, 0, 0x2e3436);
    XStoreName(display, panel, "e2e panel");

    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, panel, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom; then where each strip starts and ends along its edge.
    long strut[12] = {};
    strut[2] = thickness;
    strut[9] = width - 1;
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut),
                    12);
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    // Where it asks to be, as a panel does: the manager leaves it there.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = 0;
    hints.y = 0;
    hints.width = width;
    hints.height = thickness;
    XSetWMNormalHints(display, panel, &hints);

    XSelectInput(display, panel, StructureNotifyMask);
    XMapWindow(display, panel);
    for (XEvent event{}; event.type != MapNotify;)
        XNextEvent(display, &event);
    e2e::runUntilTerminated(display, [](const XEvent&) {});
    XDestroyWindow(display, panel);
    XCloseDisplay(display);
    return 0;
}
