/*
 * Tests the list of recorded strokes and its replay onto a Bitmap. The first tests append, clear
 * and append again, then let the list's memory source fail in the middle of growing. The replay
 * tests compare the bitmap's pixels and pen before and after, which shows the drawing order and
 * the pen state that replay leaves behind.
 */
#include "StrokeList.h"
#include "Bitmap.h"
#include "FailingMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

TEST(StrokeListTest, AppendsInOrderAndClearStartsAgainAtZero)
{
    StrokeList list;
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    for (int i = 0; i < 100; ++i)
        list.append({i, 1, i, 0, i + 1, 0});
    ASSERT_EQ(list.count(), 100u);
    EXPECT_EQ(list.item(42).color, 42);
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    list.append({7, 2, 1, 2, 3, 4});
    EXPECT_EQ(list.item(0).color, 7);
    EXPECT_EQ(list.item(0).y2, 4);
}

TEST(StrokeListTest, AppendWithoutMemoryThrowsAndLeavesTheListUnchanged)
{
    // Declared before the list, so it is destroyed after it and outlives every block the list took
    // from it.
    FailingMemory memory;
    StrokeList list(&memory);
    // Fill past the first block so that the failing append needs a new one.
    std::size_t n = 0;
    memory.fail = false;
    for (; n < 1000; ++n)
        list.append({1, 1, int(n), 0, 0, 0});
    memory.fail = true;
    bool threw = false;
    // The first append after the switch may still find room in the current block, so appends go on
    // until one throws. n counts the ones that succeeded.
    for (int i = 0; i < 100 && !threw; ++i) {
        try {
            list.append({2, 2, 0, 0, 0, 0});
            ++n;
        } catch (const std::bad_alloc&) {
            threw = true;
        }
    }
    ASSERT_TRUE(threw);
    ASSERT_EQ(list.count(), n);
    // Every record from before the failure is still there as it was appended.
    for (std::size_t i = 0; i < n; ++i) {
        const StrokeSegment& record = list.item(i);
        // Records below 1000 come from the first loop and carry their index in x1; later ones have
        // colour 2 and x1 of 0.
        ASSERT_EQ(record.color, i < 1000 ? 1 : 2) << "record " << i;
        ASSERT_EQ(record.x1, i < 1000 ? int(i) : 0) << "record " << i;
    }
    memory.fail = false;
    // The failed append must also leave the list usable once memory is back.
    list.append({3, 3, 0, 0, 0, 0});
    ASSERT_EQ(list.count(), n + 1);
    EXPECT_EQ(list.item(n).color, 3);
}

TEST(StrokeListTest, ReplayOfAnEmptyListChangesNothing)
{
    Bitmap bmp(10, 10);
    bmp.setPenColor(0x123456);
    bmp.setPenWidth(4);
    const QImage before = bmp.image();
    replayStrokes(StrokeList(), bmp);
    EXPECT_EQ(bmp.image(), before);
    EXPECT_EQ(bmp.penColor(), 0x123456);
    EXPECT_EQ(bmp.penWidth(), 4);
}

TEST(StrokeListTest, ReplayDrawsEachRecordWithItsOwnPenLaterOnTop)
{
    StrokeList list;
    list.append({0x0000FF, 5, 0, 10, 20, 10}); // red, horizontal
    // Colours here hold red in the lowest byte and blue in the third, unlike qRgb, which the pixel
    // checks use.
    list.append({0xFF0000, 0, 10, 0, 10, 20}); // blue, vertical, one pixel wide
    Bitmap bmp(21, 21);
    bmp.setPenColor(0x00FF00);
    bmp.setPenWidth(9);
    replayStrokes(list, bmp);
    EXPECT_EQ(bmp.pixel(10, 10), qRgb(0, 0, 255)); // the later one on top
    EXPECT_EQ(bmp.pixel(11, 10), qRgb(255, 0, 0));
    EXPECT_EQ(bmp.pixel(11, 12), qRgb(255, 0, 0));
    EXPECT_EQ(bmp.pixel(11, 13), qRgb(255, 255, 255)); // width 5 covers rows 8..12
    EXPECT_EQ(bmp.pixel(10, 20), qRgb(255, 255, 255)); // thin end pixel unset
    // Replay does not restore the pen set above: the last record's colour and width stay.
    EXPECT_EQ(bmp.penColor(), 0xFF0000);
    EXPECT_EQ(bmp.penWidth(), 0);
    EXPECT_EQ(list.count(), 2u);
}
