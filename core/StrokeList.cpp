/*
 * Repeats the logged segments on an image in the order they were drawn; clearing swaps the storage
 * into a temporary, whose destructor frees it.
 */
#include "StrokeList.h"

#include "Bitmap.h"

void replayStrokes(const StrokeList& list, Bitmap& image)
{
    for (std::size_t i = 0; i < list.count(); ++i) {
        const StrokeSegment& r = list.item(i);
        image.setPenColor(r.color);
        image.setPenWidth(r.width);
        image.moveTo(r.x1, r.y1);
        image.lineTo(r.x2, r.y2);
    }
}

void StrokeList::clear()
{
    std::pmr::deque<StrokeSegment> empty(m_records.get_allocator());
    m_records.swap(empty);
}
