#pragma once

#include "ChildProcess.h"
#include "X11Session.h"

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct WaylandOptions {
    int width = 1280;
    int height = 800;
    // Whether the desktop offers the Screenshot portal: xdg-desktop-portal with its wlroots
    // backend for the picture and its GTK backend for the permission check it requires.
    bool portal = true;
};

// A headless sway session with Xwayland and a session bus of its own, run as the user nobody:
// sway refuses root, and a session bus admits only its own user, so the session's programs
// run as nobody too. Each of its processes leads a process group, which ends with the session
// together with whatever the bus started in it (the portals).
class WaylandSession {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    explicit WaylandSession(const WaylandOptions& options);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Xwayland, as our X client sees it: window queries and XTest input for X11 programs.
    X11Session& x11() { return *m_x11; }
    // A folder the session's user writes in and we read.
    const std::filesystem::path& folder() const { return m_shared; }
    // A copy of the file in the session's folder, where the session's user may read and run it.
    std::filesystem::path copyIn(const std::filesystem::path& file) const;

    // Starts a program of the session, as its user, in the session's environment plus
    // `extra`; its output goes to <name>.out and <name>.err in the session's folder.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                        const std::string& name, const Environment& extra = {});
    // Ends a program started by start() together with its process group.
    static void end(ChildProcess& process);

    // Has sway focus an X11 window, which also stacks it on top within Xwayland. XTest input
    // goes by Xwayland's own stacking, while the user's pointer goes by what sway shows on
    // top, and sway does not pass an X11 program's raise on: a click meant for a window that
    // sway shows on top needs this first.
    void activate(WindowId w);

    // A native Wayland window of one colour (0xRRGGBB) over the whole screen: a terminal,
    // tiled or in sway's fullscreen state, as a presentation runs.
    void showNativeWindow(unsigned long rgb, bool fullscreen = false);
    // What sway has focused: a native window's app_id ("foot"), "x11:<id>" for an X11 window,
    // or empty for nothing.
    std::string focused();
    // The screen as the compositor shows it, native windows and X11 windows alike.
    QImage screenshot();
    // What a program started as `name` wrote to its standard error.
    std::string errorOutput(const std::string& name) const;
    // The session's own output, for failure messages.
    std::string logs() const;

private:
    void waitForFile(const std::filesystem::path& file, const char* what);

    WaylandOptions m_options;
    // In /tmp whatever TMPDIR says: the session's user has to reach it (an absolute prefix
    // replaces the temporary folder).
    TempDir m_dir{"/tmp/quillora-e2e-wayland"};
    std::filesystem::path m_home;
    std::filesystem::path m_runtime;
    std::filesystem::path m_shared;
    Environment m_environment;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
    std::unique_ptr<X11Session> m_x11;
};

} // namespace e2e
