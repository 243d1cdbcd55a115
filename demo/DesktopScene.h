#pragma once

#include "X11Session.h"

#include <QImage>
#include <QRect>

#include <vector>

namespace demo {

// A classroom desktop to draw on: a wallpaper with a few icons, a panel along the bottom that
// reserves its strip of the work area, a slide viewer showing a lesson's title slide and a
// notes window. Every picture is painted with Qt and handed to the X server as a window
// background, so the server repaints it whenever a window above goes away; nobody has to
// answer expose events.
class DesktopScene {
public:
    // Returns once the windows are up and the window manager has taken the panel's strip out
    // of the work area; throws when it does not.
    explicit DesktopScene(e2e::X11Session& x11);
    ~DesktopScene();
    DesktopScene(const DesktopScene&) = delete;
    DesktopScene& operator=(const DesktopScene&) = delete;

    // The slide's title, in root coordinates.
    QRect slideTitle() const { return m_slideTitle; }
    // The slide's bullet lines, in root coordinates, top to bottom.
    const std::vector<QRect>& slideBullets() const { return m_slideBullets; }

private:
    void showPanel();
    void setBackground(e2e::WindowId window, const QImage& picture);

    e2e::X11Session& m_x11;
    e2e::WindowId m_panel = e2e::kNoWindow;
    QRect m_slideTitle;
    std::vector<QRect> m_slideBullets;
};

} // namespace demo
