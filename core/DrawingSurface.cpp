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
        m_image->setPenColor((held & ButtonRight) ? m_pen.rightColor() : m_pen.leftColor());
        m_image->setPenWidth(m_pen.lineWidth());
        m_image->moveTo(m_lastX, m_lastY);
        changed = m_image->lineTo(x, y);
        try {
            m_target.append(
                StrokeSegment{m_image->penColor(), m_image->penWidth(), m_lastX, m_lastY, x, y});
        } catch (const std::bad_alloc&) {
            // The list is as it was. The stroke ends here, so that no later segment starts
            // from a point the list does not have; the segment stays drawn, and nothing
            // repaints until the user has been told.
            m_stroking = false;
            if (!m_outOfMemory)
                throw;
            m_outOfMemory();
            return;
        }
        if (!changed.isEmpty()) {
            // Kept within the image: a huge typed width would overflow the rectangle's size.
            const QRect whole = m_image->image().rect();
            const int grow =
                std::min(m_image->penWidth() / 2 + 1, std::max(whole.width(), whole.height()));
            changed = changed.adjusted(-grow, -grow, grow, grow).intersected(whole);
        }
    }
    m_lastX = x;
    m_lastY = y;
    if (m_repaint)
        m_repaint(changed);
}

void DrawingSurface::pointerReleased(PointerButton, PointerButtons, std::int32_t, std::int32_t)
{
    m_stroking = false;
}
