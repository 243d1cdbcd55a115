#include "Bitmap.h"
#include "DrawingArea.h"
#include "MouseEvents.h"
#include "OverlayWindow.h"
#include "StrokeList.h"
#include "Toolbar.h"
#include "ToolbarFixture.h"
#include "WhiteboardWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <memory>
#include <random>

namespace {

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Draws `segments` moves in strokes of 200 with the given button on a drawing area.
void scribble(QWidget* page, std::mt19937& rng, int segments, Qt::MouseButton button)
{
    std::uniform_int_distribution<int> step(-6, 6);
    QPoint p(400, 300);
    for (int done = 0; done < segments;) {
        sendMouse(page, QEvent::MouseButtonPress, button, button, p);
        for (int i = 0; i < 200 && done < segments; ++i, ++done) {
            p = QPoint(std::clamp(p.x() + step(rng), -20, 820),
                       std::clamp(p.y() + step(rng), -20, 620));
            sendMouse(page, QEvent::MouseMove, Qt::NoButton, button, p);
        }
        sendMouse(page, QEvent::MouseButtonRelease, button, Qt::NoButton, p);
    }
}

class LongSession : public ToolbarFixture {
protected:
    LongSession()
    {
        screen.list = {testMonitor({0, 0, 800, 600}, {0, 0, 800, 560})};
        screen.colour = qRgb(90, 120, 150);
    }
    // A click and the tick after it, so that a closed window is gone before the next.
    void clickAndTick(QToolButton* b)
    {
        click(b);
        tick();
    }
};

} // namespace

// A million segments over repeated opening, drawing, erasing and closing of both windows:
// afterwards the heap is back where it was after the first opening, and Exit leaves nothing
// behind (the sanitizer run checks for leaks).
TEST_F(LongSession, MillionSegmentsLeaveMemoryWhereItWas)
{
    std::mt19937 rng(99);
    std::size_t baseline = 0;
    std::size_t drawn = 0;
    for (int cycle = 0; cycle < 10; ++cycle) {
        clickAndTick(widgets->btnForm);
        ASSERT_NE(whiteboard(), nullptr);
        if (cycle == 0)
            baseline = heapInUse();
        scribble(whiteboard()->page(), rng, 40'000, Qt::LeftButton);
        clickAndTick(widgets->btnClear);
        scribble(whiteboard()->page(), rng, 10'000, Qt::RightButton);
        clickAndTick(widgets->btnForm);
        EXPECT_EQ(session().whiteboardStrokes().count(), 10'000u)
            << "closing keeps the whiteboard's strokes";

        clickAndTick(widgets->btnFull);
        ASSERT_NE(overlay(), nullptr);
        scribble(overlay()->findChild<DrawingArea*>("pb1"), rng, 50'000, Qt::LeftButton);
        clickAndTick(widgets->btnFull);
        EXPECT_EQ(session().overlayStrokes().count(), 0u);

        // Erase the whiteboard's strokes so that nothing of this cycle is kept.
        clickAndTick(widgets->btnForm);
        clickAndTick(widgets->btnClear);
        clickAndTick(widgets->btnForm);
        drawn += 100'000;
    }
    EXPECT_EQ(drawn, 1'000'000u);
    EXPECT_EQ(session().whiteboardStrokes().count(), 0u);
    clickAndTick(widgets->btnForm);
    const std::size_t after = heapInUse();
#if !defined(__SANITIZE_ADDRESS__)
    // One page was in use at both readings. Kept records of the million segments would add
    // 25 MB, a page or snapshot left behind each cycle 19 MB; Qt's caches add some 0.5 MB.
    EXPECT_LT(after, baseline + 2 * 1024 * 1024) << "baseline " << baseline << ", after " << after;
#else
    (void)after;
    (void)baseline;
#endif
}
