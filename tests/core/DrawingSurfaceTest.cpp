/*
 * Feeds pointer and finger events to a DrawingSurface and checks what comes out: pixels in a
 * Bitmap, segments in a StrokeList, the last point and the repaint calls. A press starts a stroke,
 * each move with a drawing button held draws and logs a segment from the last point, and a release
 * or loss ends it. Colour and width come from a FixedPen that tests change between moves. The
 * fixture wires these together for most tests, while the out-of-memory and replay tests build
 * their own set.
 */
#include "DrawingSurface.h"
#include "Bitmap.h"
#include "FailingMemory.h"
#include "FixedPen.h"
#include "StrokeList.h"
#include "StrokeRecords.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// For a press, buttons is both the button that went down and the set held. For a move it is the
// held set, and for a release the button that went up.
struct Event {
    char kind; // 'd' press, 'm' move, 'u' release
    PointerButtons buttons;
    int x;
    int y;
};

// Expected state after all events have been fed. The name becomes the test's suffix, so GoogleTest
// needs it to be unique and free of spaces and punctuation.
struct Case {
    std::string name;
    std::vector<Event> events;
    std::vector<StrokeSegment> records;
    bool stroking;
    QPoint last;
    int repaints;
};

class Surface : public ::testing::Test {
protected:
    Surface() : image(100, 80), surface(list, pen)
    {
        surface.setImage(&image);
        // Counts the calls and unites their rectangles, so a test can check both how often and
        // where a repaint was asked for.
        surface.setRepaint([this](const QRect& r) {
            ++repaints;
            repainted |= r;
        });
    }
    void feed(const Event& e)
    {
        switch (e.kind) {
        case 'd':
            // The cast expects a single button, so a press event must not combine several.
            surface.pointerPressed(PointerButton(e.buttons), e.buttons, e.x, e.y);
            break;
        case 'm':
            surface.pointerMoved(e.buttons, e.x, e.y);
            break;
        default:
            // Reports no button as held, even if an earlier press in the sequence was never
            // released.
            surface.pointerReleased(PointerButton(e.buttons), 0, e.x, e.y);
        }
    }
    // The surface is built from list and pen, so they must be declared before it. Members are
    // destroyed in reverse, so these three also outlive it.
    Bitmap image;
    StrokeList list;
    FixedPen pen;
    DrawingSurface surface;
    int repaints = 0;
    QRect repainted;
};

constexpr PointerButtons L = ButtonLeft;
constexpr PointerButtons R = ButtonRight;
constexpr PointerButtons M = ButtonMiddle;

// Records read colour, width, start, end. The expectations take red for the left button, green for
// the right and width 3 from a pen no test has touched.
std::vector<Case> cases()
{
    const int red = 0x0000FF;
    const int green = 0x00FF00;
    // Repaints and records can differ. In the middle drag, the move to (4, 4) asks for a repaint
    // but logs nothing, and the left drag from (6, 6) adds the second repaint and the only record.
    return {
        {"ClickLeavesNoDot", {{'d', L, 5, 5}, {'u', L, 5, 5}}, {}, false, {5, 5}, 0},
        {"MoveWithoutPressIsIgnored", {{'m', L, 5, 5}}, {}, false, {0, 0}, 0},
        {"LeftDragDrawsInLeftColour",
         {{'d', L, 1, 2}, {'m', L, 3, 4}, {'m', L, 5, 4}, {'u', L, 5, 4}},
         {{red, 3, 1, 2, 3, 4}, {red, 3, 3, 4, 5, 4}},
         false,
         {5, 4},
         2},
        {"RightDragDrawsInRightColour",
         {{'d', R, 1, 2}, {'m', R, 3, 4}},
         {{green, 3, 1, 2, 3, 4}},
         true,
         {3, 4},
         1},
        {"BothButtonsDrawInRightColour",
         {{'d', L, 1, 1}, {'m', L | R, 2, 2}},
         {{green, 3, 1, 1, 2, 2}},
         true,
         {2, 2},
         1},
        {"MoveToTheLastPointLogsAZeroLengthRecord",
         {{'d', L, 9, 9}, {'m', L, 9, 9}},
         {{red, 3, 9, 9, 9, 9}},
         true,
         {9, 9},
         1},
        {"MiddleDragMovesTheLastPointAndRepaintsOnly",
         {{'d', M, 1, 1}, {'m', M, 4, 4}, {'d', L, 6, 6}, {'m', L, 7, 7}},
         {{red, 3, 6, 6, 7, 7}},
         true,
         {7, 7},
         2},
        {"MoveWithNoButtonAfterPressOnlyMovesTheLastPoint",
         {{'d', R, 1, 1}, {'m', 0, 8, 8}, {'m', R, 9, 9}},
         {{green, 3, 8, 8, 9, 9}},
         true,
         {9, 9},
         2},
        {"ReleasingOneOfTwoButtonsEndsTheStroke",
         {{'d', L, 1, 1}, {'d', R, 2, 2}, {'u', L, 2, 2}, {'m', R, 5, 5}},
         {},
         false,
         {2, 2},
         0},
        {"SecondPressRestartsTheChain",
         {{'d', L, 1, 1}, {'m', L, 2, 2}, {'d', R, 7, 7}, {'m', L | R, 8, 8}},
         {{red, 3, 1, 1, 2, 2}, {green, 3, 7, 7, 8, 8}},
         true,
         {8, 8},
         2},
        {"OutsidePointsAreLoggedAsDelivered",
         {{'d', L, 50, 40}, {'m', L, -20, 500}, {'m', L, 60, 40}},
         {{red, 3, 50, 40, -20, 500}, {red, 3, -20, 500, 60, 40}},
         true,
         {60, 40},
         2},
    };
}

