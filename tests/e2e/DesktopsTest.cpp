// The toolbar on whole desktops: the manager with its panels, or GNOME's and Cinnamon's shells,
// whose strips at the screen's edges take their own clicks and hold controls of their own.

#include "E2eTest.h"

#include <QString>

#include <filesystem>
#include <string>

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr const char* kLeftHtml = "#1b5e9a";
// The same colour as kLeftHtml, split into its bytes, so what is typed can be compared with what
// is drawn. The two must be changed together.
constexpr QRgb kLeftPicked = qRgb(0x1b, 0x5e, 0x9a);
constexpr const char* kRightHtml = "#7a3e12";
constexpr QRgb kRightPicked = qRgb(0x7a, 0x3e, 0x12);

class DesktopJourneyTest : public e2e::JourneyTest {
protected:
    // Reports a toolbar that reaches outside the work area, the part of the screen that panels
    // leave free. It does not end the test.
    void expectInsideWorkArea(const char* when)
    {
        const QRect work = x11().workArea();
        EXPECT_TRUE(work.contains(toolbarRect()))
            << when << ": the toolbar at " << toolbarRect().x() << ", " << toolbarRect().y()
            << " covers a panel; the work area is " << work.width() << "x" << work.height() << "+"
            << work.x() << "+" << work.y();
    }
    // Grabs a single screen pixel and compares it without its alpha byte.
    bool pageIsWhiteAt(QPoint p)
    {
        return (x11().grabScreen(QRect(p, QSize(1, 1))).pixel(0, 0) & 0xffffffu) ==
               (kWhite & 0xffffffu);
    }
};

// Each control by mouse, as a teacher meets them on the first day: clicks that the desktop's
// shell took for its own never reached a toolbar over its top bar.
TEST_P(DesktopJourneyTest, EveryToolbarControlWorksByMouseAndNoPanelIsCovered)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    expectInsideWorkArea("at start");

    ASSERT_NO_FATAL_FAILURE(pickColour(toolbar::kLeftColour, kLeftHtml));
    ASSERT_NO_FATAL_FAILURE(pickColour(toolbar::kRightColour, kRightHtml));
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    clickControl(toolbar::kWidthText);
    // Typed keys go to the focused window, so the click has to bring the focus before the field is
    // retyped.
    ASSERT_TRUE(waitUntil([&] { return x11().focusedClient() == toolbar; }))
        << "the width box did not get the keyboard";
    ASSERT_TRUE(x11().retypeField(toolbar, "6")) << "the program does not answer";
    // One step up from the typed 6 gives the width of 7 that the strokes below are checked for.
    clickControl(toolbar::kWidthUp);

    const QPoint page = x11().geometry(whiteboard).topLeft();
    const QPoint left = page + QPoint(60, 80);
    const QPoint right = page + QPoint(60, 160);
    stroke(left, left + QPoint(200, 0), 1);
    stroke(right, right + QPoint(200, 0), 3);
    // The stroke runs 200 pixels from left; columns 10 to 159 are checked, which keeps clear of
    // both ends. With 7 rows it must cover 3 above and 3 below the line.
    expectStroke(left + QPoint(10, 0), kLeftPicked, 7, 150);
    expectStroke(right + QPoint(10, 0), kRightPicked, 7, 150);

    clickControl(toolbar::kErase);
    EXPECT_TRUE(waitUntil([&] { return pageIsWhiteAt(left + QPoint(50, 0)); }))
        << "Erase left the page as it was";

    // Drawing again after Erase shows that the left button's colour and the width survived it.
    stroke(left, left + QPoint(200, 0), 1);
    expectStroke(left + QPoint(10, 0), kLeftPicked, 7, 150);
    const e2e::TempDir folder("quillora-e2e-saves");
    const std::filesystem::path file = folder.path() / "board.bmp";
    const WindowId dialog = openDialog(toolbar::kSave);
    ASSERT_NE(dialog, kNoWindow) << "no save dialog appeared";
    ASSERT_TRUE(x11().retypeField(dialog, file.string())) << "the program does not answer";
    x11().tapKey("Return");
    expectWindowGone(dialog, "the save dialog");
    // The file may be written after the dialog has gone. A missing or too short file reads as an
    // empty size, so the wait goes on until a full header is there.
    EXPECT_TRUE(waitUntil([&] {
        return !e2e::readBmp(QString::fromStdString(file.string())).size.isEmpty();
    })) << "nothing saved; the folder holds:"
        << e2e::listFiles(folder.path());
    ASSERT_NO_FATAL_FAILURE(closeWhiteboard());

    ASSERT_NO_FATAL_FAILURE(openOverlay());
    const QPoint over(300, 500);
    stroke(over, over + QPoint(200, 0), 1);
    expectStroke(over + QPoint(10, 0), kLeftPicked, 7, 150);
    ASSERT_NO_FATAL_FAILURE(closeOverlay());
    expectInsideWorkArea("at the end");
    EXPECT_TRUE(x11().healthy()) << "the desktop died";
}

TEST_P(DesktopJourneyTest, TheLogoDragsTheToolbarByExactAmounts)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QPoint start = toolbarRect().topLeft();
    // The three moves add up to nothing: -400 + 650 - 250 = 0 across and 300 + 200 - 500 = 0 down.
    // That is why the toolbar must end where it started.
    for (const QPoint by : {QPoint(-400, 300), QPoint(650, 200), QPoint(-250, -500)}) {
        const QPoint from = toolbarRect().topLeft();
        ASSERT_NO_FATAL_FAILURE(moveToolbarTo(from + by));
        // moveToolbarTo() accepts being up to two pixels off; this check demands the exact place.
        EXPECT_EQ(toolbarRect().topLeft(), from + by)
            << "dragged from " << from.x() << ", " << from.y();
    }
    EXPECT_EQ(toolbarRect().topLeft(), start);
    expectInsideWorkArea("after the drags");
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopJourneyTest, ::testing::ValuesIn(e2e::wholeDesktops()),
                         e2e::sessionName);

} // namespace
