#include "DrawingSurface.h"

#include "Bitmap.h"
#include "PenSettings.h"
#include "StrokeList.h"

#include <algorithm>
#include <new>

DrawingSurface::DrawingSurface(StrokeList& target, const PenSettings& pen)
    : m_target(target), m_pen(pen)
{
}

void DrawingSurface::pointerPressed(PointerButton, PointerButtons, std::int32_t x, std::int32_t y)
{
    m_stroking = true;
    m_lastX = x;
    m_lastY = y;
}

void DrawingSurface::pointerMoved(PointerButtons held, std::int32_t x, std::int32_t y)
{
    if (!m_stroking)
        return;
    QRect changed;
    if ((held & (ButtonLeft | ButtonRight)) && m_image) {
        // Right wins when both are held.
        const auto drawn = drawSegment(
            (held & ButtonRight) ? m_pen.rightColor() : m_pen.leftColor(), m_lastX, m_lastY, x, y);
        if (!drawn) {
            m_stroking = false;
            reportOutOfMemory();
            return;
        }
        changed = *drawn;
    }
    m_lastX = x;
    m_lastY = y;
    if (m_repaint)
        m_repaint(changed);
}

std::optional<QRect> DrawingSurface::drawSegment(std::int32_t color, std::int32_t fromX,
                                                 std::int32_t fromY, std::int32_t x, std::int32_t y)
{
    m_image->setPenColor(color);
    m_image->setPenWidth(m_pen.lineWidth());
    m_image->moveTo(fromX, fromY);
    QRect changed = m_image->lineTo(x, y);
    try {
        m_target.append(
            StrokeSegment{m_image->penColor(), m_image->penWidth(), fromX, fromY, x, y});
    } catch (const std::bad_alloc&) {
        // The list is as it was. The stroke ends here, so that no later segment starts from a
        // point the list does not have; the segment stays drawn, and nothing repaints until
        // the user has been told.
        return std::nullopt;
    }
    if (!changed.isEmpty()) {
        // Kept within the image: a huge typed width would overflow the rectangle's size.
        const QRect whole = m_image->image().rect();
        const int grow =
            std::min(m_image->penWidth() / 2 + 1, std::max(whole.width(), whole.height()));
        changed = changed.adjusted(-grow, -grow, grow, grow).intersected(whole);
    }
    return changed;
}

void DrawingSurface::reportOutOfMemory()
{
    if (!m_outOfMemory)
        throw std::bad_alloc();
    m_outOfMemory();
}

void DrawingSurface::contactPressed(int id, std::int32_t x, std::int32_t y)
{
    m_contacts[id] = QPoint(x, y);
}

void DrawingSurface::contactMoved(int id, std::int32_t x, std::int32_t y)
{
    const auto contact = m_contacts.find(id);
    if (contact == m_contacts.end())
        return;
    const QPoint last = contact->second;
    if (last == QPoint(x, y))
        return;
    QRect changed;
    if (m_image) {
        const auto drawn = drawSegment(m_pen.leftColor(), last.x(), last.y(), x, y);
        if (!drawn) {
            m_contacts.erase(contact);
            reportOutOfMemory();
            return;
        }
        changed = *drawn;
    }
    contact->second = QPoint(x, y);
    if (m_repaint)
        m_repaint(changed);
}

void DrawingSurface::contactReleased(int id, std::int32_t x, std::int32_t y)
{
    // A finger may leave from a point its last move did not report.
    contactMoved(id, x, y);
    m_contacts.erase(id);
}

void DrawingSurface::pointerReleased(PointerButton, PointerButtons, std::int32_t, std::int32_t)
{
    m_stroking = false;
}
