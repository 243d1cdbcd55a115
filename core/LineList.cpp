/*
 * Replays a log of segments oldest first, so that later strokes cover earlier ones, and empties it
 * by swapping in a new deque on the same allocator.
 */
#include "LineList.h"

#include "Bitmap.h"

void ReplayLines(const LineList& list, Bitmap& image)
{
    for (std::size_t i = 0; i < list.count(); ++i) {
        const TLineRec& r = list.item(i);
        image.setPenColor(r.Color);
        image.setPenWidth(r.Width);
        image.setPenModeCopy();
        image.moveTo(r.X1, r.Y1);
        image.lineTo(r.X2, r.Y2);
    }
}

void ClearLines(LineList& list)
{
    std::pmr::deque<TLineRec> empty(list.m_records.get_allocator());
    list.m_records.swap(empty);
}
