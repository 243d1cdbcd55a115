#include "ScreenSource.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QSize ScreenSource::size() const
{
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
