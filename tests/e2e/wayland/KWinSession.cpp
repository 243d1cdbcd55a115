/*
 * Runs a private session bus and a virtual KWin, waits until KWin manages its Xwayland, and
 * connects to that display. The copies and the helper's desktop entry are made once, before the
 * first try; each try then starts its own bus and KWin. A try that succeeds leaves the display's
 * name in m_display, which the connection needs. Screenshots come from the helper as a separate
 * process, which hands its picture over as a file.
 */
#include "KWinSession.h"

#include "Wait.h"

#include <stdexcept>

#if !defined(E2E_KWIN_HELPER) || !defined(E2E_LSAN_SUPPRESSIONS)
#error "E2E_KWIN_HELPER and E2E_LSAN_SUPPRESSIONS must be defined"
#endif

namespace e2e {

using namespace std::chrono_literals;

KWinSession::KWinSession(const KWinOptions& options)
    : UserSession("/tmp/quillora-e2e-kwin"), m_options(options)
{
    // The installed kwin_wayland carries file capabilities that this machine's kernel refuses
    // to grant (EPERM at its start); a plain copy runs without them.
    m_kwin = copyIn("/usr/bin/kwin_wayland");
    m_helper = copyIn(E2E_KWIN_HELPER);
    m_suppressions = copyIn(E2E_LSAN_SUPPRESSIONS);
    m_applications = makeHomeFolder(".local/share/applications");
    trust(m_helper, true);
    setVariable("XDG_CURRENT_DESKTOP", "KDE");
    setVariable("XDG_SESSION_TYPE", "wayland");
    setVariable("KDE_FULL_SESSION", "true");
    setVariable("KDE_SESSION_VERSION", "5");

    startInTries("kwin_wayland", "kwin", m_options.starts,
                 [this](int attempt) { return tryStart(attempt); });

    connectToXwayland(m_display, options.width, options.height, WindowManager::KWin);
}

void KWinSession::trust(const std::filesystem::path& executable, bool fakeInput)
{
    // The entry is named after the file alone, so /a/tool and /b/tool would both write
    // tool.desktop, while Exec keeps the full path.
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=" + executable.filename().string() +
        "\nExec=" + executable.string() +
        "\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
    if (fakeInput)
        entry += "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
    writeUserFile(m_applications / (executable.filename().string() + ".desktop"), entry);
}

bool KWinSession::tryStart(int attempt)
{
    const std::filesystem::path bus = m_runtime / "bus";
    setVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());
    const auto startedAt = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<ChildProcess>> processes;
    processes.push_back(start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=unix:path=" + bus.string()},
                              "dbus"));
    // KWin looks for the bus as it starts, so the socket has to exist before KWin does.
    waitForFile(bus, "the session bus");
    processes.push_back(start({m_kwin.string(), "--virtual", "--xwayland", "--no-lockscreen",
                               "--width", std::to_string(m_options.width), "--height",
                               std::to_string(m_options.height), "--socket", "wayland-0"},
                              "kwin"));
    ChildProcess& kwin = *processes.back();

    // KWin's Xwayland is the one whose parent runs this session's copy of KWin; KWin manages
    // its windows once it has said so on the root window.
    std::vector<std::string> xwayland;
    const auto ours = [&](const std::vector<std::string>& argv, pid_t parent) {
        if (argv.size() < 2 || !argv[0].ends_with("Xwayland"))
            return false;
        // The kernel separates the arguments in cmdline with NUL bytes, so c_str() cuts the text
        // after argv[0]. The comparison is thus with the full path of this session's copy, which a
        // KWin started from elsewhere does not match.
        const std::string parentLine = readFile("/proc/" + std::to_string(parent) + "/cmdline");
        return parentLine.c_str() == m_kwin.string();
    };
    const bool started = waitUntil(
        [&] {
            // A KWin that has ended stops the wait at once instead of using up the limit; endTry()
            // is told of it by the second look at running().
            if (!kwin.running())
                return true;
            // Searched for only until found, so the display is added once in a try; argv[1] is the
            // display's name, such as ":1".
            if (xwayland.empty() && !(xwayland = findProcess(ours)).empty())
                addDisplay(xwayland[1]);
            if (xwayland.empty())
                return false;
            // xprop also exits with 0 when the root window lacks the property, so its output has
            // to name a window as well.
            const auto check =
                start({"xprop", "-display", xwayland[1], "-root", "_NET_SUPPORTING_WM_CHECK"},
                      "wm-check");
            return check->waitForExit(kDefaultTimeout) == 0 &&
                   output("wm-check").find("window id") != std::string::npos;
        },
        m_options.startLimit, 100ms);
    if (!endTry(attempt, started && kwin.running() && xwayland.size() >= 2, kwin.running(),
                processes, startedAt))
        return false;
    m_display = xwayland[1];
    setVariable("WAYLAND_DISPLAY", "wayland-0");
    setVariable("DISPLAY", m_display);
    return true;
}

QImage KWinSession::screenshot()
{
    const std::filesystem::path file = m_shared / "screen.png";
    QImage image;
    const auto process = start({m_helper.string(), "screenshot", file.string()}, "screenshot",
                               {{"LSAN_OPTIONS", "suppressions=" + m_suppressions.string()}});
    // A helper that fails or takes over a minute leaves the image null, and converting a null
    // image gives a null one again, which callers can test for.
    if (process->waitForExit(60s) == 0)
        image.load(QString::fromStdString(file.string()));
    // Removed after each picture, so that a later helper that fails cannot pass off an old screen
    // as the new one.
    std::filesystem::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

std::string KWinSession::logs() const
{
    return startLogs() + tails({"kwin", "dbus", "xhost", "wm-check", "screenshot"});
}

} // namespace e2e
