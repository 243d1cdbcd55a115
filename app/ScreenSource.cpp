#include "ScreenSource.h"

#include "PortalScreenshot.h"
#include "WaylandSession.h"
#include "X11Window.h"

#include <QPainter>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace {

// The part of a picture that `area` covers; the picture itself, not a copy, when it is all.
QImage cropped(const QImage& picture, const QRect& area)
{
    if (picture.isNull() || area == picture.rect())
        return picture;
    return picture.copy(area);
}

} // namespace

ScreenSource::ScreenSource() : m_askPortal(WaylandSession::detected()) {}

std::vector<Monitor> ScreenSource::monitors() const
{
    return readMonitors();
}

QImage ScreenSource::grab(const Monitor& monitor, WId requester) const
{
    if (m_askPortal)
        return cropped(PortalScreenshot::take(requester), monitor.deviceGeometry);
    QScreen* screen = QGuiApplication::screenAt(monitor.geometry.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Qt's screen may span several monitors (Xvfb's does); its top-left corner is in device
    // pixels whatever the scale.
    const QRect area = monitor.deviceGeometry.translated(-screen->geometry().topLeft());
    return cropped(screen->grabWindow(0).toImage(), area);
}

bool ScreenSource::grabInto(const Monitor& monitor, WId requester, QImage& target) const
{
    if (!m_askPortal && X11Window::readScreen(monitor.deviceGeometry, target))
        return true;
    const QImage picture = grab(monitor, requester);
    if (picture.isNull())
        return false;
    if (picture.size() == target.size() && picture.format() == target.format()) {
        target = picture;
        return true;
    }
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, picture);
    return true;
}
