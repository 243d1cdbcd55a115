/*
 * Switches between the whiteboard and the screen overlay in one run of the program and compares
 * grabbed images at each step. Two references are taken first: the desktop before a whiteboard
 * exists, and the page once it carries two strokes. The three scoped blocks then build on each
 * other, each starting with the window the previous one left open.
 */
#include "E2eTest.h"

#include <vector>

namespace {

using e2e::WindowId;
namespace toolbar = e2e::toolbar;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);

class SwitchingJourneyTest : public e2e::JourneyTest {};

TEST_P(SwitchingJourneyTest, EachDrawingWindowClosesTheOtherAndTheWhiteboardKeepsItsDrawing)
{
    showPicture();
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QRect inside = x11().geometry(picture);
    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(inside.topLeft() + QPoint(200, 150)));
    // The screen as the overlay has to show it: the whiteboard is not on it.
    const QImage desktop = screenWithPictureForToolbar();

    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const QPoint page = x11().geometry(whiteboard).topLeft();
    // Button 1 has to draw red and button 3 green, 60 pixels apart, so the reference page holds
    // both colours.
    stroke(page + QPoint(60, 80), page + QPoint(260, 80), 1);
    stroke(page + QPoint(60, 140), page + QPoint(260, 140), 3);
    expectStroke(page + QPoint(70, 80), kRed, 3, 150);
    expectStroke(page + QPoint(70, 140), kGreen, 3, 150);
    const QImage drawn = x11().grabScreen(pageView());
    const QRect board = x11().outerGeometry(whiteboard);
    // Without this overlap, a whiteboard wrongly caught in the overlay's picture of the screen
    // could go unnoticed.
    ASSERT_TRUE(inside.intersects(board)) << "the whiteboard does not lie on the picture";

    {
        SCOPED_TRACE("overlay pressed with the whiteboard open");
        // Kept before the switch, so the check below still means the old window.
        const WindowId closing = whiteboard;
        ASSERT_NO_FATAL_FAILURE(openOverlay());
        expectWindowGone(closing, "the whiteboard");
        expectScreen(screenRect(), desktop, outsidePictureFrame() - toolbarRect(), "the overlay");
    }
    {
        SCOPED_TRACE("whiteboard pressed with the overlay open");
        const WindowId closing = overlay;
        ASSERT_NO_FATAL_FAILURE(openWhiteboard());
        expectWindowGone(closing, "the overlay");
        expectScreen(pageView(), drawn, {}, "the page back from the overlay");
    }
    {
        SCOPED_TRACE("overlay closed, whiteboard opened again");
        ASSERT_NO_FATAL_FAILURE(openOverlay());
        ASSERT_NO_FATAL_FAILURE(closeOverlay());
        // Exact equality: a leftover drawing window fails it, and so does a missing toolbar.
        EXPECT_TRUE(program().windows() == std::vector<WindowId>{toolbar})
            << "a drawing window is still open";
        ASSERT_NO_FATAL_FAILURE(openWhiteboard());
        expectScreen(pageView(), drawn, {}, "the page opened again");
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SwitchingJourneyTest, ::testing::ValuesIn(e2e::allSessions()),
                         e2e::sessionName);

} // namespace
