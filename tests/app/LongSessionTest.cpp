#include "Bitmap.h"
#include "LineList.h"
#include "MouseEvents.h"
#include "PaintBox.h"
#include "TfrmForm.h"
#include "TfrmFull.h"
#include "TfrmMain.h"
#include "ToolbarFixture.h"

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

// Draws `segments` moves in strokes of 200 with the given button on a paint box.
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
        clickAndTick(ui().btnForm);
        ASSERT_NE(frmForm, nullptr);
        if (cycle == 0)
            baseline = heapInUse();
        scribble(frmForm->page(), rng, 40'000, Qt::LeftButton);
        clickAndTick(ui().btnClear);
        scribble(frmForm->page(), rng, 10'000, Qt::RightButton);
        clickAndTick(ui().btnForm);
        EXPECT_EQ(toolbar->lstForm().count(), 10'000u) << "closing keeps the whiteboard's strokes";

        clickAndTick(ui().btnFull);
        ASSERT_NE(frmFull, nullptr);
        scribble(frmFull->findChild<PaintBox*>("pb1"), rng, 50'000, Qt::LeftButton);
        clickAndTick(ui().btnFull);
        EXPECT_EQ(toolbar->lstFull().count(), 0u);

        // Erase the whiteboard's strokes so that nothing of this cycle is kept.
        clickAndTick(ui().btnForm);
        clickAndTick(ui().btnClear);
        clickAndTick(ui().btnForm);
        drawn += 100'000;
    }
    EXPECT_EQ(drawn, 1'000'000u);
    EXPECT_EQ(toolbar->lstForm().count(), 0u);
    clickAndTick(ui().btnForm);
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
