#pragma once

#include "ChildProcess.h"
#include "Wait.h"
#include "X11Session.h"

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

// How the slides ask for the whole screen: in _NET_WM_STATE before their window is mapped,
// or by asking the window manager once it shows. Viewers do either, and a manager handles
// the two on different paths.
enum class FullscreenWhen { BeforeMap, AfterMap };

// What the slides do when another window comes over them: stay below it, or raise themselves
// at once, as viewers that keep themselves on top do.
enum class WhenCovered { StayBelow, RaiseAgain };

// Another program's fullscreen slides (e2e_slideshow), started on a session's display: they
// fill the screen, take the keyboard as a presentation does, and note every key they get.
class SlideshowProcess {
public:
    SlideshowProcess(X11Session& session, FullscreenWhen when,
                     WhenCovered covered = WhenCovered::StayBelow);
    // Ends the program if it still runs and waits until its window has gone.
    ~SlideshowProcess();
    SlideshowProcess(const SlideshowProcess&) = delete;
    SlideshowProcess& operator=(const SlideshowProcess&) = delete;

    pid_t pid() const { return m_process.pid(); }
    bool running() { return m_process.running(); }
    void stop();

    // The slides' window once they have asked for the keyboard, it is viewable, covers the
    // whole screen and, with a window manager, is in the fullscreen state; kNoWindow on
    // timeout. Whether the keyboard was given is the manager's call: ask focusedClient().
    WindowId waitForWindow(std::chrono::milliseconds timeout = kDefaultTimeout) const;
    // This run's window while it is viewable, else kNoWindow.
    WindowId window() const;
    // The keysym names of the keys pressed on the slides so far, oldest first.
    std::vector<std::string> keys() const;
    // Until the slides have got `keysym` at least `count` times in all, counting the keys
    // from before the call: a test that presses a key it sent before passes the new total.
    bool waitForKey(const std::string& keysym, int count = 1,
                    std::chrono::milliseconds timeout = kDefaultTimeout) const;
    // How often they have raised themselves over another window so far.
    int raises() const;
    std::string standardError() const;

private:
    std::vector<std::string> logLines() const;

    X11Session& m_session;
    TempDir m_dir{"quillora-e2e-slides"};
    ChildProcess m_process;
};

} // namespace e2e
