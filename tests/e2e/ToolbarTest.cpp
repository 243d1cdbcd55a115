#include "E2eTest.h"

#include <QColor>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using e2e::kNoWindow;
using e2e::SessionOptions;
using e2e::waitUntil;
using e2e::WindowId;
namespace controls = e2e::toolbar;

// Long enough for a loaded machine; a toolbar that never comes back stays down for good.
constexpr auto kRaiseTimeout = 5s;

std::string join(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return "[" + text + "]";
}

std::string stackingText(const e2e::X11Session& x11)
{
    std::string text = "stacking, bottom to top:";
    for (WindowId w : x11.stackingOrder())
        text += "\n  " + x11.describe(w);
    return text;
}

class ToolbarTest : public e2e::JourneyTest {
protected:
    // The release ends any drag: the pointer moving on, no button held, leaves it alone.
    void expectStaysWhenThePointerMovesOn()
    {
        const QRect dropped = toolbarRect();
        const QPoint at = x11().pointerPosition();
        x11().movePointerPaced(at, at + QPoint(60, 60));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(toolbarRect(), dropped) << "still following the pointer";
    }
};

class ToolbarPlacementTest : public ToolbarTest {};
class ToolbarUnderWindowManagerTest : public ToolbarTest {};
class ToolbarFocusTest : public ToolbarTest {};

TEST_P(ToolbarPlacementTest, SitsCentredAtTheTopWithItsFixedSize)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const int screenWidth = x11().screenSize().width();
    // No panel reserves any of the screen here, so the work area is the whole screen.
    const QRect expected(QPoint((screenWidth - controls::kSize.width()) / 2, 0), controls::kSize);
    // A window manager may map it first and place it a moment later.
    ASSERT_NO_FATAL_FAILURE(settle());

    EXPECT_EQ(x11().geometry(toolbar), expected);
    EXPECT_EQ(toolbarRect(), expected) << "a frame around the toolbar";
}

TEST_P(ToolbarUnderWindowManagerTest, StaysOutOfTaskbarAndPager)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::vector<std::string> states = x11().atomNames(toolbar, "_NET_WM_STATE");
    const auto has = [&](const char* state) {
        return std::find(states.begin(), states.end(), state) != states.end();
    };

    EXPECT_TRUE(has("_NET_WM_STATE_SKIP_TASKBAR")) << join(states);
    EXPECT_TRUE(has("_NET_WM_STATE_SKIP_PAGER")) << join(states);
}

TEST_P(ToolbarTest, ReturnsAboveAnotherAlwaysOnTopWindowWithoutTakingTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QRect bar = toolbarRect();
    e2e::HelperWindowOptions options;
    options.geometry = bar.adjusted(-40, 0, 40, 120);
    options.title = "another always-on-top program";
    options.alwaysOnTop = true;
    const WindowId other = x11().createHelperWindow(options);
    x11().focus(other);
    ASSERT_TRUE(waitUntil([&] { return x11().focusedClient() == other; }))
        << "the other program never got the focus";
    ASSERT_TRUE(x11().outerGeometry(other).intersects(bar)) << "it does not cover the toolbar";
    const int lossesBefore = x11().focusLosses(other);

    const auto toolbarOnTop = [&] { return x11().isStackedAbove(toolbar, other); };

    EXPECT_TRUE(waitUntil(toolbarOnTop, kRaiseTimeout)) << "after the other window appeared\n"
                                                        << stackingText(x11());
    // Not once only: every time the other program raises itself.
    x11().raise(other);
    ASSERT_TRUE(x11().syncWithWindowManager());
    EXPECT_TRUE(waitUntil(toolbarOnTop, kRaiseTimeout)) << "after the other window raised itself\n"
                                                        << stackingText(x11());
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(x11().focusedClient(), other) << x11().describe(x11().focusedClient());
    EXPECT_EQ(x11().focusLosses(other), lossesBefore) << "the focus left it for a while";
    if (x11().hasWindowManager()) {
        EXPECT_NE(x11().activeWindow(), toolbar);
    }
}

