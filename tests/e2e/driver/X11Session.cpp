#include "X11Session.h"

#include "PixelValue.h"
#include "Wait.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

using namespace std::chrono_literals;

// Programs come and go while we look at their windows: a window that vanished between two
// requests is normal here, and the default handler would end the whole test run.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Lets the program under test see each step before the next: it merges bursts of moves.
void pace(std::chrono::milliseconds time = 8ms)
{
    std::this_thread::sleep_for(time);
}

struct XFreeDeleter {
    void operator()(void* p) const
    {
        if (p)
            XFree(p);
    }
};

template <typename T> using XPtr = std::unique_ptr<T, XFreeDeleter>;

// An image owns its pixels too, which XFree would leak.
struct XImageDeleter {
    void operator()(XImage* image) const
    {
        if (image)
            XDestroyImage(image);
    }
};

struct Children {
    Window parent = 0;
    std::vector<Window> windows; // bottom to top
};

Children queryTree(Display* display, Window w)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Children result;
    if (!XQueryTree(display, w, &root, &parent, &children, &count))
        return result;
    XPtr<Window> owner(children);
    result.parent = parent;
    result.windows.assign(children, children + count);
    return result;
}

std::optional<XWindowAttributes> attributes(Display* display, Window w)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, w, &a))
        return std::nullopt;
    return a;
}

int channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// Prime sides, so that the repeats of the two directions never line up on a small screen.
constexpr int kPatternWidth = 251;
constexpr int kPatternHeight = 241;

std::string hex(unsigned long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

} // namespace

unsigned long helperPatternPixel(QPoint inside)
{
    const auto x =
        static_cast<unsigned long>(((inside.x() % kPatternWidth) + kPatternWidth) % kPatternWidth);
    const auto y = static_cast<unsigned long>(((inside.y() % kPatternHeight) + kPatternHeight) %
                                              kPatternHeight);
    // Red and green never reach 255: no pure red, green or white, the program's own colours.
    return (x << 16) | (y << 8) | ((x * 5 + y * 11) & 0xff);
}

const char* windowManagerName(WindowManager wm)
{
    switch (wm) {
    case WindowManager::NoManager:
        return "NoWm";
    case WindowManager::Openbox:
        return "Openbox";
    case WindowManager::Mutter:
        return "Mutter";
    case WindowManager::Xfwm4:
        return "Xfwm4";
    case WindowManager::Fluxbox:
        return "Fluxbox";
    case WindowManager::KWin:
        return "KWin";
    }
    return "?";
}

std::string SessionOptions::name() const
{
    // Appended piece by piece: GCC 12 takes a chain of + on strings for overlapping copies
    // at -O2 (-Wrestrict).
    std::string text = windowManagerName(windowManager);
    text += '_';
    text += std::to_string(width);
    text += 'x';
    text += std::to_string(height);
    if (depth != 24) {
        text += 'x';
        text += std::to_string(depth);
    }
    return text;
}

X11Session::X11Session(const SessionOptions& options) : m_options(options)
{
    XSetErrorHandler(ignoreXError);
    if (!m_options.display.empty()) {
        connect(m_options.display);
        return;
    }
    startServer();
    if (hasWindowManager())
        startWindowManager();
}

X11Session::~X11Session()
{
    if (m_display) {
        destroyHelperWindows();
        XDestroyWindow(m_display, m_probe);
        XCloseDisplay(m_display);
    }
    if (m_windowManager)
        m_windowManager->stop();
    if (m_server)
        m_server->stop();
}

pid_t X11Session::serverPid() const
{
    return m_server ? m_server->pid() : -1;
}

void X11Session::startServer()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe for Xvfb");
    const std::filesystem::path log = m_dir.path() / "Xvfb.log";
    LaunchOptions launch;
    launch.argv = {"Xvfb",
                   "-displayfd",
                   "3",
                   "-screen",
                   "0",
                   std::to_string(m_options.width) + "x" + std::to_string(m_options.height) + "x" +
                       std::to_string(m_options.depth),
                   "-nolisten",
                   "tcp"};
    launch.argv.insert(launch.argv.end(), m_options.serverArguments.begin(),
                       m_options.serverArguments.end());
    launch.environment = environmentWithout({"DISPLAY"});
    launch.stdoutPath = log;
    launch.stderrPath = m_dir.path() / "Xvfb.err.log";
    launch.inheritedFd = fds[1];
    try {
        m_server = std::make_unique<ChildProcess>(launch);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);

    // The server writes its display number once it accepts connections; end of file means
    // it gave up.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos)
        throw std::runtime_error("Xvfb did not start: " + readFile(m_dir.path() / "Xvfb.err.log"));
    number.erase(number.find('\n'));
    connect(":" + number);
}

