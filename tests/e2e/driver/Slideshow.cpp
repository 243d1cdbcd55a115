// A stand-in for a presenter's slides: another program that fills the screen and takes the
// keyboard the way a PDF viewer's presentation mode does, and writes down every key it gets,
// so that a test can tell which keys reached the slides and which the pen kept.
//
//   e2e_slideshow --display :N --log FILE [--fullscreen-before-map | --fullscreen-after-map]
//                 [--colour RRGGBB] [--raise-when-covered]
//
// The log gets "ready" once the window is up and has asked for the keyboard, then one keysym
// name a line ("Right", "Next", "5"). With --raise-when-covered the slides keep themselves on
// top as some viewers do: whenever another window comes over them they raise themselves, and
// write "raised". Plain Xlib, so that nothing of Qt's own window
// handling is in both programs of a test.

#include "PixelValue.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

volatile sig_atomic_t g_stopRequested = 0;

void requestStop(int)
{
    g_stopRequested = 1;
}

// A focus request can come before the window manager has mapped its frame (BadMatch), and
// the manager's check window can go away while we look at it; neither is worth dying for.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

enum class Fullscreen { Never, BeforeMap, AfterMap };

struct Options {
    std::string display;
    std::string log;
    Fullscreen fullscreen = Fullscreen::Never;
    unsigned long colour = 0x2a6f3c;
    bool raiseWhenCovered = false;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--display" && hasValue) {
            options.display = argv[++i];
        } else if (arg == "--log" && hasValue) {
            options.log = argv[++i];
        } else if (arg == "--colour" && hasValue) {
            char* end = nullptr;
            options.colour = std::strtoul(argv[++i], &end, 16);
            if (*end != '\0' || options.colour > 0xffffff)
                return false;
        } else if (arg == "--fullscreen-before-map") {
            options.fullscreen = Fullscreen::BeforeMap;
        } else if (arg == "--fullscreen-after-map") {
            options.fullscreen = Fullscreen::AfterMap;
        } else if (arg == "--raise-when-covered") {
            options.raiseWhenCovered = true;
        } else {
            return false;
        }
    }
    return !options.log.empty();
}

