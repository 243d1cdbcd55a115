#include "GnomeSession.h"

#include "Wait.h"

#include <algorithm>
#include <stdexcept>

#if !defined(QUILLORA_TEST_BUS_CONFIG) || !defined(E2E_GNOME_HELPER) ||                            \
    !defined(E2E_LSAN_SUPPRESSIONS)
#error "QUILLORA_TEST_BUS_CONFIG, E2E_GNOME_HELPER and E2E_LSAN_SUPPRESSIONS must be defined"
#endif

namespace e2e {

namespace {

using namespace std::chrono_literals;

// The command line of the Xwayland that the shell started with its authority file in
// `runtime`: no other Xwayland of the machine keeps its file there.
std::vector<std::string> xwaylandOf(const std::filesystem::path& runtime)
{
    return UserSession::findProcess([&](const std::vector<std::string>& argv, pid_t) {
        if (argv.size() < 2 || !argv[0].ends_with("Xwayland"))
            return false;
        const auto auth = std::find(argv.begin(), argv.end(), "-auth");
        return auth != argv.end() && auth + 1 != argv.end() &&
               (auth + 1)->starts_with(runtime.string() + "/");
    });
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

} // namespace

GnomeSession::GnomeSession(const GnomeOptions& options)
    : UserSession("/tmp/quillora-e2e-gnome"), m_options(options)
{
    m_helper = copyIn(E2E_GNOME_HELPER);
    m_suppressions = copyIn(E2E_LSAN_SUPPRESSIONS);
    // A user who has logged in before: the shell's one-time notice that the screen cannot be
    // locked without GDM would cover the top centre until the pointer first moves.
    writeUserFile(makeHomeFolder(".local/share/gnome-shell") / "lock-warning-shown", "");
    // The folders xdg-user-dirs sets up on a desktop; the portal writes its pictures to the
    // user's Pictures folder, or to the home without one.
    makeHomeFolder("Pictures");
    writeUserFile(makeHomeFolder(".config") / "user-dirs.dirs",
                  "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    setVariable("XDG_CURRENT_DESKTOP", "GNOME");
    setVariable("XDG_SESSION_TYPE", "wayland");

    startInTries("gnome-shell", "shell", m_options.starts,
                 [this](int attempt) { return tryStart(attempt); });

    // Services the bus starts (the portals) take the session's variables from it.
    run({"dbus-update-activation-environment", "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY"},
        "environment");
    // mutter manages Xwayland's windows as an X11 window manager does, with the EWMH lists.
    connectToXwayland(m_display, options.width, options.height, WindowManager::Mutter);
}

bool GnomeSession::tryStart(int attempt)
{
    const std::filesystem::path bus = m_runtime / "bus";
    const std::filesystem::path systemBus = m_runtime / "system-bus";
    setVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());
    // The shell asks logind, accountsservice and others on the system bus, and its start
    // throws without one; the machine has none, so it gets an empty one.
    setVariable("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + systemBus.string());
    // The tests' bus without services serves as the system bus: the shell takes the errors of
    // its questions there in its stride. Its configuration must be readable by the user.
    const std::filesystem::path busConfig = copyIn(QUILLORA_TEST_BUS_CONFIG);

    const auto startedAt = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<ChildProcess>> processes;
    processes.push_back(start({"dbus-daemon", "--config-file=" + busConfig.string(), "--nofork",
                               "--nopidfile", "--address=unix:path=" + systemBus.string()},
                              "system-bus"));
    processes.push_back(start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=unix:path=" + bus.string()},
                              "dbus"));
    waitForFile(systemBus, "the system bus");
    waitForFile(bus, "the session bus");
    const std::string size =
        std::to_string(m_options.width) + "x" + std::to_string(m_options.height);
    processes.push_back(
        start({"gnome-shell", "--headless", "--wayland", "--virtual-monitor", size}, "shell"));
    ChildProcess& shell = *processes.back();

    // The shell has started once its start-up animation has taken it to the overview, where
    // windows show as thumbnails; asked to leave it before that, it goes there all the same.
    // The property is the shell's own code's, which answers from its main loop. (GDBus
    // answers a plain ping from a thread of its own, even for a shell that hangs.)
    const auto overview = [&](const std::string& method, const std::string& value) {
        std::vector<std::string> argv{"dbus-send",
                                      "--session",
                                      "--print-reply",
                                      "--reply-timeout=2000",
                                      "--dest=org.gnome.Shell",
                                      "/org/gnome/Shell",
                                      "org.freedesktop.DBus.Properties." + method,
                                      "string:org.gnome.Shell",
                                      "string:OverviewActive"};
        if (!value.empty())
            argv.push_back(value);
        const auto send = start(argv, "overview");
        return send->waitForExit(kDefaultTimeout) == 0 ? output("overview") : std::string();
    };
    std::vector<std::string> xwayland;
    const bool started = waitUntil(
        [&] {
            if (!shell.running())
                return true;
            if (xwayland.empty() && !(xwayland = xwaylandOf(m_runtime)).empty())
                addDisplay(xwayland[1]);
            return !xwayland.empty() &&
                   overview("Get", "").find("boolean true") != std::string::npos;
        },
        m_options.startLimit, 100ms);
    if (!endTry(attempt, started && shell.running() && xwayland.size() >= 2, shell.running(),
                processes, startedAt))
        return false;
    const bool left = waitUntil(
        [&] {
            overview("Set", "variant:boolean:false");
            return overview("Get", "").find("boolean false") != std::string::npos;
        },
        kDefaultTimeout, 100ms);
    if (!left)
        throw std::runtime_error("the shell stays in its overview:\n" + logs());

    const auto auth = std::find(xwayland.begin(), xwayland.end(), "-auth");
    setVariable("WAYLAND_DISPLAY", "wayland-0");
    m_display = xwayland[1];
    setVariable("DISPLAY", m_display);
    setVariable("XAUTHORITY", *(auth + 1));
    return true;
}

std::optional<std::string> GnomeSession::helper(const std::vector<std::string>& arguments,
                                                const std::string& name)
{
    std::vector<std::string> argv{m_helper.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto process =
        start(argv, name, {{"LSAN_OPTIONS", "suppressions=" + m_suppressions.string()}});
    // The shell answers slowly while it animates a dialog on a loaded machine.
    if (process->waitForExit(60s) != 0)
        return std::nullopt;
    return output(name);
}

std::vector<std::string> GnomeSession::questions()
{
    return lines(helper({"requests"}).value_or(""));
}

bool GnomeSession::answerQuestion(bool allow)
{
    // Deny has the focus as the dialog opens, and Escape is its key.
    const std::vector<std::string> keys = allow ? std::vector<std::string>{"keys", "Tab", "Return"}
                                                : std::vector<std::string>{"keys", "Escape"};
    return helper(keys).has_value();
}

std::string GnomeSession::storedAnswer()
{
    const std::vector<std::string> answer = lines(helper({"permission"}).value_or(""));
    return answer.empty() ? std::string() : answer.front();
}

void GnomeSession::forgetAnswer()
{
    if (!helper({"forget"}))
        throw std::runtime_error("the stored answer stays:\n" + errorOutput("helper"));
}

bool GnomeSession::portalGaveUpAsking() const
{
    // The portal, started by the bus, writes to the bus's output.
    return errorOutput("dbus").find("Failed to show access dialog") != std::string::npos;
}

QImage GnomeSession::screenshot()
{
    const std::filesystem::path file = m_shared / "screen.png";
    QImage image;
    if (helper({"screenshot", file.string()}, "screenshot"))
        image.load(QString::fromStdString(file.string()));
    std::filesystem::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

void GnomeSession::showNativeWindow(unsigned long rgb)
{
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06lx", rgb & 0xffffff);
    m_processes.push_back(start({m_helper.string(), "window", colour}, "window",
                                {{"QT_QPA_PLATFORM", "wayland"},
                                 {"LSAN_OPTIONS", "suppressions=" + m_suppressions.string()}}));
    const QRgb wanted = 0xff000000u | static_cast<QRgb>(rgb);
    const bool shown = waitUntil(
        [&] {
            const QImage screen = screenshot();
            return !screen.isNull() && screen.pixel(0, 0) == wanted &&
                   screen.pixel(screen.width() / 2, screen.height() / 2) == wanted;
        },
        30s, 100ms);
    if (!shown)
        throw std::runtime_error("the native window did not show:\n" + logs());
}

std::string GnomeSession::logs() const
{
    return startLogs() + tails({"shell", "dbus", "system-bus", "environment", "overview", "xhost",
                                "window", "helper", "screenshot"});
}

} // namespace e2e
