#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>

class Bitmap;

// One drawn segment, exactly as the pen and the pointer gave it.
struct StrokeSegment {
    std::int32_t color;
    std::int32_t width;
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
};
static_assert(sizeof(StrokeSegment) == 24);

// The ordered, append-only log of a drawing window's segments. Records are kept by value in
// fixed-size blocks, so growing never copies the whole log and a record costs about 25 bytes.
class StrokeList {
public:
    // The memory resource lets a test make an append run out of memory.
    explicit StrokeList(std::pmr::memory_resource* memory = std::pmr::new_delete_resource())
        : m_records(memory)
    {
    }

    // Throws std::bad_alloc, leaving the list unchanged, when no memory can be had.
    void append(const StrokeSegment& record) { m_records.push_back(record); }
    std::size_t count() const { return m_records.size(); }
    const StrokeSegment& item(std::size_t index) const { return m_records[index]; }

    // Releases every record and the list's storage; the list stays usable.
    void clear();

private:
    std::pmr::deque<StrokeSegment> m_records;
};

// Draws every record, oldest first, each with its own colour and width.
void replayStrokes(const StrokeList& list, Bitmap& image);