class Slideshow {
public:
    Slideshow(Display* display, const Options& options, int logFd)
        : m_display(display), m_root(DefaultRootWindow(display)), m_logFd(logFd),
          m_raiseWhenCovered(options.raiseWhenCovered)
    {
        const int screen = DefaultScreen(display);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = e2e::toPixel(options.colour, DefaultVisual(display, screen));
        attributes.event_mask = KeyPressMask | FocusChangeMask | StructureNotifyMask |
                                ExposureMask | VisibilityChangeMask | PropertyChangeMask;
        m_window = XCreateWindow(display, m_root, 0, 0, 640, 480, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        setProperties();
    }

    // False if asked to stop before the window was up.
    bool show(Fullscreen fullscreen)
    {
        const bool managed = windowManagerRuns();
        if (fullscreen == Fullscreen::BeforeMap) {
            const Atom state = atom("_NET_WM_STATE_FULLSCREEN");
            XChangeProperty(m_display, m_window, atom("_NET_WM_STATE"), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&state), 1);
            if (!managed)
                fillScreen();
        }
        XMapWindow(m_display, m_window);
        if (!waitFor([](const XEvent& e) { return e.type == MapNotify; }))
            return false;
        if (fullscreen == Fullscreen::AfterMap) {
            if (managed)
                sendToRoot(atom("_NET_WM_STATE"),
                           {1, static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN")), 0, 1, 0});
            else
                fillScreen();
        }
        if (!managed) {
            XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        } else {
            // Managers that prevent focus stealing weigh the request's time against the
            // user's last input: a fresh server time counts as "the user just asked".
            const Time now = serverTime();
            if (now == CurrentTime)
                return false;
            const long userTime = static_cast<long>(now);
            XChangeProperty(m_display, m_window, atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&userTime), 1);
            sendToRoot(atom("_NET_ACTIVE_WINDOW"), {1, userTime, 0, 0, 0});
            // A reparenting manager maps its frame after the window: until then the window
            // is mapped but not viewable, and the server refuses it the focus.
            if (!viewable() && !waitFor([this](const XEvent&) { return viewable(); }))
                return false;
            XSetInputFocus(m_display, m_window, RevertToParent, now);
        }
        XSync(m_display, False);
        writeLine("ready");
        return true;
    }

    // Until SIGTERM or the window manager's close.
    void run()
    {
        XEvent event;
        while (nextEvent(event))
            handle(event);
    }

private:
    Atom atom(const char* name) { return XInternAtom(m_display, name, False); }

    void setProperties()
    {
        char name[] = "stand-in slides";
        char instance[] = "slides";
        char className[] = "Slides";
        XTextProperty title{};
        char* names[] = {name};
        XStringListToTextProperty(names, 1, &title);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XClassHint classHint{instance, className};
        // Also sets WM_CLIENT_MACHINE, which managers want next to _NET_WM_PID.
        XSetWMProperties(m_display, m_window, &title, &title, nullptr, 0, nullptr, &hints,
                         &classHint);
        XFree(title.value);
        XChangeProperty(m_display, m_window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(name),
                        static_cast<int>(std::strlen(name)));
        const long pid = ::getpid();
        XChangeProperty(m_display, m_window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        Atom protocols[] = {atom("WM_DELETE_WINDOW"), atom("_NET_WM_PING")};
        XSetWMProtocols(m_display, m_window, protocols, 2);
    }

    // A manager that has gone leaves its check window's id on the root.
    bool windowManagerRuns()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window check = None;
        if (XGetWindowProperty(m_display, m_root, atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data && count == 1 && format == 32)
            check = *reinterpret_cast<Window*>(data);
        if (data)
            XFree(data);
        XWindowAttributes unused{};
        return check != None && XGetWindowAttributes(m_display, check, &unused);
    }

    bool viewable()
    {
        XWindowAttributes a{};
        return XGetWindowAttributes(m_display, m_window, &a) && a.map_state == IsViewable;
    }

    void fillScreen()
    {
        XWindowAttributes root{};
        XGetWindowAttributes(m_display, m_root, &root);
        XMoveResizeWindow(m_display, m_window, 0, 0, static_cast<unsigned>(root.width),
                          static_cast<unsigned>(root.height));
    }

    // As EWMH has clients ask the window manager: to the root, for whoever redirects it.
    void sendToRoot(Atom type, std::initializer_list<long> data)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        int i = 0;
        for (long value : data)
            event.xclient.data.l[i++] = value;
        XSendEvent(m_display, m_root, False, SubstructureNotifyMask | SubstructureRedirectMask,
                   &event);
        XFlush(m_display);
    }

    // The server's clock, read from the event an empty append to a property of ours causes.
    Time serverTime()
    {
        const Atom clock = atom("_SLIDES_CLOCK");
        XChangeProperty(m_display, m_window, clock, XA_STRING, 8, PropModeAppend, nullptr, 0);
        Time time = CurrentTime;
        waitFor([&](const XEvent& e) {
            if (e.type != PropertyNotify || e.xproperty.atom != clock)
                return false;
            time = e.xproperty.time;
            return true;
        });
        return time;
    }

    bool nextEvent(XEvent& event)
    {
        while (!XPending(m_display)) {
            if (g_stopRequested)
                return false;
            // SIGTERM is blocked outside this wait, so that one arriving between the check
            // above and the wait still ends it.
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            sigset_t unblocked;
            sigemptyset(&unblocked);
            ::ppoll(&fd, 1, nullptr, &unblocked);
        }
        XNextEvent(m_display, &event);
        return true;
    }

    // Handles events as usual until one satisfies the condition; false if asked to stop.
    bool waitFor(const std::function<bool(const XEvent&)>& condition)
    {
        XEvent event;
        while (nextEvent(event)) {
            handle(event);
            if (condition(event))
                return true;
        }
        return false;
    }

    void handle(XEvent& event)
    {
        if (event.type == VisibilityNotify && m_raiseWhenCovered &&
            event.xvisibility.state != VisibilityUnobscured) {
            XRaiseWindow(m_display, m_window);
            XFlush(m_display);
            writeLine("raised");
        } else if (event.type == KeyPress) {
            const KeySym keysym = XLookupKeysym(&event.xkey, 0);
            const char* name = XKeysymToString(keysym);
            writeLine(name ? name : "NoSymbol");
        } else if (event.type == ClientMessage &&
                   event.xclient.message_type == atom("WM_PROTOCOLS")) {
            const auto protocol = static_cast<Atom>(event.xclient.data.l[0]);
            if (protocol == atom("WM_DELETE_WINDOW")) {
                g_stopRequested = 1;
            } else if (protocol == atom("_NET_WM_PING")) {
                // The manager listens for the answer as EWMH says; a test's own ping listens
                // to the root's structure, as toolkits answer there too.
                event.xclient.window = m_root;
                XSendEvent(m_display, m_root, False,
                           StructureNotifyMask | SubstructureNotifyMask | SubstructureRedirectMask,
                           &event);
                XFlush(m_display);
            }
        }
    }

    // One write a line into an O_APPEND file: a reader never sees half a line.
    void writeLine(const std::string& text)
    {
        const std::string line = text + '\n';
        if (::write(m_logFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::perror("e2e_slideshow: cannot write the log");
    }

    Display* m_display;
    Window m_root;
    Window m_window = None;
    int m_logFd;
    bool m_raiseWhenCovered;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --display :N --log FILE [--fullscreen-before-map | "
                     "--fullscreen-after-map] [--colour RRGGBB] [--raise-when-covered]\n",
                     argv[0]);
        return 2;
    }
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigaddset(&term, SIGINT);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const int logFd = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) {
        std::fprintf(stderr, "e2e_slideshow: cannot open %s: %s\n", options.log.c_str(),
                     std::strerror(errno));
        return 1;
    }
    Display* display = XOpenDisplay(options.display.empty() ? nullptr : options.display.c_str());
    if (!display) {
        std::fprintf(stderr, "e2e_slideshow: cannot open display %s\n", options.display.c_str());
        return 1;
    }
    XSetErrorHandler(ignoreXError);
    {
        Slideshow slides(display, options, logFd);
        if (slides.show(options.fullscreen))
            slides.run();
    }
    XCloseDisplay(display);
    ::close(logFd);
    return 0;
}
