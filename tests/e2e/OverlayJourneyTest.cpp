#include "E2eTest.h"

// After the driver's headers: Xlib's macros would break Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <vector>

namespace {

namespace toolbar = e2e::toolbar;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);

class OverlayJourneyTest : public e2e::JourneyTest {};

TEST_P(OverlayJourneyTest, ShowsTheScreenWithoutTheToolbarTakesStrokesAndForgetsThemWhenClosed)
{
    showPicture();
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QRect inside = x11().geometry(picture);
    // Onto the picture, so that what the snapshot shows beneath the toolbar is known.
    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(inside.topLeft() + QPoint(200, 150)));
    const QRect barAtSnapshot = toolbarArea();
    ASSERT_TRUE(inside.contains(toolbarRect())) << "the toolbar is not on the picture";
    const QImage before = screenWithPictureForToolbar();
    // Where the toolbar's shadow (mutter's) fell on the screen before: not in the snapshot.
    const QRegion shadowAtSnapshot = QRegion(barAtSnapshot) - QRegion(toolbarRect());
    const QRect logo = toolbar::kLogo.translated(toolbarRect().topLeft());
    const QImage logoLook = x11().grabScreen(logo);

    ASSERT_NO_FATAL_FAILURE(openOverlay());
    expectScreen(screenRect(), before, outsidePictureFrame() - barAtSnapshot,
                 "the overlay, around the toolbar");
    expectScreen(logo, logoLook, {}, "the toolbar's logo, above the overlay");

    // What the snapshot holds beneath the toolbar shows once it moves away.
    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(inside.topLeft() + QPoint(200, 420)));
    const QRegion judged = outsidePictureFrame() - shadowAtSnapshot;
    expectScreen(screenRect(), before, judged - toolbarArea(),
                 "the overlay, with the toolbar moved away");

    struct Stroke {
        const char* name;
        unsigned button;
        QRgb colour;
        int row; // in the picture
    };
    const Stroke strokes[] = {
        {"left button, red", 1, kRed, 260},
        {"right button, green", 3, kGreen, 320},
    };
    const auto drawStrokes = [&] {
        for (const Stroke& s : strokes) {
            SCOPED_TRACE(s.name);
            const QPoint from = inside.topLeft() + QPoint(100, s.row);
            stroke(from, from + QPoint(200, 0), s.button);
            expectStroke(from + QPoint(20, 0), s.colour, 3, 160);
        }
    };
    {
        SCOPED_TRACE("drawn on the overlay");
        drawStrokes();
    }
    {
        SCOPED_TRACE("erased");
        clickControl(toolbar::kErase);
        expectScreen(screenRect(), before, judged - toolbarArea(), "the overlay after Erase");
    }
    {
        SCOPED_TRACE("drawn again, closed and opened again");
        drawStrokes();
        ASSERT_NO_FATAL_FAILURE(closeOverlay());
        const QImage reopened = screenWithPictureForToolbar();
        ASSERT_NO_FATAL_FAILURE(openOverlay());
        expectScreen(screenRect(), reopened, outsidePictureFrame() - toolbarArea(),
                     "the overlay opened again");
    }
}

// A long zig-zag, one move to each corner: a move lost, merged or taken out of order leaves its
// corner blank and draws a chord through a point between two corners, which no segment of the
// zig-zag touches; a segment drawn but never painted leaves its corner blank too.
class OverlayLongStrokeTest : public e2e::JourneyTest {
protected:
    static constexpr int kMoves = 300;