void X11Session::connect(const std::string& displayName)
{
    m_displayName = displayName;
    m_display = XOpenDisplay(m_displayName.c_str());
    if (!m_display)
        throw std::runtime_error("cannot connect to the X server on " + m_displayName);
    m_root = DefaultRootWindow(m_display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");

    // Answers to pings come to the root window, for whoever watches its structure.
    XSelectInput(m_display, m_root, StructureNotifyMask);
    XSetWindowAttributes set{};
    set.event_mask = StructureNotifyMask;
    m_probe = XCreateWindow(m_display, m_root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &set);
    sync();
}

void X11Session::startWindowManager()
{
    LaunchOptions launch;
    // GNOME's, Xfce's and KDE's managers want a session bus; dbus-run-session gives each its
    // own, and the process group takes the bus down with the manager.
    switch (m_options.windowManager) {
    case WindowManager::NoManager:
    case WindowManager::Openbox:
        launch.argv = {"openbox", "--sm-disable"};
        break;
    case WindowManager::Mutter:
        launch.argv = {"dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"};
        break;
    case WindowManager::Xfwm4:
        launch.argv = {"dbus-run-session", "--",        "xfwm4",
                       "--compositor=off", "--replace", "--sm-client-disable"};
        break;
    case WindowManager::Fluxbox:
        launch.argv = {"fluxbox"};
        break;
    case WindowManager::KWin:
        launch.argv = {"dbus-run-session", "--", "kwin_x11", "--replace"};
        break;
    }
    launch.ownProcessGroup = true;
    // Its own empty home: the stock configuration, whatever the user running the tests has.
    launch.environment = environmentWithout(
        {"DISPLAY", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
         "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"});
    // A manager started again keeps its folders.
    const auto folder = [this](const std::string& name) {
        const std::filesystem::path dir = m_dir.path() / name;
        return std::filesystem::exists(dir) ? dir : m_dir.makeSubdir(name);
    };
    setVariable(launch.environment, "DISPLAY", m_displayName);
    setVariable(launch.environment, "HOME", folder("wm-home").string());
    setVariable(launch.environment, "XDG_RUNTIME_DIR", folder("wm-runtime").string());
    if (m_options.windowManager == WindowManager::Fluxbox) {
        // fluxbox sets the background through fbsetbg, which with no wallpaper program
        // installed puts up a message box in the middle of the screen: a stand-in that does
        // nothing keeps the screen clear.
        const std::filesystem::path bin = folder("wm-bin");
        {
            std::ofstream script(bin / "fbsetbg");
            script << "#!/bin/sh\nexit 0\n";
        }
        std::filesystem::permissions(bin / "fbsetbg", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        setVariable(launch.environment, "PATH",
                    bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    launch.stdoutPath = m_dir.path() / "wm.log";
    launch.stderrPath = m_dir.path() / "wm.err.log";
    m_windowManager = std::make_unique<ChildProcess>(launch);

    // Programs ask about _NET_SUPPORTED and the work area once, when they start: the window
    // manager has to be fully there before any test starts one.
    // fluxbox never takes the manager selection, and KWin publishes no work area until
    // something reserves part of the screen.
    const Atom selection = atom("WM_S0");
    const bool takesSelection = m_options.windowManager != WindowManager::Fluxbox;
    const bool publishesWorkArea = m_options.windowManager != WindowManager::KWin;
    const bool ready = waitUntil([&] {
        if (!m_windowManager->running())
            return true;
        return (!takesSelection || XGetSelectionOwner(m_display, selection) != None) &&
               !longs(m_root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty() &&
               !longs(m_root, "_NET_SUPPORTED", XA_ATOM).empty() &&
               (!publishesWorkArea || !longs(m_root, "_NET_WORKAREA", XA_CARDINAL).empty());
    });
    // It drops what arrives while it still sets itself up: a window mapped then is never
    // managed. Asking again until it answers shows that its event loop runs.
    const bool answers = ready && waitUntil([&] {
                             return !m_windowManager->running() || syncWithWindowManager(200ms);
                         });
    if (!answers || !m_windowManager->running())
        throw std::runtime_error(std::string(windowManagerName(m_options.windowManager)) +
                                 " did not start: " + readFile(m_dir.path() / "wm.err.log"));
}

void X11Session::killWindowManager()
{
    if (!m_windowManager)
        return;
    ::kill(-m_windowManager->pid(), SIGKILL);
    m_windowManager->stop();
    m_windowManager.reset();
}

bool X11Session::healthy()
{
    return m_display && (m_server ? m_server->running() : !m_options.display.empty()) &&
           (!hasWindowManager() || (m_windowManager && m_windowManager->running()));
}

Atom X11Session::atom(const char* name) const
{
    return XInternAtom(m_display, name, False);
}

void X11Session::sync() const
{
    XSync(m_display, False);
}

std::vector<unsigned long> X11Session::longs(Window w, const char* property, Atom type) const
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, w, atom(property), 0, 1 << 16, False, type, &actualType,
                           &format, &count, &after, &data) != Success)
        return {};
    XPtr<unsigned char> owner(data);
    if (!data || format != 32)
        return {};
    // Xlib hands 32-bit items over as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    return {items, items + count};
}

std::vector<Window> X11Session::managedClients() const
{
    if (hasWindowManager())
        return longs(m_root, "_NET_CLIENT_LIST", XA_WINDOW);
    std::vector<Window> clients;
    for (Window w : queryTree(m_display, m_root).windows) {
        const auto a = attributes(m_display, w);
        if (a && !a->override_redirect && a->c_class == InputOutput)
            clients.push_back(w);
    }
    return clients;
}

std::vector<Window> X11Session::clientWindows() const
{
    std::vector<Window> clients = managedClients();
    std::erase_if(clients, [this](Window w) { return !isViewable(w); });
    return clients;
}

std::vector<Window> X11Session::overrideRedirectWindows() const
{
    std::vector<Window> windows;
    for (Window w : queryTree(m_display, m_root).windows) {
        const auto a = attributes(m_display, w);
        if (a && a->override_redirect && a->map_state == IsViewable && a->c_class == InputOutput)
            windows.push_back(w);
    }
    return windows;
}

std::string X11Session::title(Window w) const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, w, atom("_NET_WM_NAME"), 0, 1 << 16, False,
                           atom("UTF8_STRING"), &type, &format, &count, &after, &data) == Success &&
        data && format == 8) {
        XPtr<unsigned char> owner(data);
        return {reinterpret_cast<const char*>(data), count};
    }
    if (data)
        XFree(data);
    char* name = nullptr;
    if (XFetchName(m_display, w, &name) && name) {
        XPtr<char> owner(name);
        return name;
    }
    return {};
}

