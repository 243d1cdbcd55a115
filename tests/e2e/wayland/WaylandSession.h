#pragma once

#include "UserSession.h"

#include <QImage>

#include <string>

namespace e2e {

struct WaylandOptions {
    int width = 1280;
    int height = 800;
    // Whether the desktop offers the Screenshot portal: xdg-desktop-portal with its wlroots
    // backend for the picture and its GTK backend for the permission check it requires.
    bool portal = true;
};

// A headless sway session with Xwayland and a session bus of its own, run as the user nobody:
// sway refuses root.
class WaylandSession : public UserSession {
public:
    explicit WaylandSession(const WaylandOptions& options);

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
    QImage screenshot() override;
    std::string logs() const override;

private:
    WaylandOptions m_options;
};

} // namespace e2e
