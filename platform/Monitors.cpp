/*
 * Builds a list of monitors by laying RandR's device rectangles over Qt's screens, which supply
 * the scale, work area and depth. readMonitors converts each RandR rectangle through the Qt screen
 * holding its centre, and uses the Qt screens alone when RandR yields none. A list that is not
 * empty has a primary monitor at its front, which monitorAt relies on for its fallback. Nothing is
 * kept between calls, so a list is a snapshot that stillPresent can compare with a later one.
 */
#include "Monitors.h"

#include "XcbConnection.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>

namespace {

// What Qt knows of one of its screens. Qt keeps a screen's top-left corner in device pixels
// and divides only sizes and the offsets inside the screen by its scale factor.
struct QtScreen {
    QScreen* screen = nullptr;
    QRect device;
    qreal ratio = 1;
};

std::vector<QtScreen> qtScreens()
{
    std::vector<QtScreen> screens;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const qreal ratio = s->devicePixelRatio();
        // Only the size is scaled: 1280x720 at (1920, 0) with ratio 1.5 becomes 1920x1080, still
        // at (1920, 0).
        screens.push_back({s, QRect(g.topLeft(), (QSizeF(g.size()) * ratio).toSize()), ratio});
    }
    return screens;
}

struct RandrMonitor {
    QString name;
    QRect device;
    bool primary = false;
};

// RandR 1.5's monitor list; empty where the server lacks it or we are not on X11.
std::vector<RandrMonitor> randrMonitors()
{
    const XcbConnection* x = XcbConnection::get();
    if (!x)
        return {};
    xcb_connection_t* c = x->connection();
    const XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 5))
        return {};
    // The window's id only names the screen asked about; no size is taken from it.
    const XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x->root(), 1), nullptr));
    if (!reply)
        return {};
    // Every name asked for first, then the answers: one round trip, however many monitors.
    std::vector<RandrMonitor> monitors;
    // Grows in step with monitors, so that one index pairs a request with its monitor; a skipped
    // monitor must therefore add to neither.
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        if (m->width == 0 || m->height == 0)
            continue;
        monitors.push_back({{}, QRect(m->x, m->y, m->width, m->height), m->primary != 0});
        names.push_back(xcb_get_atom_name(c, m->name));
    }
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const XcbReply<xcb_get_atom_name_reply_t> atom(
            xcb_get_atom_name_reply(c, names[i], nullptr));
        // A failed name lookup leaves the name empty but keeps the monitor.
        if (atom)
            monitors[i].name = QString::fromLatin1(xcb_get_atom_name_name(atom.get()),
                                                   xcb_get_atom_name_name_length(atom.get()));
    }
    return monitors;
}

Monitor fromQtScreen(const QtScreen& s, const QRect& device, const QString& name)
{
    Monitor monitor;
    monitor.name = name;
    monitor.deviceGeometry = device;
    const QRect logical = s.screen->geometry();
    // Qt's own rectangle where the two agree, so that a window given it covers the screen
    // exactly at any scale.
    const bool whole = device.topLeft() == s.device.topLeft() &&
                       std::abs(device.width() - s.device.width()) <= 1 &&
                       std::abs(device.height() - s.device.height()) <= 1;
    // The pixel of slack absorbs rounding: a logical width of 911 at ratio 1.5 gives 1366.5,
    // rounded to 1367, against a RandR width of 1366.
    if (whole) {
        monitor.geometry = logical;
    } else {
        // A monitor covering part of a screen: with the screen at (1920, 0) and ratio 2, a
        // 1920x1080 monitor at device (3840, 0) lies 960 logical pixels in, so it becomes 960x540
        // at (2880, 0).
        const QPointF offset = QPointF(device.topLeft() - s.device.topLeft()) / s.ratio;
        monitor.geometry =
            QRect(logical.topLeft() + offset.toPoint(), (QSizeF(device.size()) / s.ratio).toSize());
    }
    // Qt's available area belongs to the whole screen, so it is clipped to this monitor; where
    // nothing overlaps, the full monitor serves instead.
    monitor.workArea = s.screen->availableGeometry().intersected(monitor.geometry);
    if (monitor.workArea.isEmpty())
        monitor.workArea = monitor.geometry;
    monitor.bitsPerPixel = s.screen->depth() <= 16 ? 16 : 32;
    return monitor;
}

} // namespace

std::vector<Monitor> readMonitors()
{
    const std::vector<QtScreen> screens = qtScreens();
    if (screens.empty())
        return {};
    const auto primaryScreen = std::find_if(screens.begin(), screens.end(), [](const QtScreen& s) {
        return s.screen == QGuiApplication::primaryScreen();
    });
    const QtScreen& qtPrimary = primaryScreen != screens.end() ? *primaryScreen : screens.front();
    // A point outside every Qt screen falls back to the primary one, so each RandR monitor gets
    // some scale and depth.
    const auto holding = [&](QPoint devicePoint) -> const QtScreen& {
        const auto found = std::find_if(screens.begin(), screens.end(), [&](const QtScreen& s) {
            return s.device.contains(devicePoint);
        });
        return found != screens.end() ? *found : qtPrimary;
    };

    std::vector<Monitor> monitors;
    const std::vector<RandrMonitor> randr = randrMonitors();
    for (const RandrMonitor& m : randr) {
        monitors.push_back(fromQtScreen(holding(m.device.center()), m.device, m.name));
        monitors.back().primary = m.primary;
    }
    if (randr.empty()) {
        for (const QtScreen& s : screens) {
            monitors.push_back(fromQtScreen(s, s.device, s.screen->name()));
            monitors.back().primary = s.screen == qtPrimary.screen;
        }
    }

    // A server may mark no monitor primary (Xvfb does not): then Qt's primary screen says.
    if (std::none_of(monitors.begin(), monitors.end(),
                     [](const Monitor& m) { return m.primary; })) {
        const auto on = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) {
            return qtPrimary.device.contains(m.deviceGeometry.center());
        });
        (on != monitors.end() ? *on : monitors.front()).primary = true;
    }
    // Stable, so that the other monitors keep their reported order behind the primary.
    std::stable_partition(monitors.begin(), monitors.end(),
                          [](const Monitor& m) { return m.primary; });
    return monitors;
}

// The point is in Qt's logical coordinates, and the first match wins where monitors overlap. The
// result points into the given vector, so it lasts only while that vector is unchanged.
const Monitor* monitorHolding(const std::vector<Monitor>& monitors, QPoint point)
{
    const auto found = std::find_if(monitors.begin(), monitors.end(),
                                    [&](const Monitor& m) { return m.geometry.contains(point); });
    return found != monitors.end() ? &*found : nullptr;
}

// Returns a copy, which outlives the list; an empty list gives a default Monitor.
Monitor monitorAt(const std::vector<Monitor>& monitors, QPoint point)
{
    if (const Monitor* holding = monitorHolding(monitors, point))
        return *holding;
    return monitors.empty() ? Monitor() : monitors.front();
}

// Both rectangles must match, so a change of scale alone counts as gone: 3840x2160 moved from
// ratio 1 to 2 keeps its device size but shrinks to 1920x1080 logically. Name, work area and
// primary mark are ignored.
bool stillPresent(const std::vector<Monitor>& monitors, const Monitor& monitor)
{
    return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
        return m.deviceGeometry == monitor.deviceGeometry && m.geometry == monitor.geometry;
    });
}