WmClass X11Session::wmClass(Window w) const
{
    XClassHint hint{};
    if (!XGetClassHint(m_display, w, &hint))
        return {};
    XPtr<char> instance(hint.res_name);
    XPtr<char> className(hint.res_class);
    return {hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
}

std::optional<unsigned long> X11Session::cardinal(Window w, const char* property) const
{
    const std::vector<unsigned long> values = longs(w, property, XA_CARDINAL);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

std::vector<unsigned long> X11Session::cardinals(Window w, const char* property) const
{
    return longs(w, property, XA_CARDINAL);
}

QMargins X11Session::frameExtents(Window w) const
{
    const std::vector<unsigned long> e = cardinals(w, "_NET_FRAME_EXTENTS");
    if (e.size() < 4)
        return {};
    // left, right, top, bottom
    return {static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]),
            static_cast<int>(e[3])};
}

QRect X11Session::workArea() const
{
    const std::vector<unsigned long> area = cardinals(m_root, "_NET_WORKAREA");
    if (!hasWindowManager() || area.size() < 4)
        return {QPoint(0, 0), screenSize()};
    return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
            static_cast<int>(area[3])};
}

std::vector<unsigned long> X11Session::longsOf(Window w, const char* property) const
{
    return longs(w, property, AnyPropertyType);
}

