#pragma once

#include <QImage>
#include <QWindow>

#include <chrono>

// A picture of the whole composed desktop from the desktop's Screenshot portal
// (org.freedesktop.portal.Screenshot on the session bus), asked for without interaction: the
// one way to see native Wayland windows from Xwayland.
namespace PortalScreenshot {

// Long enough for a user to answer a desktop that asks permission the first time.
inline constexpr std::chrono::milliseconds kTimeLimit{30'000};

// Blocks the calling thread, without running its event loop, until the portal answers or the
// time limit ends. `requester` is the X11 window the request is made for. Returns the
// desktop in device pixels, 32 bits a pixel; the file the portal wrote is read and removed.
// When there is no picture (no portal, a refusal, no answer in time, an unreadable file),
// throws std::runtime_error with a message that says why in plain words.
QImage take(WId requester, std::chrono::milliseconds timeLimit = kTimeLimit);

} // namespace PortalScreenshot
