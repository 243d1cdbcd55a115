#include "X11Session.h"

#include "PixelValue.h"
#include "Wait.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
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
#include <string_view>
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

// A launch through dbus-run-session gets a session bus that listens in `folder`: the stock
// one listens in /tmp and leaves its socket there when the process group is killed.
void usePrivateSessionBus(std::vector<std::string>& argv, const std::filesystem::path& folder)
{
    const auto runsBus = [](const std::string& arg) {
        return arg == "dbus-run-session" || arg.find("dbus-run-session --") != std::string::npos;
    };
    if (std::none_of(argv.begin(), argv.end(), runsBus))
        return;
    const std::filesystem::path config = folder / "session-bus.conf";
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <keep_umask/>\n"
                             "  <listen>unix:dir="
                          << folder.string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <standard_session_servicedirs/>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    // The bus may be started directly, behind unshare, or by a shell's command line.
    const std::string option = "--config-file=" + config.string();
    for (auto arg = argv.begin(); arg != argv.end(); ++arg) {
        if (*arg == "dbus-run-session") {
            arg = argv.insert(arg + 1, option);
            continue;
        }
        for (std::size_t at = arg->find("dbus-run-session --"); at != std::string::npos;
             at = arg->find("dbus-run-session --", at + 1))
            arg->insert(at + std::string("dbus-run-session").size(), " " + option);
    }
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
    case WindowManager::Marco:
        return "Marco";
    case WindowManager::Muffin:
        return "Muffin";
    case WindowManager::Ukwm:
        return "Ukwm";
    case WindowManager::BudgieWm:
        return "BudgieWm";
    case WindowManager::IceWm:
        return "IceWm";
    case WindowManager::Enlightenment:
        return "Enlightenment";
    }
    return "?";
}

bool isMutterFamily(WindowManager wm)
{
    return wm == WindowManager::Mutter || wm == WindowManager::Muffin ||
           wm == WindowManager::Ukwm || wm == WindowManager::BudgieWm;
}

const char* desktopName(Desktop desktop)
{
    switch (desktop) {
    case Desktop::BareManager:
        return "";
    case Desktop::GnomeShell:
        return "GnomeShellX11";
    case Desktop::Xfce:
        return "Xfce";
    case Desktop::Mate:
        return "Mate";
    case Desktop::Cinnamon:
        return "Cinnamon";
    case Desktop::Plasma:
        return "Plasma";
    }
    return "?";
}

SessionOptions desktopSession(Desktop desktop)
{
    SessionOptions options;
    options.width = 1920;
    options.height = 1080;
    options.desktop = desktop;
    switch (desktop) {
    case Desktop::BareManager:
        break;
    case Desktop::GnomeShell:
        options.windowManager = WindowManager::Mutter;
        break;
    case Desktop::Xfce:
        options.windowManager = WindowManager::Xfwm4;
        break;
    case Desktop::Mate:
        options.windowManager = WindowManager::Marco;
        break;
    case Desktop::Cinnamon:
        options.windowManager = WindowManager::Muffin;
        break;
    case Desktop::Plasma:
        options.windowManager = WindowManager::KWin;
        break;
    }
    return options;
}

