#include "DrawingWindow.h"

#include "DrawingArea.h"
#include "DrawingHost.h"
#include "X11Window.h"

#include <QEvent>

#include <new>

DrawingWindow::DrawingWindow(DrawingHost& host, StrokeList& list, QWidget* parent)
    : QWidget(parent), m_host(host), m_surface(list, host.penSettings())
{
    // Told from the event loop, not from inside the pointer event that ran short: the box
    // runs an event loop of its own.
    m_surface.setOutOfMemory([this] {
        QMetaObject::invokeMethod(
            this, [this] { m_host.reportError(std::bad_alloc()); }, Qt::QueuedConnection);
    });
}

void DrawingWindow::save()
{
    if (m_image)
        m_host.saveBitmap(*m_image);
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

void DrawingWindow::attach(DrawingArea* drawingArea)
{
    m_surface.setImage(m_image.get());
    drawingArea->setSurface(&m_surface);
    drawingArea->installEventFilter(this);
    if (m_image) {
        const qreal ratio = drawingArea->pixelRatio();
        drawingArea->setFixedSize(
            QSizeF(m_image->width() / ratio, m_image->height() / ratio).toSize());
    }
}

void DrawingWindow::releaseImages()
{
    m_surface.setImage(nullptr);
    m_image.reset();
}

bool DrawingWindow::event(QEvent* event)
{
    // Another window took the pointer or the focus mid-stroke: the release may never come.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide)
        m_surface.pointerLost();
    return QWidget::event(event);
}

bool DrawingWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
        aboutToDraw();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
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