std::vector<Atom> X11Session::atoms(Window w, const char* property) const
{
    return longs(w, property, XA_ATOM);
}

std::vector<std::string> X11Session::atomNames(Window w, const char* property) const
{
    std::vector<std::string> names;
    for (Atom a : atoms(w, property)) {
        XPtr<char> name(XGetAtomName(m_display, a));
        names.emplace_back(name ? name.get() : "?");
    }
    return names;
}

bool X11Session::exists(Window w) const
{
    return attributes(m_display, w).has_value();
}

bool X11Session::isViewable(Window w) const
{
    const auto a = attributes(m_display, w);
    return a && a->map_state == IsViewable;
}

QRect X11Session::geometry(Window w) const
{
    const auto a = attributes(m_display, w);
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!a || !XTranslateCoordinates(m_display, w, m_root, 0, 0, &x, &y, &child))
        return {};
    return {x, y, a->width, a->height};
}

Window X11Session::topLevelAncestor(Window w) const
{
    while (w && w != m_root) {
        const Window parent = queryTree(m_display, w).parent;
        if (parent == m_root || !parent)
            return w;
        w = parent;
    }
    return w;
}

QRect X11Session::outerGeometry(Window w) const
{
    // A frame window may be larger than what shows: mutter's holds invisible borders to grab
    // for resizing. The extents the manager reports are the visible frame.
    const QMargins extents = frameExtents(w);
    if (!extents.isNull())
        return geometry(w).marginsAdded(extents);
    const Window top = topLevelAncestor(w);
    const auto a = attributes(m_display, top);
    if (!a)
        return {};
    return {a->x, a->y, a->width + 2 * a->border_width, a->height + 2 * a->border_width};
}

// The client inside a root child: the child itself, or whatever the frame holds.
Window X11Session::clientOf(Window w, const std::vector<Window>& clients) const
{
    std::deque<Window> queue{w};
    while (!queue.empty()) {
        const Window next = queue.front();
        queue.pop_front();
        if (std::find(clients.begin(), clients.end(), next) != clients.end())
            return next;
        const Children children = queryTree(m_display, next);
        queue.insert(queue.end(), children.windows.begin(), children.windows.end());
    }
    return None;
}

std::vector<Window> X11Session::stackingOrder() const
{
    const std::vector<Window> clients = managedClients();
    std::vector<Window> order;
    for (Window child : queryTree(m_display, m_root).windows) {
        const Window client = clientOf(child, clients);
        if (client != None && isViewable(client)) {
            order.push_back(client);
            continue;
        }
        // Windows that stack themselves: the toolbar, tooltips, menus.
        const auto a = attributes(m_display, child);
        if (a && a->override_redirect && a->map_state == IsViewable && a->c_class == InputOutput)
            order.push_back(child);
    }
    return order;
}

bool X11Session::isStackedAbove(Window upper, Window lower) const
{
    const std::vector<Window> order = stackingOrder();
    const auto u = std::find(order.begin(), order.end(), upper);
    const auto l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

Window X11Session::focusedClient() const
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return focus;
    const std::vector<Window> clients = managedClients();
    for (Window w = focus; w && w != m_root; w = queryTree(m_display, w).parent)
        if (std::find(clients.begin(), clients.end(), w) != clients.end())
            return w;
    return focus;
}

Window X11Session::activeWindow() const
{
    const std::vector<unsigned long> active = longs(m_root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? None : active.front();
}

void X11Session::focus(Window w)
{
    if (hasWindowManager()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        // Source 2, a pager: a plain program's request may count as focus stealing.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        XSetInputFocus(m_display, w, RevertToPointerRoot, CurrentTime);
    }
    sync();
}

void X11Session::raise(Window w)
{
    XRaiseWindow(m_display, w);
    sync();
}

void X11Session::move(Window w, QPoint topLeft)
{
    XMoveWindow(m_display, w, topLeft.x(), topLeft.y());
    sync();
}

void X11Session::requestClose(Window w)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    // Source 2, a pager, as the frame's own button counts as the user's.
    event.xclient.data.l[1] = 2;
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    sync();
}

