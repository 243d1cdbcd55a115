#pragma once

class QString;

// Wayland sessions run the program through Xwayland: its windows are X11 windows there, but
// an X11 grab shows every native Wayland window black, so snapshots come from the desktop's
// screenshot portal instead.
namespace WaylandSession {

// Whether the desktop session is a Wayland one (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE
// "wayland").
bool detected();

// Whether `desktop` is among the desktops XDG_CURRENT_DESKTOP names ("KDE", "GNOME"...).
bool desktopIs(const QString& desktop);

// In a Wayland session, chooses Qt's X11 platform unless the user chose a platform
// (QT_QPA_PLATFORM). Call it before the application object exists.
void preferXwayland();

} // namespace WaylandSession
