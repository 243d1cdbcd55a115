#include "DrawingWindow.h"

#include "DrawingHost.h"
#include "PaintBox.h"
#include "X11Window.h"

#include <QEvent>

DrawingWindow::DrawingWindow(DrawingHost& host, LineList& list, QWidget* parent)
    : QWidget(parent), m_host(host), m_surface(list, host.penSettings())
{
}

void DrawingWindow::SaveImage()
{
    if (bmpDraw)
        m_host.saveBitmap(*bmpDraw);
}

void DrawingWindow::readMonitor()
{
    m_monitor = m_host.drawingMonitor();
}

std::unique_ptr<Bitmap> DrawingWindow::makeScreenImage() const
{
    const QSize size = m_monitor.deviceSize();
    auto image = std::make_unique<Bitmap>();
    image->setBitsPerPixel(m_monitor.bitsPerPixel);
    image->setSize(size.width(), size.height());
    return image;
}

void DrawingWindow::attach(PaintBox* paintBox)
{
    m_paintBox = paintBox;
    m_surface.setImage(bmpDraw.get());
    paintBox->setSurface(&m_surface);
    if (bmpDraw) {
        const qreal ratio = paintBox->pixelRatio();
        paintBox->setFixedSize(
            QSizeF(bmpDraw->width() / ratio, bmpDraw->height() / ratio).toSize());
    }
}

void DrawingWindow::releaseImages()
{
    m_surface.setImage(nullptr);
    bmpDraw.reset();
}

bool DrawingWindow::event(QEvent* event)
{
    // Another window took the pointer or the focus mid-stroke: the release may never come.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide)
        m_surface.pointerLost();
    return QWidget::event(event);
}

void DrawingWindow::showEvent(QShowEvent* event)
{
    // No task-bar button or switcher entry for any window of the program.
    X11Window::setSkipTaskbar(this);
    QWidget::showEvent(event);
}

void DrawingWindow::reportCreationError(const std::exception& error)
{
    m_host.reportError(error);
}
