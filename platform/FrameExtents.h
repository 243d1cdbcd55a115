#pragma once

#include <QMargins>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// The frame a window manager puts around a window, as it reports it in the window's
// _NET_FRAME_EXTENTS, in device pixels. Off X11 no frame is ever reported.
namespace X11Window {

// Whether a frame is one to believe: any client can write a window's _NET_FRAME_EXTENTS, and a
// broken manager may report borders near 2^31, which would push a window off the screen or
// squeeze it to nothing. No real border is wider than this many pixels.
inline constexpr int kWidestFrameBorder = 1024;
bool isPlausibleFrame(const QMargins& frame);

// The frame as reported now; nullopt until the manager has. A frame that is not plausible
// counts as none.
std::optional<QMargins> frameExtents(const QWidget* window);

// Calls `changed` whenever the window manager writes the frame extents of `window` (mapped or
// not): some managers report a frame only after the window has shown, and may change it.
// The watch ends with the window.
void watchFrameExtents(QWidget* window, std::function<void()> changed);

// Calls `known` once with the frame the window manager will put around `window`: at once
// where it is known already (none without a manager, and off X11), otherwise when the
// manager reports it, which it is asked to do before the window maps where it offers that
// (fluxbox does not, and reports the frame once it has framed the window). Never, where no
// report comes within `patience` or the window hides first. Nothing waits meanwhile: the
// report comes through the event loop.
void whenFrameKnown(QWidget* window, std::chrono::milliseconds patience,
                    std::function<void(const QMargins&)> known);

} // namespace X11Window
