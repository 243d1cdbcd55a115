#include "QuilloraProcess.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#if !defined(QUILLORA_BINARY) || !defined(E2E_LSAN_SUPPRESSIONS)
#error "QUILLORA_BINARY and E2E_LSAN_SUPPRESSIONS must name the built program and the file"
#endif

namespace e2e {

namespace {

LaunchOptions launchOptions(const X11Session& session, const std::filesystem::path& dir,
                            const std::filesystem::path& home,
                            const std::filesystem::path& runtimeDir,
                            const std::filesystem::path& tmpDir,
                            const std::vector<std::string>& arguments,
                            const QuilloraProcess::Environment& environment)
{
    LaunchOptions launch;
    launch.argv = {QUILLORA_BINARY};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    // Nothing of the desktop running the tests may reach the program: its settings would
    // land outside the fresh home, and a platform or scaling override would change what
    // the tests see.
    launch.environment = environmentWithout(
        {"DISPLAY", "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
         "XDG_STATE_HOME", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
         // A Wayland desktop's WAYLAND_DISPLAY or XDG_SESSION_TYPE would send the snapshot to
         // its screenshot portal.
         "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
         "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
         "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_STYLE_OVERRIDE",
         // Qt's dialogs speak the desktop's language: its buttons' names and keys would change.
         "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"});
    setVariable(launch.environment, "DISPLAY", session.displayName());
    setVariable(launch.environment, "HOME", home.string());
    setVariable(launch.environment, "XDG_RUNTIME_DIR", runtimeDir.string());
    setVariable(launch.environment, "TMPDIR", tmpDir.string());
    setVariable(launch.environment, "LANG", "C.UTF-8");
    for (const auto& variable : environment) {
        const std::string& name = variable.first;
        const std::string& value = variable.second;
        if (value.empty())
            std::erase_if(launch.environment,
                          [&](const std::string& e) { return e.starts_with(name + "="); });
        else
            setVariable(launch.environment, name, value);
    }
    // Leaks inside libraries Qt loads (listed in the file) would turn a clean exit into exit
    // code 1 under the sanitizers.
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    setVariable(launch.environment, "LSAN_OPTIONS",
                std::string(leakOptions && *leakOptions ? leakOptions + std::string(":") : "") +
                    "suppressions=" + E2E_LSAN_SUPPRESSIONS);
    launch.stdoutPath = dir / "stdout.log";
    launch.stderrPath = dir / "stderr.log";
    return launch;
}

} // namespace

QuilloraProcess::QuilloraProcess(X11Session& session, const std::vector<std::string>& arguments,
                                 const Environment& environment)
    : m_session(session), m_home(m_dir.makeSubdir("home")),
      m_runtimeDir(m_dir.makeSubdir("runtime")), m_tmpDir(m_dir.makeSubdir("tmp")),
      m_process(launchOptions(session, m_dir.path(), m_home, m_runtimeDir, m_tmpDir, arguments,
                              environment))
{
}

QuilloraProcess::~QuilloraProcess()
{
    stop();
}

std::optional<int> QuilloraProcess::waitForExit(std::chrono::milliseconds timeout)
{
    return m_process.waitForExit(timeout);
}

void QuilloraProcess::stop()
{
    m_process.stop();
    // The server drops the windows of a closed connection on its own time; the next
    // program on this display must not meet them.
    waitUntil([this] { return windows().empty(); });
}

std::string QuilloraProcess::standardOutput() const
{
    return readFile(m_dir.path() / "stdout.log");
}

std::string QuilloraProcess::standardError() const
{
    return readFile(m_dir.path() / "stderr.log");
}

bool QuilloraProcess::isOwn(WindowId w) const
{
    const auto pid = m_session.cardinal(w, "_NET_WM_PID");
    return pid && static_cast<pid_t>(*pid) == m_process.pid();
}

// The toolbar stacks itself, override-redirect, beside the managed windows; tooltips and
// menus are override-redirect too, and are not windows of the program in this sense.
bool QuilloraProcess::isToolbarLike(WindowId w) const
{
    const std::vector<std::string> types = m_session.atomNames(w, "_NET_WM_WINDOW_TYPE");
    return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_UTILITY") != types.end();
}

std::vector<WindowId> QuilloraProcess::windows() const
{
    std::vector<WindowId> own;
    for (WindowId w : m_session.clientWindows())
        if (isOwn(w) && m_session.wmClass(w).instance == "quillora")
            own.push_back(w);
    // Enlightenment lists the override-redirect toolbar among the windows it manages.
    for (WindowId w : m_session.overrideRedirectWindows())
        if (isOwn(w) && m_session.wmClass(w).instance == "quillora" && isToolbarLike(w) &&
            std::find(own.begin(), own.end(), w) == own.end())
            own.push_back(w);
    return own;
}

std::vector<WindowId> QuilloraProcess::overrideRedirectWindows() const
{
    std::vector<WindowId> own;
    for (WindowId w : m_session.overrideRedirectWindows())
        if (isOwn(w) && !isToolbarLike(w))
            own.push_back(w);
    return own;
}

WindowId QuilloraProcess::waitForToolbar(std::chrono::milliseconds timeout) const
{
    WindowId toolbar = kNoWindow;
    waitUntil(
        [&] {
            const std::vector<WindowId> own = windows();
            if (own.size() != 1 || m_session.title(own.front()) != "Quillora")
                return false;
            toolbar = own.front();
            return true;
        },
        timeout);
    return toolbar;
}

WindowId QuilloraProcess::waitForNewWindow(const std::vector<WindowId>& known,
                                           const std::string& title,
                                           std::chrono::milliseconds timeout) const
{
    WindowId found = kNoWindow;
    waitUntil(
        [&] {
            for (WindowId w : windows()) {
                if (std::find(known.begin(), known.end(), w) == known.end() &&
                    m_session.title(w) == title) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

WindowId QuilloraProcess::waitForAnyNewWindow(const std::vector<WindowId>& known,
                                              std::chrono::milliseconds timeout) const
{
    WindowId found = kNoWindow;
    waitUntil(
        [&] {
            for (WindowId w : windows()) {
                if (std::find(known.begin(), known.end(), w) == known.end()) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

bool QuilloraProcess::waitForWindowGone(WindowId w, std::chrono::milliseconds timeout) const
{
    return waitUntil(
        [&] {
            const std::vector<WindowId> own = windows();
            return std::find(own.begin(), own.end(), w) == own.end();
        },
        timeout);
}

} // namespace e2e
