#include "ScreenSource.h"

#include "KWinScreenSource.h"
#include "PortalScreenSource.h"
#include "SaveError.h"
#include "WaylandSession.h"
#include "X11Screen.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace {

// Read from the X server a strip at a time straight into the target, so that no second
// screen-sized buffer is ever needed, with Qt's grab where that read is refused. Answered at
// once: an X11 grab takes milliseconds.
class X11ScreenSource : public ScreenSource {
public:
    PendingCaptureHandle capture(const Monitor& monitor, WId, Target target,
                                 CaptureDone done) override
    {
        QImage& image = target();
        bool taken = X11Screen::read(monitor.deviceGeometry, image);
        if (!taken) {
            QPoint origin;
            const QImage picture = qtGrab(monitor, origin);
            taken = placePicture(picture, monitor.deviceGeometry.translated(-origin), image);
        }
        done({taken, {}});
        return nullptr;
    }

private:
    // Qt's screen that holds the monitor, which may span several (Xvfb's does), and where its
    // top-left corner is, in device pixels whatever the scale.
    static QImage qtGrab(const Monitor& monitor, QPoint& origin)
    {
        QScreen* screen = QGuiApplication::screenAt(monitor.geometry.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {};
        origin = screen->geometry().topLeft();
        return screen->grabWindow(0).toImage();
    }
};

} // namespace

std::unique_ptr<ScreenSource> ScreenSource::forThisSession()
{
    // An X11 grab shows every native Wayland window black.
    if (WaylandSession::detected()) {
        if (WaylandSession::desktopIs(QStringLiteral("KDE")))
            return std::make_unique<KWinScreenSource>(std::make_unique<PortalScreenSource>());
        return std::make_unique<PortalScreenSource>();
    }
    return std::make_unique<X11ScreenSource>();
}

std::vector<Monitor> ScreenSource::monitors() const
{
    return readMonitors();
}

QString captureFailure(const QString& why)
{
    return QStringLiteral("Cannot take a picture of the screen: %1").arg(why);
}

QString captureUnanswered()
{
    return captureFailure(QStringLiteral(
        "the desktop's screenshot service did not answer. The next try asks again."));
}

QString captureTooLate()
{
    return captureFailure(
        QStringLiteral("the desktop's picture did not come in time. The next try asks again."));
}

QString captureOutOfMemory()
{
    return SaveError::outOfMemory().message();
}

QImage opaquePicture(QImage picture)
{
    if (picture.format() == QImage::Format_ARGB32 ||
        picture.format() == QImage::Format_ARGB32_Premultiplied)
        picture.reinterpretAsFormat(QImage::Format_RGB32);
    else if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    return picture;
}

bool placePicture(const QImage& desktop, const QRect& area, QImage& target)
{
    if (desktop.isNull() || !desktop.rect().intersects(area))
        return false;
    if (area == desktop.rect() && desktop.size() == target.size() &&
        desktop.format() == target.format()) {
        target = desktop;
        return true;
    }
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), desktop, area);
    return true;
}