std::string X11Session::describe(Window w) const
{
    const QRect g = geometry(w);
    const WmClass c = wmClass(w);
    return hex(w) + " \"" + title(w) + "\" (" + c.instance + ", " + c.className + ") " +
           std::to_string(g.width()) + "x" + std::to_string(g.height()) + "+" +
           std::to_string(g.x()) + "+" + std::to_string(g.y());
}

void X11Session::movePointer(QPoint p)
{
    XTestFakeMotionEvent(m_display, -1, p.x(), p.y(), CurrentTime);
    XFlush(m_display);
    sync();
}

QPoint X11Session::pointerPosition() const
{
    Window root = 0;
    Window child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, m_root, &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

void X11Session::pressButton(unsigned button)
{
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XFlush(m_display);
    sync();
}

void X11Session::releaseButton(unsigned button)
{
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XFlush(m_display);
    sync();
}

void X11Session::tap(QPoint p, unsigned button)
{
    movePointer(p);
    pace();
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    sync();
}

void X11Session::click(QPoint p, unsigned button)
{
    movePointer(p);
    pace();
    pressButton(button);
    pace();
    releaseButton(button);
}

void X11Session::movePointerPaced(QPoint from, QPoint to, int step)
{
    const QPoint delta = to - from;
    const int steps = std::max(1, (std::max(std::abs(delta.x()), std::abs(delta.y())) + step - 1) /
                                      std::max(1, step));
    for (int i = 1; i <= steps; ++i) {
        movePointer(from + QPoint(static_cast<int>(std::lround(delta.x() * i / double(steps))),
                                  static_cast<int>(std::lround(delta.y() * i / double(steps)))));
        pace();
    }
}

void X11Session::drag(QPoint from, QPoint to, unsigned button, int step)
{
    movePointer(from);
    pace();
    pressButton(button);
    pace(30ms);
    movePointerPaced(from, to, step);
    pace(30ms);
    releaseButton(button);
    pace();
}

void X11Session::tapKey(const char* keysymName)
{
    const KeySym sym = XStringToKeysym(keysymName);
    const KeyCode code = XKeysymToKeycode(m_display, sym);
    if (sym == NoSymbol || code == 0)
        throw std::invalid_argument(std::string("no key for ") + keysymName);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XFlush(m_display);
    pace();
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XFlush(m_display);
    sync();
}

void X11Session::tapChord(std::initializer_list<const char*> keysymNames)
{
    std::vector<KeyCode> codes;
    for (const char* name : keysymNames) {
        const KeySym sym = XStringToKeysym(name);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
        if (code == 0)
            throw std::invalid_argument(std::string("no key for ") + name);
        codes.push_back(code);
    }
    for (KeyCode code : codes) {
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XFlush(m_display);
        pace();
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(m_display, *code, False, CurrentTime);
        XFlush(m_display);
        pace();
    }
    sync();
}

void X11Session::typeText(const std::string& text)
{
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    for (const char c : text) {
        // Printable ASCII keysyms are the characters themselves.
        const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (c < ' ' || c > '~' || code == 0)
            throw std::invalid_argument(std::string("no key types '") + c + "'");
        int perKeycode = 0;
        XPtr<KeySym> map(XGetKeyboardMapping(m_display, code, 1, &perKeycode));
        const bool shifted = map && perKeycode > 1 && map.get()[0] != sym && map.get()[1] == sym;
        if (shifted)
            XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XFlush(m_display);
        pace();
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
        XFlush(m_display);
        pace();
    }
    sync();
}

bool X11Session::retypeField(WindowId window, const std::string& text)
{
    tapChord({"Control_L", "a"});
    for (const char c : text) {
        typeText(std::string(1, c));
        if (!ping(window))
            return false;
    }
    return true;
}

void X11Session::releaseAllButtons()
{
    Window root = 0;
    Window child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, m_root, &root, &child, &x, &y, &wx, &wy, &mask);
    for (unsigned button = 1; button <= 5; ++button)
        if (mask & (Button1Mask << (button - 1)))
            releaseButton(button);
}

