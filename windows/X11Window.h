#pragma once

#include <QMargins>

#include <optional>

class QImage;
class QPoint;
class QRect;
class QWidget;

// The few window-manager hints Qt has no API for on X11. Each does nothing on other platforms
// (offscreen tests included).
namespace X11Window {

// Keeps the window off the task bar and out of the pager and window switcher. Call it from
// showEvent, before the window is mapped; once mapped it asks the window manager instead.
void setSkipTaskbar(QWidget* window);

// Makes the window manager keep `window` above `parent`, writing WM_TRANSIENT_FOR directly so
// that it takes effect on a mapped window at once. nullptr puts back what Qt had written: the
// hint must never name a window that is gone (mutter aborts when a dialog of a window whose
// transient parent was destroyed opens).
void setTransientFor(QWidget* window, QWidget* parent);

// Whether a mapped window other than the program's own dialogs lies above `window` in the
// stacking order: another program's, or the program's full-screen overlay.
// Off X11 it answers true, so callers simply raise. Under a window manager the answer is
// kept until the manager reports a change of the stacking order, so asking every few
// milliseconds costs no round trip to the X server. A manager that dies is noticed at once,
// and one that starts later too.
bool coveredByAnotherWindow(QWidget* window);

// Asks for `window` to go above the window coveredByAnotherWindow() found on top, in the way
// the running window manager obeys without giving `window` the focus.
void raiseAboveOthers(QWidget* window);

// Hands a move of `window` to the window manager, as a press on a title bar would, with the
// pointer at `rootPosition` (device pixels) and the left button held. Returns false where no
// window manager takes it. QWindow::startSystemMove() may send the pointer's position in
// window coordinates when called from a press, which makes the window jump by its own offset.
bool startWindowManagerMove(QWidget* window, QPoint rootPosition);

// The frame the window manager has put around `window`, in device pixels, as it reports it;
// nullopt until it has.
std::optional<QMargins> frameExtents(const QWidget* window);
// The frame the window manager will put around `window` once mapped, in device pixels, asked
// before the window shows and waited for briefly. None without a window manager (and off
// X11); nullopt from a manager that does not say beforehand (fluxbox) or too late.
std::optional<QMargins> askFrameExtents(const QWidget* window);

// Reads the screen's pixels in `deviceArea` (root coordinates, device pixels) into `target`
// from its top-left corner, a strip of rows at a time: the X server's reply for a whole 4K
// screen would be another 32 MB, and an allocation that fails inside xcb ends the
// connection, and with it the program. False where there is no X11 connection, or the
// screen's pixel format is one this does not know, or the server refuses; `target` may then
// be partly written.
bool readScreen(const QRect& deviceArea, QImage& target);

// Sends Qt's queued requests to the X server (a raise, say) without processing any events.
void flush();
// As flush, then waits until the X server has handled them (an unmap before a snapshot).
void sync();

} // namespace X11Window
