#include "E2eTest.h"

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

INSTANTIATE_TEST_SUITE_P(WindowManagers, OverlayJourneyTest,
                         ::testing::ValuesIn(e2e::otherWindowManagers()), e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Screens, OverlayJourneyTest, ::testing::ValuesIn(e2e::allSessions()),
                         e2e::sessionName);

} // namespace