QImage X11Session::grabScreen(QRect area) const
{
    const QRect screen(QPoint(0, 0), screenSize());
    area = area.isNull() ? screen : area.intersected(screen);
    if (area.isEmpty())
        return {};
    std::unique_ptr<XImage, XImageDeleter> image(
        XGetImage(m_display, m_root, area.x(), area.y(), static_cast<unsigned>(area.width()),
                  static_cast<unsigned>(area.height()), AllPlanes, ZPixmap));
    if (!image)
        return {};
    QImage result(area.size(), QImage::Format_RGB32);
    XImage* x = image.get();
    // A 24-bit screen comes as 0x00RRGGBB words in our byte order: whole rows copy.
    const bool sameLayout =
        x->bits_per_pixel == 32 && x->red_mask == 0xff0000 && x->green_mask == 0xff00 &&
        x->blue_mask == 0xff &&
        x->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    if (sameLayout) {
        for (int row = 0; row < area.height(); ++row) {
            const auto* source = reinterpret_cast<const std::uint32_t*>(
                x->data + static_cast<std::ptrdiff_t>(row) * x->bytes_per_line);
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(row));
            for (int col = 0; col < area.width(); ++col)
                line[col] = 0xff000000u | source[col];
        }
        return result;
    }
    for (int row = 0; row < area.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(row));
        for (int col = 0; col < area.width(); ++col) {
            const unsigned long pixel = XGetPixel(x, col, row);
            line[col] = qRgb(channel(pixel, x->red_mask), channel(pixel, x->green_mask),
                             channel(pixel, x->blue_mask));
        }
    }
    return result;
}

bool X11Session::saveScreenshot(const std::filesystem::path& file) const
{
    const QImage image = grabScreen();
    return !image.isNull() && image.save(QString::fromStdString(file.string()), "PNG");
}

