#pragma once

#include "StrokeList.h"

#include <cstddef>
#include <vector>

// A list's records as rows of {colour, width, x1, y1, x2, y2}, for comparing with a table of
// expected segments.
inline std::vector<std::vector<int>> strokeRecords(const StrokeList& list)
{
    std::vector<std::vector<int>> rows;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const StrokeSegment& r = list.item(i);
        rows.push_back({r.color, r.width, r.x1, r.y1, r.x2, r.y2});
    }
    return rows;
}
