// What differs between window managers: each journey here runs under every manager a
// classroom desktop may have, and with none.

#include "E2eTest.h"

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

class WindowManagerJourneyTest : public e2e::JourneyTest {
protected:
    // The window the toolbar's WM_TRANSIENT_FOR names, if it names one.
    WindowId transientFor()
    {
        const std::vector<unsigned long> ids = x11().longsOf(toolbar, "WM_TRANSIENT_FOR");
        return ids.empty() ? kNoWindow : ids.front();
    }

    // Opens a dialog from the toolbar, shows it takes typed input, and closes it with Escape.
    void useDialog(const QRect& control, const char* what)
    {
        SCOPED_TRACE(what);
        const WindowId dialog = openDialog(control);
        ASSERT_NE(dialog, kNoWindow) << "no dialog came up\n" << programOutput();
        // Where a manager did not hand it the keyboard, a person clicks into it first.
        if (x11().focusedClient() != dialog)
            x11().click(x11().geometry(dialog).center() + QPoint(0, 40));
        ASSERT_TRUE(waitUntil([&] { return x11().focusedClient() == dialog; }))
            << "the dialog never gets the keyboard";
        x11().tapKey("Escape");
        expectWindowGone(dialog, what);
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_TRUE(x11().healthy()) << "the window manager died";
    }
};

TEST_P(WindowManagerJourneyTest, DialogsAfterTheOverlayClosedLeaveTheWindowManagerRunning)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const WindowId before = transientFor();
    ASSERT_NO_FATAL_FAILURE(openOverlay());
    ASSERT_NO_FATAL_FAILURE(closeOverlay());

    const WindowId after = transientFor();
    EXPECT_EQ(after, before) << "the toolbar's transient hint was not put back";
    if (after != kNoWindow) {
        EXPECT_TRUE(x11().exists(after)) << "the toolbar's transient hint names a window that "
                                            "is gone";
    }
    // Save asks for a name only while a drawing is open.
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    useDialog(toolbar::kSave, "the save dialog");
    useDialog(toolbar::kLeftColour, "the colour dialog");
    // The toolbar still works after the dialogs.
    ASSERT_NO_FATAL_FAILURE(closeWhiteboard());
    EXPECT_TRUE(answers());
}

TEST_P(WindowManagerJourneyTest, WhiteboardSitsInTheWorkAreasCornerWithItsOuterSize)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const QRect work = x11().workArea();
    // The outer corner on the work area's, whichever edges a desktop's panels take.
    const QRect expected(
        work.bottomRight() + QPoint(1, 1) -
            QPoint(e2e::kWhiteboardOuterSize.width(), e2e::kWhiteboardOuterSize.height()),
        e2e::kWhiteboardOuterSize);
    EXPECT_TRUE(waitUntil([&] { return x11().outerGeometry(whiteboard) == expected; }))
        << x11().describe(whiteboard) << ", outer " << x11().outerGeometry(whiteboard).x() << ","
        << x11().outerGeometry(whiteboard).y();
    // Moved over the toolbar, it goes below it.
    x11().move(whiteboard, toolbarRect().center());
    ASSERT_TRUE(waitUntil([&] {
        return x11().outerGeometry(whiteboard).intersects(toolbarRect());
    })) << x11().describe(whiteboard);
    EXPECT_TRUE(waitUntil([&] { return x11().isStackedAbove(toolbar, whiteboard); }));
}

// Qt's warnings about X events it was never meant to see: those the program's own watching of
// the screen brings in, once per message a window manager or a program sends the root.
TEST_P(WindowManagerJourneyTest, AJourneyLeavesNoWarningsOfTheWindowSystemInTheLog)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openOverlay());
    ASSERT_NO_FATAL_FAILURE(closeOverlay());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    x11().focus(whiteboard);
    useDialog(toolbar::kLeftColour, "the colour dialog");
    ASSERT_NO_FATAL_FAILURE(closeWhiteboard());
    moveToolbarTo(toolbarRect().topLeft() + QPoint(40, 30));
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::string log = program().standardError();
    EXPECT_EQ(log.find("Unhandled client message"), std::string::npos) << log;
}

class WindowManagerLossTest : public WindowManagerJourneyTest {};

// A manager that dies leaves its stale stacking list behind; a toolbar that trusted it stayed
// under the full-screen overlay with nothing left to close it.
TEST_P(WindowManagerLossTest, TheToolbarStaysAboveTheOverlayWhenTheManagerDiesAndComesBack)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openOverlay());
    const auto toolbarOnTop = [&] { return x11().isStackedAbove(toolbar, overlay); };
    ASSERT_TRUE(waitUntil(toolbarOnTop));

    x11().killWindowManager();
    EXPECT_TRUE(waitUntil(toolbarOnTop)) << "without a manager";
    ASSERT_TRUE(answers());
    // Clicks reach it: the toggle closes the overlay.
    clickControl(toolbar::kOverlay);
    expectWindowGone(overlay, "the overlay");

    x11().startWindowManager();
    ASSERT_NO_FATAL_FAILURE(openOverlay());
    EXPECT_TRUE(waitUntil(toolbarOnTop)) << "under the manager that started later";
    ASSERT_NO_FATAL_FAILURE(closeOverlay());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowManagerLossTest,
                         ::testing::Values(e2e::SessionOptions{1280, 800,
                                                               e2e::WindowManager::Openbox}),
                         e2e::sessionName);

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowManagerJourneyTest,
                         ::testing::ValuesIn(e2e::everyWindowManager()), e2e::sessionName);
// Not run by default: Enlightenment 0.25 drops clicks and the keyboard focus around windows
// that just showed (README, "Desktops and window managers"); --gtest_also_run_disabled_tests
// runs it.
INSTANTIATE_TEST_SUITE_P(DISABLED_Enlightenment, WindowManagerJourneyTest,
                         ::testing::Values(e2e::SessionOptions{1280, 800,
                                                               e2e::WindowManager::Enlightenment}),
                         e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Desktops, WindowManagerJourneyTest,
                         ::testing::ValuesIn(e2e::wholeDesktops()), e2e::sessionName);

} // namespace