TEST_P(ToolbarFocusTest, AppearsWithoutTakingTheFocus)
{
    e2e::HelperWindowOptions options;
    options.geometry = QRect(100, 200, 400, 300);
    options.title = "the program the user works in";
    const WindowId other = x11().createHelperWindow(options);
    x11().focus(other);
    ASSERT_TRUE(waitUntil([&] { return x11().focusedClient() == other; }))
        << "the other program never got the focus";
    const int lossesBefore = x11().focusLosses(other);

    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(settle());

    EXPECT_EQ(x11().focusedClient(), other) << x11().describe(x11().focusedClient());
    EXPECT_EQ(x11().focusLosses(other), lossesBefore) << "the focus left it for a while";
}

TEST_P(ToolbarTest, DraggingTheLogoMovesTheToolbarWithThePointer)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QPoint start = toolbarRect().topLeft();
    const QPoint moveBy(100, 50);
    const QPoint grip = onToolbar(controls::kLogo.center());

    x11().drag(grip, grip + moveBy);
    ASSERT_NO_FATAL_FAILURE(settle());

    const QPoint moved = toolbarRect().topLeft() - start;
    EXPECT_LE(std::abs(moved.x() - moveBy.x()), 2) << "moved by " << moved.x() << ", " << moved.y();
    EXPECT_LE(std::abs(moved.y() - moveBy.y()), 2) << "moved by " << moved.x() << ", " << moved.y();
    EXPECT_EQ(toolbarRect().size(), controls::kSize);
    expectStaysWhenThePointerMovesOn();
}

TEST_P(ToolbarTest, ClickingOrTappingTheLogoLeavesTheToolbarInPlace)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QRect before = toolbarRect();
    const QPoint logo = onToolbar(controls::kLogo.center());
    {
        SCOPED_TRACE("a click");
        x11().click(logo);
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(toolbarRect(), before);
        expectStaysWhenThePointerMovesOn();
    }
    {
        SCOPED_TRACE("a tap: press and release at once");
        x11().tap(logo);
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(toolbarRect(), before);
        expectStaysWhenThePointerMovesOn();
    }
}

TEST_P(ToolbarTest, DraggingFromAControlLeavesTheToolbarInPlace)
{
    struct Case {
        const char* name;
        QRect control;
    };
    // A button lets moves outside it pass on to the panel below; a text field keeps them.
    const Case cases[] = {
        {"clear button", controls::kErase},
        {"pen width box",
         QRect(controls::kWidthBox.topLeft(), QSize(12, controls::kWidthBox.height()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh program each time: a drag gone wrong may leave the toolbar stuck to the
        // pointer.
        ASSERT_NO_FATAL_FAILURE(startProgram());
        const QRect before = toolbarRect();
        const QPoint from = onToolbar(c.control.center());
        x11().drag(from, from + QPoint(100, 50));
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(toolbarRect(), before);
        expectStaysWhenThePointerMovesOn();
    }
}

TEST_P(ToolbarTest, ExitEndsTheProgramCleanlyAndWritesNothingToHome)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());

    clickControl(controls::kExit);

    const std::optional<int> exitCode = program().waitForExit();
    ASSERT_TRUE(exitCode.has_value()) << "still running after Exit";
    EXPECT_EQ(*exitCode, 0) << programOutput();
    std::string leftInHome;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program().home()))
        leftInHome += "\n  " + entry.path().string();
    EXPECT_TRUE(leftInHome.empty()) << "written to the empty home:" << leftInHome;
}

