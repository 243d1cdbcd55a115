#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>

class Bitmap;

// One drawn segment, exactly as the pen and the pointer gave it.
struct TLineRec {
    std::int32_t Color;
    std::int32_t Width;
    std::int32_t X1;
    std::int32_t Y1;
    std::int32_t X2;
    std::int32_t Y2;
};
static_assert(sizeof(TLineRec) == 24);

// The ordered, append-only log of a drawing window's segments. Records are kept by value in
// fixed-size blocks, so growing never copies the whole log and a record costs about 25 bytes.
class LineList {
public:
    // The memory resource lets a test make an append run out of memory.
    explicit LineList(std::pmr::memory_resource* memory = std::pmr::new_delete_resource())
        : m_records(memory)
    {
    }

    // Throws std::bad_alloc, leaving the list unchanged, when no memory can be had.
    void append(const TLineRec& record) { m_records.push_back(record); }
    std::size_t count() const { return m_records.size(); }
    const TLineRec& item(std::size_t index) const { return m_records[index]; }

    friend void ClearLines(LineList& list);

private:
    std::pmr::deque<TLineRec> m_records;
};

// Draws every record, oldest first, each with its own colour and width.
void ReplayLines(const LineList& list, Bitmap& image);
// Releases every record and the list's storage; the list stays usable.
void ClearLines(LineList& list);
