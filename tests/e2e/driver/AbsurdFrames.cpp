// e2e_absurd_frames: a stand-in window manager that reports frame extents near 2^31 for every
// window, as a broken manager or any other client may, or the extents it is given. It only
// claims to be a manager (the check window, the hints it supports) and answers frame-extents
// requests; windows map directly, unframed. On SIGTERM it takes its claim back and exits 0.
//
//     e2e_absurd_frames --display :N [--extents LEFT,RIGHT,TOP,BOTTOM]
//
// Prints "ready" on its standard output once the claim is made.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "StandInLoop.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int ignoreErrors(Display*, XErrorEvent*)
{
    // A window may be gone before its extents are written.
    return 0;
}

// left, right, top, bottom: by default the largest signed values and the largest unsigned one.
long reported[4] = {0x7fffffffL, 0x7ffffff0L, 0xffffffffL, 0x7fffffffL};

void writeExtents(Display* display, Window w, Atom extents)
{
    XChangeProperty(display, w, extents, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(reported), 4);
}

} // namespace

int main(int argc, char** argv)
{
    std::string displayName;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--display") == 0) {
            displayName = argv[++i];
        } else if (std::strcmp(argv[i], "--extents") == 0 &&
                   std::sscanf(argv[++i], "%ld,%ld,%ld,%ld", &reported[0], &reported[1],
                               &reported[2], &reported[3]) != 4) {
            std::fprintf(stderr, "extents are LEFT,RIGHT,TOP,BOTTOM\n");
            return 1;
        }
    }
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        std::fprintf(stderr, "cannot open display %s\n", displayName.c_str());
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    e2e::stopOnTerm();

    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);

    const Window checkWindow = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    for (Window w : {root, checkWindow})
        XChangeProperty(display, w, check, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&checkWindow), 1);
    const char* const wmName = "absurd frames";
    XChangeProperty(display, checkWindow, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(wmName),
                    static_cast<int>(std::strlen(wmName)));
    const long hints[] = {static_cast<long>(check), static_cast<long>(request),
                          static_cast<long>(extents)};
    XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 3);
    // Requests come to the root; new top-level windows are announced there.
    XSelectInput(display, root, SubstructureNotifyMask);
    e2e::runUntilTerminated(display, [&](const XEvent& event) {
        if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
            !event.xcreatewindow.override_redirect)
            writeExtents(display, event.xcreatewindow.window, extents);
        else if (event.type == ClientMessage && event.xclient.message_type == request)
            writeExtents(display, event.xclient.window, extents);
    });
    XDeleteProperty(display, root, check);
    XDeleteProperty(display, root, supported);
    XDestroyWindow(display, checkWindow);
    XCloseDisplay(display);
    return 0;
}
