/*
 * Drives the whiteboard with pointer input and judges it by pixels grabbed from the screen: a
 * picture taken after drawing is the reference for later grabs, once the page has been closed,
 * reopened, erased or scrolled. The first journey is one chain in which each step starts from the
 * page the step before it left, so its blocks cannot be reordered. The second closes the window
 * through its frame and therefore has its own fixture, run in the window manager sessions. Helpers
 * that assert are called inside ASSERT_NO_FATAL_FAILURE, because a fatal failure only leaves the
 * helper itself.
 */
#include "E2eTest.h"

#include <algorithm>

namespace {

using e2e::waitUntil;
namespace toolbar = e2e::toolbar;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);

class WhiteboardJourneyTest : public e2e::JourneyTest {
protected:
    // A left stroke and a right one on the page; returns points on their paths.
    std::pair<QPoint, QPoint> drawTwoStrokes(int firstRow)
    {
        const QPoint page = x11().geometry(whiteboard).topLeft();
        const QPoint left = page + QPoint(60, firstRow);
        // Sixty rows below the first stroke, so the two never touch: a first row of 80 puts them
        // at 80 and 140.
        const QPoint right = page + QPoint(90, firstRow + 60);
        stroke(left, left + QPoint(200, 0), 1);
        stroke(right, right + QPoint(200, 0), 3);
        // Button 1 must paint red and button 3 green. Both are sampled 10 pixels in from where the
        // stroke began.
        expectStroke(left + QPoint(10, 0), kRed, 3, 150);
        expectStroke(right + QPoint(10, 0), kGreen, 3, 150);
        return {left, right};
    }

    QImage whitePage()
    {
        QImage white(pageView().size(), QImage::Format_RGB32);
        white.fill(kWhite);
        return white;
    }

    void reopen()
    {
        ASSERT_NO_FATAL_FAILURE(closeWhiteboard());
        ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    }

    // Away from the toolbar, whose buttons light up under the pointer.
    void movePointerAway() { x11().movePointer({0, x11().screenSize().height() - 1}); }
};

class WhiteboardCloseBoxTest : public WhiteboardJourneyTest {};

