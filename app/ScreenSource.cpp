#include "ScreenSource.h"

#include "X11Window.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QSize ScreenSource::size() const
{
    // Qt's geometry is in scaled pixels, rounded: at a scale of 1.5 it would give 2561 x 1601
    // for a 2560 x 1600 screen. The X server knows the device size.
    const QSize device = X11Window::screenDeviceSize();
    if (!device.isEmpty())
        return device;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

int ScreenSource::bitsPerPixel() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return (screen && screen->depth() <= 16) ? 16 : 32;
}

QRect ScreenSource::workArea() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QImage ScreenSource::grab() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}