// Adds the parameter to the fixture here, so that the plain tests on Surface run once without one.
class SurfaceSequence : public Surface, public ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(SurfaceSequence, GivesTheRecordsLastPointAndRepaints)
{
    const Case& c = GetParam();
    for (const Event& e : c.events)
        feed(e);
    // Stops the test on a mismatch, as the loop below would otherwise index past the end of the
    // list.
    ASSERT_EQ(list.count(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        const StrokeSegment& got = list.item(i);
        const StrokeSegment& want = c.records[i];
        // Comparing as vectors makes a failure print all six numbers of both segments.
        EXPECT_EQ(std::vector<int>({got.color, got.width, got.x1, got.y1, got.x2, got.y2}),
                  std::vector<int>({want.color, want.width, want.x1, want.y1, want.x2, want.y2}))
            << "record " << i;
    }
    EXPECT_EQ(surface.isStroking(), c.stroking);
    EXPECT_EQ(QPoint(surface.lastX(), surface.lastY()), c.last);
    EXPECT_EQ(repaints, c.repaints);
}

INSTANTIATE_TEST_SUITE_P(States, SurfaceSequence, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The pen gives 3, 99, -5, 0, -1 and the log must hold 3, 99, 99, 0, 0: a refused width falls back
// to the last one accepted, and 0 counts as accepted.
TEST_F(Surface, WidthIsReadAtEveryMoveAndNegativeKeepsThePrevious)
{
    surface.pointerPressed(ButtonLeft, L, 10, 10);
    surface.pointerMoved(L, 20, 10);
    pen.width = 99;
    surface.pointerMoved(L, 30, 10);
    pen.width = -5;
    surface.pointerMoved(L, 40, 10);
    pen.width = 0;
    surface.pointerMoved(L, 50, 10);
    // Changed without a new press, so the fifth record shows that the colour is read at each move
    // too.
    pen.left = 0x123456;
    pen.width = -1;
    surface.pointerMoved(L, 60, 10);
    ASSERT_EQ(list.count(), 5u);
    EXPECT_EQ(list.item(0).width, 3);
    EXPECT_EQ(list.item(1).width, 99);
    EXPECT_EQ(list.item(2).width, 99);
    EXPECT_EQ(list.item(3).width, 0);
    EXPECT_EQ(list.item(4).width, 0);
    EXPECT_EQ(list.item(4).color, 0x123456);
}

TEST_F(Surface, NegativeWidthOnAFreshImageDrawsOnePixel)
{
    pen.width = -4;
    surface.pointerPressed(ButtonLeft, L, 10, 10);
    surface.pointerMoved(L, 20, 10);
    // No width was accepted before, so the new bitmap's own width of 1 is what gets logged, not
    // the pen's -4.
    EXPECT_EQ(list.item(0).width, 1);
    EXPECT_EQ(image.pixel(15, 11), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(15, 10), qRgb(255, 0, 0));
}

TEST_F(Surface, RepaintCoversTheChangedPixelsAndStaysWithinTheImage)
{
    for (int width : {7, 1, INT_MAX}) {
        // Without this wipe, pixels left from width 7 would lie outside the rectangle reported for
        // width 1.
        image.fillWhite(QRect(0, 0, image.width(), image.height()));
        repainted = QRect();
        pen.width = width;
        surface.pointerPressed(ButtonLeft, L, 30, 30);
        surface.pointerMoved(L, 50, 40);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                    ASSERT_TRUE(repainted.contains(x, y)) << x << "," << y << " w " << width;
                }
        EXPECT_TRUE(image.image().rect().contains(repainted)) << "width " << width;
        if (width == 7) {
            // The segment spans about 21 columns and the pen adds a few more, so a width below 40
            // shows that the repaint doesn't simply cover the 100-pixel image.
            EXPECT_LT(repainted.width(), 40);
        }
    }
}

TEST_F(Surface, MissingImageDrawsAndLogsNothing)
{
    surface.setImage(nullptr);
    surface.pointerPressed(ButtonLeft, L, 1, 1);
    surface.pointerMoved(L, 5, 5);
    EXPECT_EQ(list.count(), 0u);
    // The last point still follows the pointer while there is no image.
    EXPECT_EQ(surface.lastX(), 5);
}

TEST_F(Surface, PointerLostEndsTheStroke)
{
    surface.pointerPressed(ButtonLeft, L, 1, 1);
    surface.pointerLost();
    // The button is still reported as held, yet only a new press may start drawing again.
    surface.pointerMoved(L, 5, 5);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_FALSE(surface.isStroking());
}

// Fingers and the mouse at once: each stroke goes on from its own last point, in the left
// colour for a finger whatever the mouse holds, and ends alone.
TEST_F(Surface, EveryFingerAndTheMouseDrawTheirOwnStrokes)
{
    // Builds an expected row in the order of the log, with the fixture's pen width of 3.
    const auto segment = [](std::int32_t colour, QPoint from, QPoint to) {
        return std::vector<int>{colour, 3, from.x(), from.y(), to.x(), to.y()};
    };
    const int red = 0x0000FF;
    const int green = 0x00FF00;
    surface.contactPressed(7, 10, 10);
    surface.contactPressed(9, 50, 50);
    surface.pointerPressed(ButtonRight, R, 80, 5);
    // The moves are interleaved on purpose: with one shared last point, a segment would start
    // where another finger or the mouse had been.
    surface.contactMoved(7, 20, 10);
    surface.pointerMoved(R, 90, 5);
    surface.contactMoved(9, 50, 60);
    surface.contactMoved(9, 50, 60);    // no move: nothing drawn
    surface.contactReleased(7, 25, 10); // leaves from a point its last move did not report
    surface.contactMoved(7, 30, 30);    // lifted: draws nothing
    surface.contactMoved(9, 60, 60);
    surface.contactPressed(11, 5, 70);
    surface.contactReleased(11, 5, 70); // a tap: no dot

    // Records follow the order of events, not of strokes. Finger 7 lifts at (25, 10) after a last
    // move to (20, 10), so its release adds that final piece. Finger 9's repeated point adds none,
    // unlike a repeated mouse point, which logs a zero-length record.
    EXPECT_EQ(strokeRecords(list), (std::vector<std::vector<int>>{
                                       segment(red, {10, 10}, {20, 10}),
                                       segment(green, {80, 5}, {90, 5}),
                                       segment(red, {50, 50}, {50, 60}),
                                       segment(red, {20, 10}, {25, 10}),
                                       segment(red, {50, 60}, {60, 60}),
                                   }));
    // Fingers 7 and 11 have lifted, leaving 9. The mouse stroke isn't counted as a contact.
    EXPECT_EQ(surface.contacts(), 1u);
    EXPECT_TRUE(surface.isStroking());

    // Lost by the window system: that finger's stroke ends; losing the pointer ends them all.
    surface.contactLost(9);
    surface.contactMoved(9, 70, 70);
    EXPECT_EQ(list.count(), 5u);
    surface.contactPressed(12, 1, 1);
    surface.pointerLost();
    EXPECT_EQ(surface.contacts(), 0u);
    EXPECT_FALSE(surface.isStroking());
}

TEST(SurfaceMemory, AppendOutOfMemoryEndsTheStrokeAndKeepsTheListAsItWas)
{
    // Declared before the list that takes its address, so it is destroyed after it.
    FailingMemory memory;
    StrokeList list(&memory);
    // Fill the list up to the end of a block, so that the next append needs memory.
    memory.fail = true;
    // Counts only appends that succeeded, because the exception skips the increment. The test
    // therefore works for whatever number of segments fits.
    std::size_t filled = 0;
    try {
        for (;; ++filled)
            list.append({1, 1, 0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
    }
    FixedPen pen;
    Bitmap image(50, 50);
    DrawingSurface surface(list, pen);
    surface.setImage(&image);
    int repaints = 0;
    surface.setRepaint([&](const QRect&) { ++repaints; });
    surface.pointerPressed(ButtonLeft, L, 10, 10);
    // Without anyone to tell, the shortage is thrown.
    EXPECT_THROW(surface.pointerMoved(L, 30, 10), std::bad_alloc);
    EXPECT_EQ(list.count(), filled);
    EXPECT_FALSE(surface.isStroking());

    int reports = 0;
    surface.setOutOfMemory([&] { ++reports; });
    // A new press is needed, since the failed move above ended the stroke.
    surface.pointerPressed(ButtonLeft, L, 10, 20);
    surface.pointerMoved(L, 30, 20);
    // With a handler set, the shortage is reported once and no exception leaves pointerMoved.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(list.count(), filled);
    EXPECT_EQ(image.pixel(20, 20), qRgb(255, 0, 0)) << "the segment stays drawn";
    // Covers both failed moves: neither asked for a repaint, though the segment is in the image.
    EXPECT_EQ(repaints, 0);
    // The stroke has ended: memory back, the held button draws nothing until a new press.
    memory.fail = false;
    surface.pointerMoved(L, 40, 20);
    EXPECT_EQ(list.count(), filled);
    EXPECT_EQ(reports, 1);
    surface.pointerPressed(ButtonLeft, L, 40, 20);
    surface.pointerMoved(L, 45, 20);
    ASSERT_EQ(list.count(), filled + 1);
    // The new record starts at the new press, not at the end of the segment that could not be
    // logged.
    EXPECT_EQ(list.item(filled).x1, 40);
}

// Replaying the log into an image that starts as the live one did gives the same pixels,
// whatever the strokes: colours, widths (negative ones too) and points far outside.
TEST(SurfaceReplay, ReplayEqualsLiveDrawing)
{
    std::mt19937 rng(2024);
    // Reaches 60 pixels or more beyond each edge of the 200 by 150 image, so many segments are
    // clipped or miss it.
    std::uniform_int_distribution<int> coord(-60, 260);
    std::uniform_int_distribution<int> step(-12, 12);
    std::uniform_int_distribution<int> width(-3, 17);
    std::uniform_int_distribution<int> colour(0, 0xFFFFFF);
    std::uniform_int_distribution<int> buttons(1, 3);
    for (int round = 0; round < 20; ++round) {
        FixedPen pen;
        StrokeList list;
        Bitmap live(200, 150);
        DrawingSurface surface(list, pen);
        surface.setImage(&live);
        for (int stroke = 0; stroke < 30; ++stroke) {
            pen.left = colour(rng);
            pen.right = colour(rng);
            pen.width = width(rng);
            int x = coord(rng);
            int y = coord(rng);
            const PointerButtons held = buttons(rng);
            // The pressed button stays the same. The held set passed here and to the moves is what
            // varies the colour.
            surface.pointerPressed(ButtonLeft, held, x, y);
            for (int i = 0; i < 25; ++i) {
                x += step(rng);
                y += step(rng);
                // Changes the width at moves 0, 7, 14 and 21, so a replay that used one width for
                // a whole stroke would differ.
                if (i % 7 == 0)
                    pen.width = width(rng);
                surface.pointerMoved(held, x, y);
            }
            surface.pointerReleased(ButtonLeft, 0, x, y);
        }
        // Must match the live image in size and start out white like it, or the comparison would
        // fail whatever the log holds.
        Bitmap replayed(200, 150);
        replayStrokes(list, replayed);
        ASSERT_EQ(live.image(), replayed.image()) << "round " << round;
    }
}