TEST_P(WhiteboardJourneyTest, SitsBottomRightKeepsItsDrawingErasesAndScrolls)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    {
        SCOPED_TRACE("placed in the work area's bottom right corner");
        const QRect work = x11().workArea();
        // Width and height alone give the corner, which relies on the work area starting at (0,
        // 0).
        const QRect outer(work.width() - e2e::kWhiteboardOuterSize.width(),
                          work.height() - e2e::kWhiteboardOuterSize.height(),
                          e2e::kWhiteboardOuterSize.width(), e2e::kWhiteboardOuterSize.height());
        EXPECT_EQ(x11().outerGeometry(whiteboard), outer);
        // Without a window manager there is no frame: the window itself has the size.
        EXPECT_EQ(x11().geometry(whiteboard), outer - x11().frameExtents(whiteboard));
    }
    {
        SCOPED_TRACE("the drawing survives closing");
        drawTwoStrokes(60);
        const QImage drawn = x11().grabScreen(pageView());
        ASSERT_NO_FATAL_FAILURE(reopen());
        expectScreen(pageView(), drawn, {}, "the page opened again");
    }
    {
        SCOPED_TRACE("Erase with the whiteboard open");
        clickControl(toolbar::kErase);
        expectScreen(pageView(), whitePage(), {}, "the page after Erase");
        ASSERT_NO_FATAL_FAILURE(reopen());
        expectScreen(pageView(), whitePage(), {}, "the erased page opened again");
    }
    const QPoint left = drawTwoStrokes(80).first;
    const QImage drawn = x11().grabScreen(pageView());
    {
        SCOPED_TRACE("Erase with the whiteboard closed");
        ASSERT_NO_FATAL_FAILURE(closeWhiteboard());
        clickControl(toolbar::kErase);
        // Gives the click time to take effect while no whiteboard is open, so that a late Erase
        // cannot reach the reopened page.
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(openWhiteboard());
        expectScreen(pageView(), drawn, {}, "the page opened after an Erase with none open");
    }
    {
        SCOPED_TRACE("scrolled down");
        const QRect view = pageView();
        // The centre row of the first 3 rows thick red run in a column of the page, from
        // row `from` down, in the view's coordinates; -1 if none.
        const auto redRowBelow = [&](int x, int from) {
            // Grabbed afresh on each call, so the waits below see the page as it scrolls.
            const QImage column = x11().grabScreen(QRect(x, view.top(), 1, view.height()));
            for (int y = std::max(from, 0); y < column.height(); ++y) {
                int top = 0;
                // Only a run exactly 3 rows thick counts. One whose top is row 49 covers 49 to 51,
                // and its centre, 50, is returned.
                if (e2e::runThrough(column, {0, y}, kRed, &top) == 3)
                    return top + 1;
            }
            return -1;
        };
        const int firstRow = left.y() - view.top();
        // One notch: the stroke drawn below stays within sight once scrolled back.
        x11().click(view.center(), 5);
        // The distance is measured, not assumed: a stroke first at row 80 and now at row 50 gives
        // 30. With no stroke found, row is -1 and the difference would still be positive, so the
        // wait tests row as well.
        int scrolled = 0;
        ASSERT_TRUE(waitUntil([&] {
            const int row = redRowBelow(left.x() + 10, 0);
            scrolled = firstRow - row;
            return row >= 0 && scrolled > 0;
        })) << "the wheel does not scroll the page, or not within sight";
        const QPoint from = view.topLeft() + QPoint(120, 200);
        stroke(from, from + QPoint(200, 0), 1);
        expectStroke(from + QPoint(10, 0), kRed, 3, 150);

        // Scrolled back, the stroke lies on the page where the pointer was on it.
        x11().click(view.center(), 4);
        // Only the top 190 rows are compared. The new stroke was drawn at row 200 of the scrolled
        // view, so it now lies at 200 plus the distance scrolled, below them.
        expectScreen(view, drawn, QRegion(QRect(QPoint(0, 0), QSize(view.width(), 190))),
                     "the page scrolled back, above the new stroke");
        const int drawnAt = from.y() - view.top();
        // The search starts one row above where the stroke was drawn, which skips the older red
        // stroke higher up. Until the view has scrolled back it finds the stroke at its old row,
        // and the wait goes on; after 30 rows of scrolling it must be found at 230.
        EXPECT_TRUE(waitUntil([&] {
            return redRowBelow(from.x() + 50, drawnAt - 1) == drawnAt + scrolled;
        })) << "the stroke is not "
            << scrolled << " rows lower on the page, but at "
            << redRowBelow(from.x() + 50, drawnAt - 1) - drawnAt;
    }
}

TEST_P(WhiteboardCloseBoxTest, ClosingByTheFrameRaisesTheToggleAndKeepsTheDrawing)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    movePointerAway();
    ASSERT_NO_FATAL_FAILURE(settle());
    const QRect toggle = toolbar::kWhiteboard.translated(toolbarRect().topLeft());
    // The reference is taken with the pointer elsewhere, and the pointer is moved away again
    // before each comparison, since a lit button would differ from it.
    const QImage raised = x11().grabScreen(toggle);
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    movePointerAway();
    // Proves that the two states look different; otherwise the later comparison with the raised
    // picture would show nothing.
    ASSERT_TRUE(waitUntil([&] { return x11().grabScreen(toggle) != raised; }))
        << "the toggle does not look pressed while the whiteboard is open";
    drawTwoStrokes(60);
    const QImage drawn = x11().grabScreen(pageView());

    x11().requestClose(whiteboard);
    expectWindowGone(whiteboard, "the whiteboard, closed by its frame");
    movePointerAway();
    expectScreen(toggle, raised, {}, "the whiteboard toggle");
    // Raised, the next press opens a whiteboard rather than closing one.
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    expectScreen(pageView(), drawn, {}, "the page opened again");
}

INSTANTIATE_TEST_SUITE_P(Screens, WhiteboardJourneyTest, ::testing::ValuesIn(e2e::allSessions()),
                         e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Screens, WhiteboardCloseBoxTest,
                         ::testing::ValuesIn(e2e::windowManagerSessions()), e2e::sessionName);

} // namespace
