#include "DrawingArea.h"

#include "Bitmap.h"
#include "DrawingSurface.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

PointerButton toPointerButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return ButtonLeft;
    case Qt::RightButton:
        return ButtonRight;
    case Qt::MiddleButton:
        return ButtonMiddle;
    default:
        return ButtonNone;
    }
}

PointerButtons toPointerButtons(Qt::MouseButtons buttons)
{
    PointerButtons held = ButtonNone;
    if (buttons & Qt::LeftButton)
        held |= ButtonLeft;
    if (buttons & Qt::RightButton)
        held |= ButtonRight;
    if (buttons & Qt::MiddleButton)
        held |= ButtonMiddle;
    return held;
}

} // namespace

DrawingArea::DrawingArea(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

void DrawingArea::setSurface(DrawingSurface* surface)
{
    m_surface = surface;
    if (m_surface)
        m_surface->setRepaintNow([this](const QRect& r) { repaintImageRect(r); });
}

qreal DrawingArea::pixelRatio() const
{
    return devicePixelRatioF();
}

void DrawingArea::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const Bitmap* image = m_surface ? m_surface->image() : nullptr;
    if (!image || image->isNull()) {
        // A window whose image is missing (released, or never made) shows white.
        painter.fillRect(event->rect(), Qt::white);
        return;
    }
    const qreal ratio = pixelRatio();
    const QRectF target = event->rect();
    const QRectF source(target.topLeft() * ratio, target.size() * ratio);
    painter.drawImage(target, image->image(), source);
}

QPoint DrawingArea::imagePoint(const QMouseEvent* event) const
{
    const QPointF p = event->position() * pixelRatio();
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

void DrawingArea::repaintImageRect(const QRect& imageRect)
{
    if (imageRect.isEmpty())
        return;
    const qreal ratio = pixelRatio();
    const QRect widgetRect = QRectF(imageRect.topLeft() / ratio, imageRect.size() / ratio)
                                 .toAlignedRect()
                                 .adjusted(-1, -1, 1, 1);
    // Paints at once, together with whatever was already waiting to be painted.
    repaint(widgetRect);
}

void DrawingArea::mousePressEvent(QMouseEvent* event)
{
    const PointerButton button = toPointerButton(event->button());
    if (!m_surface || button == ButtonNone)
        return;
    const QPoint p = imagePoint(event);
    m_surface->pointerPressed(button, toPointerButtons(event->buttons()), p.x(), p.y());
}

void DrawingArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void DrawingArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_surface)
        return;
    const QPoint p = imagePoint(event);
    m_surface->pointerMoved(toPointerButtons(event->buttons()), p.x(), p.y());
}

void DrawingArea::mouseReleaseEvent(QMouseEvent* event)
{
    const PointerButton button = toPointerButton(event->button());
    if (!m_surface || button == ButtonNone)
        return;
    const QPoint p = imagePoint(event);
    m_surface->pointerReleased(button, toPointerButtons(event->buttons()), p.x(), p.y());
}
