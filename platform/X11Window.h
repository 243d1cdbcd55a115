#pragma once

#include <QWidget>

// The window-manager hints and requests Qt has no API for on X11, and the keyboard's owner.
// Each does nothing on other platforms (offscreen tests included). The frame a manager puts
// around a window is in FrameExtents.h, the screen's pixels in X11Screen.h.
namespace X11Window {

// Keeps the window off the task bar and out of the pager and window switcher. Call it from
// showEvent, before the window is mapped; once mapped it asks the window manager instead.
void setSkipTaskbar(QWidget* window);

// Whether a window manager runs now: the check window it names on the root still exists.
// A manager that died leaves its stale properties behind.
bool windowManagerRuns();

// The window that has the keyboard now: 0 for none, kPointerRoot while the keyboard follows
// the pointer (an X server without a window manager starts so). 0 off X11.
inline constexpr WId kPointerRoot = 1;
WId keyboardFocus();
// Whether `window` is the native window of one of the program's own top-level widgets.
bool isOwnWindow(WId window);
// Hands the keyboard to another program's `window` (or back to the pointer), as a pager asks
// the window manager for it, so that the manager's idea of the active window follows; without
// a manager, directly. Does nothing for a window that is gone or no longer shown.
void giveKeyboardTo(WId window);

// Activates a window of the program that is being shown at the user's request (a drawing
// window opened from the toolbar). The toolbar never has the keyboard, so the program asks
// as one that does not have it, and managers that prevent focus stealing (fluxbox) refuse a
// program's own request: it asks as a pager does. Without a manager, or off X11, Qt's own.
void activate(QWidget* window);
// The root window; 0 off X11.
WId rootWindow();
// Whether a shown window that a manager handles (not override-redirect: tooltips, menus and
// other self-stacking windows never count) lies above `window` where it overlaps it. The
// program's own dialogs and message boxes may lie there.
bool coveredByManagedWindow(const QWidget* window);
// Restacks an override-redirect `window` to the top among the root's children, at once.
void raiseOverrideRedirect(const QWidget* window);

// Sends Qt's queued requests to the X server (a raise, say) without processing any events.
void flush();
// As flush, then waits until the X server has handled them (an unmap before a snapshot).
void sync();

} // namespace X11Window
