#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

// One monitor as it was when read. Windows are placed in Qt's coordinates, which a scale
// factor divides; images are made in device pixels, which it does not.
struct Monitor {
    QString name;
    // Where the monitor lies in Qt's coordinates.
    QRect geometry;
    // The monitor less the desktop's panels, in Qt's coordinates.
    QRect workArea;
    // Where the monitor lies in device pixels of the whole desktop: what a picture of the
    // desktop is cut to, and the size of the monitor's images.
    QRect deviceGeometry;
    // Bits per pixel of a saved file: 16 on a 15- or 16-bit screen, 32 otherwise.
    int bitsPerPixel = 32;
    bool primary = false;

    QSize deviceSize() const { return deviceGeometry.size(); }
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The monitors as the window system has them now, the primary first. The X server's RandR
// monitor list gives each monitor's true rectangle, where Qt may see one screen spanning
// several monitors (Xvfb); without it, Qt's screens. Empty without any screen.
std::vector<Monitor> readMonitors();

// The monitor that holds `point` (Qt's coordinates); nullptr when none does.
const Monitor* monitorHolding(const std::vector<Monitor>& monitors, QPoint point);
// The monitor that holds `point`; the primary one when none does.
Monitor monitorAt(const std::vector<Monitor>& monitors, QPoint point);

// Whether a monitor with the same place and size is still among `monitors`.
bool stillPresent(const std::vector<Monitor>& monitors, const Monitor& monitor);