std::string SessionOptions::name() const
{
    // Appended piece by piece: GCC 12 takes a chain of + on strings for overlapping copies
    // at -O2 (-Wrestrict).
    std::string text =
        desktop == Desktop::BareManager ? windowManagerName(windowManager) : desktopName(desktop);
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
    if (m_startupNotices >= 0)
        ::close(m_startupNotices);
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

namespace {

// GNOME Shell and Cinnamon take logind for present once /run/systemd/seats exists, and want a
// system bus: without either they die at start. A mount namespace of their own hides both
// behind empty folders and gets a private system bus. The folders are missing only where no
// systemd and no system bus ever ran (a bare chroot).
std::vector<std::string> withPrivateSystemBus(const std::string& command)
{
    return {"unshare", "-m", "sh", "-c",
            "mkdir -p /run/systemd /run/dbus || exit 1\n"
            "mount -t tmpfs tmpfs /run/systemd && mount -t tmpfs tmpfs /run/dbus || exit 1\n"
            "dbus-daemon --system --nofork --nopidfile &\n"
            "while [ ! -S /run/dbus/system_bus_socket ]; do sleep 0.1; done\n"
            "exec dbus-run-session -- " +
                command};
}

// A datagram socket at `path` where a program started by systemd reports its state.
int listenForStartupNotices(const std::filesystem::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (fd < 0 || name.size() >= sizeof address.sun_path)
        throw std::runtime_error("cannot make a socket for " + name);
    std::copy(name.begin(), name.end(), address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen at " + name);
    }
    return fd;
}

// The panel in the background, the manager in front: the session ends with its manager.
std::vector<std::string> panelAndManager(const std::string& panel, const std::string& manager)
{
    return {"dbus-run-session", "--", "sh", "-c", panel + " & exec " + manager};
}

} // namespace

std::optional<QRect> desktopWorkArea(const SessionOptions& options)
{
    if (options.width != 1920 || options.height != 1080)
        return std::nullopt;
    switch (options.desktop) {
    case Desktop::BareManager:
        break;
    case Desktop::GnomeShell:
        return QRect(0, 32, 1920, 1048);
    case Desktop::Xfce:
        return QRect(0, 27, 1920, 1053);
    case Desktop::Mate:
        return QRect(0, 25, 1920, 1031);
    case Desktop::Cinnamon:
        return QRect(0, 0, 1920, 1040);
    case Desktop::Plasma:
        return QRect(0, 0, 1920, 1036);
    }
    return std::nullopt;
}

LaunchOptions X11Session::windowManagerLaunch()
{
    LaunchOptions launch;
    // GNOME's, Xfce's, KDE's and the other desktops' managers want a session bus;
    // dbus-run-session gives each its own, and the process group takes the bus down with the
    // manager.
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
    case WindowManager::Marco:
        launch.argv = {"dbus-run-session", "--", "marco", "--replace", "--sm-disable"};
        break;
    case WindowManager::Muffin:
        launch.argv = {"dbus-run-session", "--", "muffin", "--replace", "--sm-disable"};
        break;
    case WindowManager::Ukwm:
        launch.argv = {"dbus-run-session", "--", "ukwm", "--replace", "--sm-disable"};
        break;
    case WindowManager::BudgieWm:
        launch.argv = {"dbus-run-session", "--", "budgie-wm", "--x11", "--replace", "--sm-disable"};
        break;
    case WindowManager::IceWm:
        launch.argv = {"icewm"};
        break;
    case WindowManager::Enlightenment:
        // Enlightenment puts up an "ACPI Error" box over the top of the screen where the
        // machine has ACPI but no acpid socket: a private /run gets an empty one.
        launch.argv = {"unshare", "-m", "sh", "-c",
                       "mount -t tmpfs tmpfs /run || exit 1\n"
                       ": > /run/acpid.socket\n"
                       "exec dbus-run-session -- enlightenment_start"};
        break;
    }
    switch (m_options.desktop) {
    case Desktop::BareManager:
        break;
    case Desktop::GnomeShell:
        // Its session bus's address, for asking the shell about its overview.
        launch.argv = withPrivateSystemBus("sh -c 'echo \"$DBUS_SESSION_BUS_ADDRESS\" > " +
                                           (m_dir.path() / "bus").string() +
                                           " && exec gnome-shell --x11 --replace --sm-disable'");
        break;
    case Desktop::Cinnamon:
        launch.argv = withPrivateSystemBus("cinnamon --replace --sm-disable");
        break;
    case Desktop::Xfce:
        launch.argv = panelAndManager("xfce4-panel --sm-client-disable",
                                      "xfwm4 --compositor=off --replace --sm-client-disable");
        break;
    case Desktop::Mate:
        launch.argv = panelAndManager("mate-panel", "marco --replace --sm-disable");
        break;
    case Desktop::Plasma:
        launch.argv = panelAndManager("plasmashell", "kwin_x11 --replace");
        break;
    }
    if (m_options.desktop != Desktop::BareManager ||
        m_options.windowManager == WindowManager::Enlightenment) {
        // A desktop's helpers leave the process group (plasmashell's kioslave5 outlived the
        // test): in a PID namespace of its own, everything dies with the launcher.
        const std::vector<std::string> ownPids = {"--pid", "--fork", "--kill-child"};
        if (launch.argv.front() == "unshare")
            launch.argv.insert(launch.argv.begin() + 1, ownPids.begin(), ownPids.end());
        else {
            launch.argv.insert(launch.argv.begin(), ownPids.begin(), ownPids.end());
            launch.argv.insert(launch.argv.begin(), "unshare");
        }
    }
    usePrivateSessionBus(launch.argv, m_dir.path());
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
    const std::filesystem::path home = folder("wm-home");
    setVariable(launch.environment, "DISPLAY", m_displayName);
    setVariable(launch.environment, "HOME", home.string());
    // Mesa, which the compositing managers load, finds its shader cache through the password
    // database's home (/root/.cache) rather than HOME.
    setVariable(launch.environment, "XDG_CACHE_HOME", (home / ".cache").string());
    setVariable(launch.environment, "XDG_RUNTIME_DIR", folder("wm-runtime").string());
    // mutter on Xvfb's software GL redraws only the damaged parts of its frames, and under
    // load some of them never reached the screen: the start or end of a stroke stayed missing
    // on the screen though the window's own pixels held it, until something covered it. Whole
    // frames show every paint. GNOME Shell, Cinnamon and budgie-wm draw with mutter's code
    // too; other managers do not read the setting.
    setVariable(launch.environment, "CLUTTER_PAINT", "disable-clipped-redraws");
    // GNOME's and UKUI's managers refuse to start in a session of unknown type.
    if (m_options.desktop != Desktop::BareManager || m_options.windowManager == WindowManager::Ukwm)
        setVariable(launch.environment, "XDG_SESSION_TYPE", "x11");
    if (m_options.desktop == Desktop::GnomeShell) {
        // GNOME Shell tells systemd when its start is complete (sd_notify), as it does in a
        // real session; the tests listen in systemd's place.
        if (m_startupNotices < 0)
            m_startupNotices = listenForStartupNotices(m_dir.path() / "notify");
        setVariable(launch.environment, "NOTIFY_SOCKET", (m_dir.path() / "notify").string());
    }
    if (m_options.desktop == Desktop::Xfce) {
        // The stock layout that xfce4-panel's first start offers to take: without it, it asks
        // in a dialog and shows no panel until answered.
        const std::filesystem::path channels =
            home / ".config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
        std::filesystem::create_directories(channels);
        std::filesystem::copy_file("/etc/xdg/xfce4/panel/default.xml", channels / "xfce4-panel.xml",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    if (m_options.windowManager == WindowManager::Enlightenment) {
        // The profile its first-start wizard leaves (the stock "standard" one, in English):
        // without one the wizard fills the screen and waits for answers.
        std::filesystem::create_directories(home / ".e" / "e");
        std::filesystem::copy(E2E_ENLIGHTENMENT_PROFILE, home / ".e" / "e" / "config",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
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
    return launch;
}

void X11Session::startWindowManager()
{
    // A whole desktop takes seconds to start, more on a busy machine, and GNOME Shell now and
    // then hangs in its start: it gets long and another try. A bare manager gets another try
    // too: budgie-wm now and then dies as it starts beside many others.
    const bool desktop = m_options.desktop != Desktop::BareManager;
    const bool animatesItsStart =
        desktop || m_options.windowManager == WindowManager::Enlightenment;
    const int tries = 3;
    const std::chrono::milliseconds timeout = desktop ? std::chrono::seconds(40) : kDefaultTimeout;
    for (int attempt = 1;; ++attempt) {
        // The work area of a desktop that hung would pass for the new one's panels.
        if (desktop)
            XDeleteProperty(m_display, m_root, atom("_NET_WORKAREA"));
        m_windowManager = std::make_unique<ChildProcess>(windowManagerLaunch());
        if (waitForWindowManager(timeout) && waitForStartupNotice(timeout) &&
            (!animatesItsStart || waitForClicksThrough(timeout)))
            return;
        const std::string log = readFile(m_dir.path() / "wm.err.log");
        killWindowManager();
        if (attempt == tries) {
            const std::string name = desktop ? desktopName(m_options.desktop)
                                             : windowManagerName(m_options.windowManager);
            const QRect area = workArea();
            throw std::runtime_error(
                name + " did not start (work area " + std::to_string(area.width()) + "x" +
                std::to_string(area.height()) + "+" + std::to_string(area.x()) + "+" +
                std::to_string(area.y()) + "): " + log);
        }
    }
}

bool X11Session::waitForStartupNotice(std::chrono::milliseconds timeout)
{
    if (m_options.desktop != Desktop::GnomeShell)
        return true;
    // GNOME Shell starts in its overview, which takes every click until it has gone: once the
    // start is complete it hides it, or keeps it where its grab worked. A busy machine slows
    // that down past its panel's strut and past clicks that pass before the overview shows.
    const bool started = waitUntil(
        [&] {
            char notice[256];
            const ssize_t n = ::recv(m_startupNotices, notice, sizeof notice - 1, MSG_DONTWAIT);
            if (n <= 0)
                return !m_windowManager->running();
            notice[n] = '\0';
            return std::string_view(notice).find("READY=1") != std::string_view::npos;
        },
        timeout, 20ms);
    if (!started || !m_windowManager->running())
        return false;
    // As a teacher leaves the overview, and then until it has gone.
    const auto overview = [&](const std::string& method, const std::string& value) {
        LaunchOptions call;
        call.argv = {"gdbus",
                     "call",
                     "--session",
                     "--dest",
                     "org.gnome.Shell",
                     "--object-path",
                     "/org/gnome/Shell",
                     "--method",
                     "org.freedesktop.DBus.Properties." + method,
                     "org.gnome.Shell",
                     "OverviewActive"};
        if (!value.empty())
            call.argv.push_back(value);
        call.environment = environmentWithout({"DBUS_SESSION_BUS_ADDRESS"});
        std::string bus = readFile(m_dir.path() / "bus");
        bus.erase(std::remove(bus.begin(), bus.end(), '\n'), bus.end());
        setVariable(call.environment, "DBUS_SESSION_BUS_ADDRESS", bus);
        call.stdoutPath = m_dir.path() / "overview.log";
        ChildProcess gdbus(call);
        gdbus.waitForExit(kDefaultTimeout);
        return readFile(m_dir.path() / "overview.log");
    };
    overview("Set", "<false>");
    return waitUntil(
        [&] {
            return !m_windowManager->running() ||
                   overview("Get", "").find("<false>") != std::string::npos;
        },
        timeout, 100ms);
}

bool X11Session::waitForClicksThrough(std::chrono::milliseconds timeout)
{
    // Cinnamon, GNOME Shell and Enlightenment take every click for a few seconds after their
    // panels are there, while they animate their start, GNOME Shell the longest at the top:
    // windows at
    // the top of the work area and in its middle that get a click show that the shell passes
    // them on.
    const QRect area = workArea();
    const std::vector<QRect> places = {
        QRect(area.center().x() - 160, area.top(), 320, 40),
        QRect(area.center() - QPoint(20, 20), QSize(40, 40)),
    };
    std::vector<Window> targets;
    for (const QRect& place : places) {
        XSetWindowAttributes set{};
        set.override_redirect = True;
        set.event_mask = ButtonPressMask;
        targets.push_back(XCreateWindow(
            m_display, m_root, place.x(), place.y(), static_cast<unsigned>(place.width()),
            static_cast<unsigned>(place.height()), 0, CopyFromParent, InputOnly, CopyFromParent,
            CWOverrideRedirect | CWEventMask, &set));
        XMapRaised(m_display, targets.back());
    }
    sync();
    std::vector<bool> reached(targets.size(), false);
    const bool through = waitUntil(
        [&] {
            if (!m_windowManager->running())
                return true;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (reached[i])
                    continue;
                tap(places[i].center());
                sync();
                XEvent event{};
                reached[i] = waitUntil(
                    [&] {
                        return XCheckTypedWindowEvent(m_display, targets[i], ButtonPress, &event) ==
                               True;
                    },
                    200ms);
            }
            return std::find(reached.begin(), reached.end(), false) == reached.end();
        },
        timeout);
    for (Window target : targets)
        XDestroyWindow(m_display, target);
    sync();
    return through && m_windowManager->running();
}

bool X11Session::waitForWindowManager(std::chrono::milliseconds timeout)
{
    // Programs ask about _NET_SUPPORTED and the work area once, when they start: the window
    // manager has to be fully there before any test starts one, and a desktop's panels have
    // to have reserved their part of the screen.
    // fluxbox never takes the manager selection, KWin publishes no work area until
    // something reserves part of the screen, and Enlightenment none at all.
    const Atom selection = atom("WM_S0");
    const bool takesSelection = m_options.windowManager != WindowManager::Fluxbox;
    const bool publishesWorkArea = (m_options.windowManager != WindowManager::KWin ||
                                    m_options.desktop != Desktop::BareManager) &&
                                   m_options.windowManager != WindowManager::Enlightenment;
    // mate-panel reserves 24 rows at first and 25 a moment later: the whole of what each
    // desktop's panels reserve at 1920x1080 (measured), else a program might start with the
    // first.
    const std::optional<QRect> panelsLeave = desktopWorkArea(m_options);
    const auto panelsReserved = [&] { return !panelsLeave || workArea() == *panelsLeave; };
    const bool ready = waitUntil(
        [&] {
            if (!m_windowManager->running())
                return true;
            return (!takesSelection || XGetSelectionOwner(m_display, selection) != None) &&
                   !longs(m_root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty() &&
                   !longs(m_root, "_NET_SUPPORTED", XA_ATOM).empty() &&
                   (!publishesWorkArea || !longs(m_root, "_NET_WORKAREA", XA_CARDINAL).empty()) &&
                   panelsReserved();
        },
        timeout);
    // It drops what arrives while it still sets itself up: a window mapped then is never
    // managed. Asking again until it answers shows that its event loop runs.
    const bool answers =
        ready &&
        waitUntil([&] { return !m_windowManager->running() || syncWithWindowManager(200ms); },
                  timeout);
    return answers && m_windowManager->running();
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