Window X11Session::createHelperWindow(const HelperWindowOptions& options)
{
    const QRect g = options.geometry;
    XSetWindowAttributes set{};
    set.background_pixel = options.background;
    set.override_redirect = False;
    set.event_mask = FocusChangeMask;
    unsigned long valueMask = CWBackPixel | CWOverrideRedirect | CWEventMask;
    Pixmap pattern = None;
    if (options.pattern) {
        pattern = makePatternPixmap();
        set.background_pixmap = pattern;
        valueMask = (valueMask & ~static_cast<unsigned long>(CWBackPixel)) | CWBackPixmap;
    }
    const Window w =
        XCreateWindow(m_display, m_root, g.x(), g.y(), static_cast<unsigned>(g.width()),
                      static_cast<unsigned>(g.height()), 0, CopyFromParent, InputOutput,
                      CopyFromParent, valueMask, &set);
    // The window keeps its own reference.
    if (pattern != None)
        XFreePixmap(m_display, pattern);
    m_helpers.push_back(w);
    m_focusLosses[w] = 0;

    // A user-given position: the window manager must not place it somewhere else.
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = g.x();
    size.y = g.y();
    size.width = g.width();
    size.height = g.height();
    XSetWMNormalHints(m_display, w, &size);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(m_display, w, &hints);
    XStoreName(m_display, w, options.title.c_str());
    XChangeProperty(m_display, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(options.title.data()),
                    static_cast<int>(options.title.size()));
    std::string instance = "e2e-helper";
    std::string className = "E2eHelper";
    XClassHint classHint{instance.data(), className.data()};
    XSetClassHint(m_display, w, &classHint);
    // Set before mapping, as a program asks for it at start: the window manager reads the
    // initial state once.
    if (options.alwaysOnTop) {
        const Atom above = atom("_NET_WM_STATE_ABOVE");
        XChangeProperty(m_display, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
    }
    XMapRaised(m_display, w);
    sync();

    const bool shown = waitUntil([&] {
        if (!isViewable(w))
            return false;
        if (!hasWindowManager())
            return true;
        const std::vector<Window> managed = managedClients();
        return std::find(managed.begin(), managed.end(), w) != managed.end() &&
               !longs(w, "WM_STATE", atom("WM_STATE")).empty();
    });
    if (!shown) {
        const std::vector<WindowId> managed = managedClients();
        throw std::runtime_error(
            "the helper window " + options.title +
            " did not appear: " + (isViewable(w) ? "viewable" : "not viewable") + ", " +
            (std::find(managed.begin(), managed.end(), w) != managed.end() ? "managed"
                                                                           : "not managed") +
            ", WM_STATE " + (longs(w, "WM_STATE", atom("WM_STATE")).empty() ? "unset" : "set"));
    }
    return w;
}

unsigned long X11Session::makePatternPixmap()
{
    Visual* visual = DefaultVisual(m_display, DefaultScreen(m_display));
    const int depth = DefaultDepth(m_display, DefaultScreen(m_display));
    std::unique_ptr<XImage, XImageDeleter> image(
        XCreateImage(m_display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                     kPatternWidth, kPatternHeight, 32, 0));
    if (!image)
        throw std::runtime_error("cannot make the helper window's pattern");
    // Freed by XDestroyImage with the image.
    image->data = static_cast<char*>(
        std::malloc(static_cast<std::size_t>(image->bytes_per_line) * kPatternHeight));
    if (!image->data)
        throw std::bad_alloc();
    for (int y = 0; y < kPatternHeight; ++y)
        for (int x = 0; x < kPatternWidth; ++x)
            XPutPixel(image.get(), x, y, toPixel(helperPatternPixel({x, y}), visual));
    const Pixmap pixmap = XCreatePixmap(m_display, m_root, kPatternWidth, kPatternHeight,
                                        static_cast<unsigned>(depth));
    const GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
    XPutImage(m_display, pixmap, gc, image.get(), 0, 0, 0, 0, kPatternWidth, kPatternHeight);
    XFreeGC(m_display, gc);
    return pixmap;
}

void X11Session::destroyHelperWindows()
{
    for (Window w : m_helpers)
        XDestroyWindow(m_display, w);
    m_helpers.clear();
    processEvents();
    m_focusLosses.clear();
}

void X11Session::countRestacks(Window w)
{
    XSelectInput(m_display, w, StructureNotifyMask);
    sync();
    processEvents();
    m_restacks[w] = 0;
}

int X11Session::restacks(Window w)
{
    processEvents();
    const auto found = m_restacks.find(w);
    return found == m_restacks.end() ? 0 : found->second;
}

int X11Session::focusLosses(Window helper)
{
    processEvents();
    const auto found = m_focusLosses.find(helper);
    return found == m_focusLosses.end() ? 0 : found->second;
}

void X11Session::processEvents()
{
    sync();
    while (XPending(m_display)) {
        XEvent event{};
        XNextEvent(m_display, &event);
        if (event.type == FocusOut) {
            const XFocusChangeEvent& e = event.xfocus;
            // Grabs and moves inside the window do not take the keyboard anywhere else.
            const bool away = (e.mode == NotifyNormal || e.mode == NotifyWhileGrabbed) &&
                              e.detail != NotifyInferior && e.detail != NotifyPointer;
            const auto counter = m_focusLosses.find(e.window);
            if (away && counter != m_focusLosses.end())
                ++counter->second;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == m_probe) {
            m_probeWidth = event.xconfigure.width;
        } else if (event.type == ConfigureNotify && m_restacks.contains(event.xconfigure.window)) {
            ++m_restacks[event.xconfigure.window];
        } else if (event.type == ClientMessage &&
                   event.xclient.message_type == atom("WM_PROTOCOLS") &&
                   static_cast<Atom>(event.xclient.data.l[0]) == atom("_NET_WM_PING")) {
            m_lastPingAnswer = std::max(m_lastPingAnswer, event.xclient.data.l[1]);
        }
    }
}

bool X11Session::ping(Window programWindow, std::chrono::milliseconds timeout)
{
    // Far from any real timestamp, so that the window manager's own pings never match.
    const long token = 0x40000000L + ++m_pingToken;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = programWindow;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("_NET_WM_PING"));
    event.xclient.data.l[1] = token;
    event.xclient.data.l[2] = static_cast<long>(programWindow);
    XSendEvent(m_display, programWindow, False, NoEventMask, &event);
    sync();
    return waitUntil(
        [&] {
            processEvents();
            return m_lastPingAnswer >= token;
        },
        timeout);
}

bool X11Session::syncWithWindowManager(std::chrono::milliseconds timeout)
{
    // A size it never had: a request the window manager dropped must not count as answered.
    int width = 1 + ++m_probeRequests % 64;
    if (width == m_probeWidth)
        width = 1 + ++m_probeRequests % 64;
    XResizeWindow(m_display, m_probe, static_cast<unsigned>(width), 1);
    sync();
    return waitUntil(
        [&] {
            processEvents();
            return m_probeWidth == width;
        },
        timeout);
}

} // namespace e2e
