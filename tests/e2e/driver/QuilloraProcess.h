#pragma once

#include "ChildProcess.h"
#include "Wait.h"
#include "X11Session.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The built program, started on a session's display as a user with a fresh, empty home
// would start it. Its output goes to files so that a failing test can show it.
class QuilloraProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    // `environment` adds variables to the program's (a scale factor, say); an empty value
    // removes the variable.
    explicit QuilloraProcess(X11Session& session, const std::vector<std::string>& arguments = {},
                             const Environment& environment = {});
    // Ends the program if it still runs and waits until its windows have gone.
    ~QuilloraProcess();
    QuilloraProcess(const QuilloraProcess&) = delete;
    QuilloraProcess& operator=(const QuilloraProcess&) = delete;

    pid_t pid() const { return m_process.pid(); }
    bool running() { return m_process.running(); }
    // The exit code (128 + signal for a killed program), or nothing on timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);
    void stop();

    std::string standardOutput() const;
    std::string standardError() const;
    const std::filesystem::path& home() const { return m_home; }
    const std::filesystem::path& runtimeDir() const { return m_runtimeDir; }
    // The program's TMPDIR: whatever it leaves there outlived the run.
    const std::filesystem::path& tmpDir() const { return m_tmpDir; }

    // This run's viewable top-level windows, the override-redirect toolbar included: WM_CLASS
    // "quillora" and our pid, so that a window of an earlier run that the server has not
    // cleaned up yet never counts.
    std::vector<WindowId> windows() const;
    // This run's viewable override-redirect windows (tooltips), by our pid, but the toolbar.
    std::vector<WindowId> overrideRedirectWindows() const;
    // The toolbar, once it is the program's only window and viewable; kNoWindow on timeout.
    WindowId waitForToolbar(std::chrono::milliseconds timeout = kDefaultTimeout) const;
    // A window of this run titled `title` that is not among `known`; kNoWindow on timeout.
    WindowId waitForNewWindow(const std::vector<WindowId>& known, const std::string& title,
                              std::chrono::milliseconds timeout = kDefaultTimeout) const;
    // A window of this run, whatever its title, that is not among `known`: a dialog's title
    // is the toolkit's, not the program's. kNoWindow on timeout.
    WindowId waitForAnyNewWindow(const std::vector<WindowId>& known,
                                 std::chrono::milliseconds timeout = kDefaultTimeout) const;
    // Until the window is no longer among this run's viewable windows; false on timeout.
    bool waitForWindowGone(WindowId w, std::chrono::milliseconds timeout = kDefaultTimeout) const;

private:
    bool isOwn(WindowId w) const;
    bool isToolbarLike(WindowId w) const;

    X11Session& m_session;
    TempDir m_dir{"quillora-e2e-run"};
    std::filesystem::path m_home;
    std::filesystem::path m_runtimeDir;
    std::filesystem::path m_tmpDir;
    ChildProcess m_process;
};

} // namespace e2e