    void SetUp() override
    {
        e2e::JourneyTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NO_FATAL_FAILURE(openOverlay());
        constexpr int kStep = 8;
        constexpr int kHeight = 30;
        constexpr int kPitch = 50;
        const QRect toolbarBand = toolbarArea().adjusted(0, 0, 0, 20);
        const int left = 40;
        const int right = x11().screenSize().width() - 40;
        corners = {{left, toolbarBand.bottom() + 40}};
        int direction = 1;
        while (int(corners.size()) <= kMoves) {
            const QPoint last = corners.back();
            const int top = toolbarBand.bottom() + 40 +
                            (last.y() - toolbarBand.bottom() - 40) / kPitch * kPitch;
            const bool atTop = last.y() == top;
            const int x = last.x() + direction * kStep;
            if (x < left || x > right) {
                // Down to the next row at the same end, and back the other way.
                direction = -direction;
                corners.push_back({last.x(), top + kPitch});
                continue;
            }
            corners.push_back({x, atTop ? top + kHeight : top});
            between.push_back({last.x(), atTop ? top + kHeight : top});
        }
        before = x11().grabScreen();
    }

    void expectEveryCornerAndNoChord()
    {
        ASSERT_TRUE(x11().ping(overlay)) << "the program does not answer";
        std::size_t blankCorners = 0;
        std::size_t chords = 0;
        const bool drawn = e2e::waitUntil([&] {
            const QImage screen = x11().grabScreen();
            blankCorners = std::count_if(corners.begin(), corners.end(),
                                         [&](QPoint p) { return screen.pixel(p) != kRed; });
            chords = std::count_if(between.begin(), between.end(),
                                   [&](QPoint p) { return screen.pixel(p) != before.pixel(p); });
            return blankCorners == 0 && chords == 0;
        });
        EXPECT_TRUE(drawn) << blankCorners << " of " << corners.size() << " corners blank, "
                           << chords << " points between corners drawn over";
    }

    std::vector<QPoint> corners;
    // The points between two corners of a row's top or bottom edge.
    std::vector<QPoint> between;
    QImage before;
};

TEST_P(OverlayLongStrokeTest, EveryMoveIsDrawnAndShownInOrder)
{
    constexpr int kOneStep = 1 << 20;
    x11().movePointer(corners.front());
    x11().pressButton(1);
    for (std::size_t i = 1; i < corners.size(); ++i) {
        x11().movePointerPaced(corners[i - 1], corners[i], kOneStep);
        // Each move goes once the program has taken the one before: the paints of a stroke
        // that comes at a hand's pace.
        ASSERT_TRUE(x11().ping(overlay)) << "the program does not answer";
    }
    x11().releaseButton(1);
    expectEveryCornerAndNoChord();
}

// The moves of a fast pen reach the program faster than it draws them: they queue up in it,
// and each still becomes its own segment.
TEST_P(OverlayLongStrokeTest, MovesQueuedUpInTheProgramAreEachDrawn)
{
    x11().movePointer(corners.front());
    x11().pressButton(1);
    // A window manager that focuses on click holds the pointer still until it lets the press
    // through to the program, and meanwhile the X server merges the moves that queue up: the
    // rest follow once the first segment shows.
    x11().movePointer(corners[1]);
    ASSERT_TRUE(e2e::waitUntil([&] {
        return x11().grabScreen(QRect(corners[1], QSize(1, 1))).pixel(0, 0) == kRed;
    })) << "the first segment does not show";
    for (std::size_t i = 2; i < corners.size(); ++i)
        XTestFakeMotionEvent(x11().display(), -1, corners[i].x(), corners[i].y(), CurrentTime);
    XFlush(x11().display());
    x11().releaseButton(1);
    expectEveryCornerAndNoChord();
}

INSTANTIATE_TEST_SUITE_P(Screens, OverlayLongStrokeTest,
                         ::testing::ValuesIn(e2e::oneSizeSessions()), e2e::sessionName);

INSTANTIATE_TEST_SUITE_P(WindowManagers, OverlayJourneyTest,
                         ::testing::ValuesIn(e2e::otherWindowManagers()), e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Screens, OverlayJourneyTest, ::testing::ValuesIn(e2e::allSessions()),
                         e2e::sessionName);

} // namespace