// Started by su, sudo, ssh -X or a cron job, without XDG_RUNTIME_DIR: Qt would make a runtime
// folder in TMPDIR and leave it there. Ended by Exit or by a signal, the program leaves
// nothing (the fixture checks TMPDIR at the end of every test).
TEST_P(ToolbarTest, WithoutARuntimeFolderTheProgramLeavesNothingInTmp)
{
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "ended by SIGTERM" : "ended by Exit");
        toolbar = launch({}, {{"XDG_RUNTIME_DIR", ""}}).waitForToolbar();
        ASSERT_NE(toolbar, kNoWindow) << programOutput();
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(openWhiteboard());
        if (bySignal)
            ::kill(program().pid(), SIGTERM);
        else
            clickControl(controls::kExit);
        const std::optional<int> exitCode = program().waitForExit();
        ASSERT_TRUE(exitCode.has_value()) << "still running";
        EXPECT_EQ(*exitCode, 0) << programOutput();
        EXPECT_EQ(e2e::listFiles(program().tmpDir()), "") << "left in the program's TMPDIR";
    }
}

TEST_P(ToolbarTest, WhiteboardDrawsUnderThePointer)
{
    struct Stroke {
        const char* name;
        unsigned button;
        QRgb colour;
        int row; // in the whiteboard
    };
    const Stroke strokes[] = {
        {"left button, red", 1, qRgb(255, 0, 0), 100},
        {"right button, green", 3, qRgb(0, 255, 0), 200},
    };
    const int penWidth = 3;
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const QRect page = x11().geometry(whiteboard);

    for (const Stroke& s : strokes) {
        SCOPED_TRACE(s.name);
        const QPoint from = page.topLeft() + QPoint(100, s.row);
        const QPoint to = from + QPoint(250, 0);
        x11().drag(from, to, s.button);
        ASSERT_TRUE(x11().ping(whiteboard));

        // Columns along the stroke, away from its ends.
        const QRect band(from.x() + 10, from.y() - 10, to.x() - from.x() - 20, 21);
        const auto columnIsStroke = [&](const QImage& image, int x) {
            int run = 0;
            for (int y = 0; y < image.height(); ++y)
                run += image.pixel(x, y) == s.colour ? 1 : 0;
            const bool underPointer = image.pixel(x, from.y() - band.y()) == s.colour;
            return underPointer && run == penWidth;
        };
        QImage image;
        const auto shown = [&] {
            image = x11().grabScreen(band);
            for (int x = 0; x < image.width(); ++x)
                if (!columnIsStroke(image, x))
                    return false;
            return true;
        };
        bool drawn = waitUntil(shown);
        if (!drawn && windowManager() == e2e::WindowManager::Mutter) {
            // On a busy machine mutter's compositor now and then leaves part of a window's
            // last paints off the screen (1 run in 60 or so) until it composes the window
            // again. A window laid over the stroke and taken away has it compose the
            // whiteboard's own pixels anew, without asking the program to paint anything:
            // what then shows is what the program drew.
            e2e::HelperWindowOptions cover;
            cover.geometry = band;
            x11().createHelperWindow(cover);
            x11().destroyHelperWindows();
            drawn = waitUntil(shown);
        }
        if (!drawn) {
            int bad = 0;
            while (bad < image.width() && columnIsStroke(image, bad))
                ++bad;
            ADD_FAILURE() << "no " << penWidth << " px stroke of "
                          << QColor(s.colour).name().toStdString()
                          << " through the pointer's path at x = " << band.x() + bad;
        }
    }
}

const std::vector<SessionOptions> kPlacementSessions = [] {
    std::vector<SessionOptions> sessions = e2e::allSessions();
    // An odd leftover width: the half is cut, not rounded.
    sessions.push_back({1025, 768, e2e::WindowManager::Openbox});
    sessions.push_back({1025, 768, e2e::WindowManager::NoManager});
    return sessions;
}();

INSTANTIATE_TEST_SUITE_P(WindowManagers, ToolbarTest,
                         ::testing::ValuesIn(e2e::otherWindowManagers()), e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Screens, ToolbarTest, ::testing::ValuesIn(e2e::allSessions()),
                         e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Screens, ToolbarPlacementTest, ::testing::ValuesIn(kPlacementSessions),
                         e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Screens, ToolbarUnderWindowManagerTest,
                         ::testing::ValuesIn(e2e::windowManagerSessions()), e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Screens, ToolbarFocusTest, ::testing::ValuesIn(e2e::oneSizeSessions()),
                         e2e::sessionName);

} // namespace
