/*
 * Runs the slides program as a child process and observes it from outside, through the log it
 * writes and the windows the X server reports. The constructor only launches it, so a test calls
 * waitForWindow() before sending keys. The log is read afresh for each question about keys or
 * raises, and nothing is cached between calls.
 */
#include "Slideshow.h"

#include <algorithm>
#include <sstream>

#ifndef E2E_SLIDESHOW_BINARY
#error "E2E_SLIDESHOW_BINARY must name the built e2e_slideshow"
#endif

namespace e2e {

namespace {

// Both words must match what the slides program writes. They share the log with the keysym names,
// so keys() has to take them out.
constexpr const char* kReady = "ready";
constexpr const char* kRaised = "raised";

LaunchOptions launchOptions(const X11Session& session, const std::filesystem::path& dir,
                            FullscreenWhen when, WhenCovered covered)
{
    LaunchOptions launch;
    launch.argv = {E2E_SLIDESHOW_BINARY,
                   "--display",
                   session.displayName(),
                   "--log",
                   (dir / "keys.log").string(),
                   when == FullscreenWhen::BeforeMap ? "--fullscreen-before-map"
                                                     : "--fullscreen-after-map"};
    if (covered == WhenCovered::RaiseAgain)
        launch.argv.push_back("--raise-when-covered");
    // With DISPLAY gone, the --display argument alone decides which server the slides reach.
    launch.environment = environmentWithout({"DISPLAY", "XAUTHORITY"});
    launch.stderrPath = dir / "stderr.log";
    return launch;
}

} // namespace

// m_dir is declared before m_process, so the folder exists when the launch options are built from
// its path.
SlideshowProcess::SlideshowProcess(X11Session& session, FullscreenWhen when, WhenCovered covered)
    : m_session(session), m_process(launchOptions(session, m_dir.path(), when, covered))
{
}

SlideshowProcess::~SlideshowProcess()
{
    // This still queries m_session, so the session must outlive the slides.
    stop();
}

void SlideshowProcess::stop()
{
    m_process.stop();
    // The server drops the windows of a closed connection on its own time; a test that
    // looks at the screen next must not meet the slides.
    waitUntil([this] { return window() == kNoWindow; });
}

WindowId SlideshowProcess::window() const
{
    for (WindowId w : m_session.clientWindows()) {
        // The process id tells this run from another slideshow on the same display.
        const auto pid = m_session.cardinal(w, "_NET_WM_PID");
        if (pid && static_cast<pid_t>(*pid) == m_process.pid() &&
            m_session.wmClass(w).instance == "slides")
            return w;
    }
    return kNoWindow;
}

WindowId SlideshowProcess::waitForWindow(std::chrono::milliseconds timeout) const
{
    const QRect screen({0, 0}, m_session.screenSize());
    WindowId found = kNoWindow;
    waitUntil(
        [&] {
            const std::vector<std::string> lines = logLines();
            if (std::find(lines.begin(), lines.end(), kReady) == lines.end())
                return false;
            const WindowId w = window();
            if (w == kNoWindow || m_session.geometry(w) != screen)
                return false;
            // Without a manager, slides told to fill the screen after mapping just resize
            // themselves and never set _NET_WM_STATE, so this check would wait out the timeout.
            if (m_session.hasWindowManager()) {
                const std::vector<std::string> state = m_session.atomNames(w, "_NET_WM_STATE");
                if (std::find(state.begin(), state.end(), "_NET_WM_STATE_FULLSCREEN") ==
                    state.end())
                    return false;
            }
            // Set only when one poll passes all the checks, so a window still at 640x480 on a
            // larger screen is not returned at timeout.
            found = w;
            return true;
        },
        timeout);
    return found;
}

std::vector<std::string> SlideshowProcess::keys() const
{
    std::vector<std::string> lines = logLines();
    std::erase(lines, kReady);
    std::erase(lines, kRaised);
    return lines;
}

int SlideshowProcess::raises() const
{
    return static_cast<int>(std::ranges::count(logLines(), kRaised));
}

bool SlideshowProcess::waitForKey(const std::string& keysym, int count,
                                  std::chrono::milliseconds timeout) const
{
    // Counts through keys(), so waiting for "ready" or "raised" cannot succeed with a positive
    // count.
    return waitUntil([&] { return std::ranges::count(keys(), keysym) >= count; }, timeout);
}

std::string SlideshowProcess::standardError() const
{
    return readFile(m_dir.path() / "stderr.log");
}

std::vector<std::string> SlideshowProcess::logLines() const
{
    // The program writes whole lines; a missing file is a program that has not started yet.
    std::istringstream log(readFile(m_dir.path() / "keys.log"));
    std::vector<std::string> lines;
    // "ready\nRight\n" gives two lines, with no empty one after the last newline.
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

} // namespace e2e
