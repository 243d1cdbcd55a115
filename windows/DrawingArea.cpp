#include "DrawingArea.h"

#include "Bitmap.h"
#include "DrawingSurface.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    // Fingers come as touch events, each with its own id, rather than as one mouse.
    setAttribute(Qt::WA_AcceptTouchEvents);
    // A move after a still moment shows at once; moves that follow faster than any screen
    // refreshes are shown together at the end of the pause.
    m_paintPause.setSingleShot(true);
    m_paintPause.setInterval(kPaintPause);
    m_paintPause.setTimerType(Qt::PreciseTimer);
    connect(&m_paintPause, &QTimer::timeout, this, &DrawingArea::paintUnpainted);
}

void DrawingArea::setSurface(DrawingSurface* surface)
{
    m_surface = surface;
    if (m_surface)
        m_surface->setRepaint([this](const QRect& r) { repaintImageRect(r); });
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

QPoint DrawingArea::imagePoint(QPointF position) const
{
    const QPointF p = position * pixelRatio();
    return {static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))};
}

QPoint DrawingArea::touchImagePoint(QPointF position) const
{
    // Touch points come with fractions (699.9985 for 700 through Xwayland): the nearest pixel
    // is the one under the finger.
    const QPointF p = position * pixelRatio();
    return {static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))};
}

bool DrawingArea::atFingersPoint(QPoint p) const
{
    // Within a pixel: the mouse's point is floored, the finger's rounded.
    return std::any_of(m_fingerPoints.begin(), m_fingerPoints.end(), [p](const auto& finger) {
        const QPoint d = finger.second - p;
        return std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1;
    });
}

void DrawingArea::repaintImageRect(const QRect& imageRect)
{
    if (imageRect.isEmpty())
        return;
    const qreal ratio = pixelRatio();
    const QRect widgetRect = QRectF(imageRect.topLeft() / ratio, imageRect.size() / ratio)
                                 .toAlignedRect()
                                 .adjusted(-1, -1, 1, 1);
    m_unpainted += widgetRect;
    if (!m_paintPause.isActive())
        paintUnpainted();
}

void DrawingArea::paintUnpainted()
{
    if (m_unpainted.isEmpty())
        return;
    // Painted once the moves queued now are all handled, in one paint and one flush to the X
    // server. A paint, a flush and a wait for the server per move cost the program and the
    // server more than the move itself at a fast pen's 1,000 moves a second.
    update(m_unpainted);
    m_unpainted = QRegion();
    m_paintPause.start();
}

void DrawingArea::mousePressEvent(QMouseEvent* event)
{
    const PointerButton button = toPointerButton(event->button());
    if (!m_surface || button == ButtonNone)
        return;
    const QPoint p = imagePoint(event->position());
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
    const QPoint p = imagePoint(event->position());
    const PointerButtons held = toPointerButtons(event->buttons());
    // X has one pointer, and it follows the first finger on a touch screen: a mouse's release
    // can come at a finger's point, and Qt sends one more move there before it. Drawn, it
    // would join the mouse's stroke to the finger's. Only the mouse's own moves count.
    if (held != ButtonNone && atFingersPoint(p))
        return;
    m_surface->pointerMoved(held, p.x(), p.y());
}

void DrawingArea::mouseReleaseEvent(QMouseEvent* event)
{
    const PointerButton button = toPointerButton(event->button());
    if (!m_surface || button == ButtonNone)
        return;
    const QPoint p = imagePoint(event->position());
    m_surface->pointerReleased(button, toPointerButtons(event->buttons()), p.x(), p.y());
}

bool DrawingArea::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (touchEvent(static_cast<QTouchEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool DrawingArea::touchEvent(QTouchEvent* event)
{
    // A touch pad moves the pointer: its fingers are the mouse's business.
    if (event->device()->type() != QInputDevice::DeviceType::TouchScreen)
        return false;
    event->accept();
    if (!m_surface)
        return true;
    // The fingers of the touches before are where the pointer may still be.
    if (event->type() == QEvent::TouchBegin)
        m_fingerPoints.clear();
    for (const QEventPoint& point : event->points()) {
        const int id = point.id();
        if (event->type() == QEvent::TouchCancel) {
            m_surface->contactLost(id);
            continue;
        }
        const QPoint p = touchImagePoint(point.position());
        m_fingerPoints[id] = p;
        switch (point.state()) {
        case QEventPoint::Pressed:
            m_surface->contactPressed(id, p.x(), p.y());
            break;
        case QEventPoint::Updated:
            m_surface->contactMoved(id, p.x(), p.y());
            break;
        case QEventPoint::Released:
            m_surface->contactReleased(id, p.x(), p.y());
            break;
        default:
            break;
        }
    }
    return true;
}

// The tip and the stylus's buttons act as the mouse's buttons, as the system reports them (a
// barrel button as the right one draws in the right colour); pressure changes nothing. The
// eraser end draws nothing: there is no erasing part of a drawing.
void DrawingArea::tabletEvent(QTabletEvent* event)
{
    // Handled here, so that Qt makes no mouse events of it as well.
    event->accept();
    if (!m_surface || event->pointerType() == QPointingDevice::PointerType::Eraser)
        return;
    const QPoint p = imagePoint(event->position());
    switch (event->type()) {
    case QEvent::TabletPress:
    case QEvent::TabletRelease: {
        const PointerButton button = toPointerButton(event->button());
        const PointerButtons held = toPointerButtons(event->buttons());
        if (button == ButtonNone)
            break;
        if (event->type() == QEvent::TabletPress)
            m_surface->pointerPressed(button, held, p.x(), p.y());
        else
            m_surface->pointerReleased(button, held, p.x(), p.y());
        break;
    }
    case QEvent::TabletMove:
        m_surface->pointerMoved(toPointerButtons(event->buttons()), p.x(), p.y());
        break;
    default:
        break;
    }
}
