// A desktop panel along the top of the screen, as GNOME Shell's top bar or Xfce's panel: the
// toolbar starts below the strip it reserves, works there, and is never dragged back into it;
// the whiteboard meets the work area's corner. Without a window manager nothing reserves the
// strip, and the toolbar lies over the panel as over any window.

#include "E2eTest.h"

namespace {

using e2e::kNoWindow;
using e2e::SessionOptions;
using e2e::waitUntil;
using e2e::WindowManager;
namespace toolbar = e2e::toolbar;

#ifndef E2E_PANEL_BINARY
#error "E2E_PANEL_BINARY must name the built e2e_panel"
#endif

// As thick as GNOME Shell's top bar.
constexpr int kPanelThickness = 32;

class TopPanelTest : public e2e::JourneyTest {
protected:
    void startPanel()
    {
        e2e::LaunchOptions launch;
        launch.argv = {E2E_PANEL_BINARY, "--display", x11().displayName(), "--thickness",
                       std::to_string(kPanelThickness)};
        launch.environment = e2e::environmentWithout({"DISPLAY", "XAUTHORITY"});
        launch.stdoutPath = m_dir.path() / "stdout.log";
        launch.stderrPath = m_dir.path() / "stderr.log";
        m_panel = std::make_unique<e2e::ChildProcess>(launch);
        ASSERT_TRUE(waitUntil([&] {
            return e2e::readFile(m_dir.path() / "stdout.log").starts_with("ready");
        })) << e2e::readFile(m_dir.path() / "stderr.log");
        ASSERT_TRUE(waitUntil([&] { return x11().workArea() == expectedWorkArea(); }))
            << "the work area stays at " << x11().workArea().y();
    }
    void TearDown() override
    {
        JourneyTest::TearDown();
        // The server is shared: the next test finds the whole screen again.
        m_panel.reset();
        EXPECT_TRUE(waitUntil([&] { return x11().workArea() == screenRect(); }));
    }

    QRect expectedWorkArea()
    {
        if (!x11().hasWindowManager())
            return screenRect();
        return screenRect().adjusted(0, kPanelThickness, 0, 0);
    }
    // Centred over the screen, at the work area's top.
    QPoint expectedStart()
    {
        return {(screenRect().width() - toolbar::kSize.width()) / 2, expectedWorkArea().y()};
    }

private:
    e2e::TempDir m_dir{"quillora-e2e-panel"};
    std::unique_ptr<e2e::ChildProcess> m_panel;
};

TEST_P(TopPanelTest, TheToolbarStartsBelowThePanelWorksThereAndADragStopsAtThePanel)
{
    ASSERT_NO_FATAL_FAILURE(startPanel());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_EQ(toolbarRect().topLeft(), expectedStart());

    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const QRect work = expectedWorkArea();
    EXPECT_EQ(x11().outerGeometry(whiteboard).bottomRight(), work.bottomRight())
        << x11().describe(whiteboard);
    ASSERT_NO_FATAL_FAILURE(closeWhiteboard());

    // Down and back up past where it started: it stops at the work area's top.
    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(expectedStart() + QPoint(100, 200)));
    const QPoint grip = onToolbar(toolbar::kLogo.center());
    x11().drag(grip, grip - QPoint(0, 300), 1, 20);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(toolbarRect().topLeft(), expectedStart() + QPoint(100, 0));
    EXPECT_TRUE(answers());
}

TEST_P(TopPanelTest, APanelThatComesLaterPushesTheToolbarOutOfItsStrip)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_EQ(toolbarRect().y(), 0);
    ASSERT_NO_FATAL_FAILURE(startPanel());
    EXPECT_TRUE(waitUntil([&] { return toolbarRect().topLeft() == expectedStart(); }))
        << "the toolbar stays at " << toolbarRect().y();
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    EXPECT_EQ(x11().outerGeometry(whiteboard).bottomRight(), expectedWorkArea().bottomRight())
        << x11().describe(whiteboard);
    EXPECT_TRUE(answers());
}

// Servers apart from the journeys' (the extra option sets them apart): the panel changes the
// work area while it runs.
INSTANTIATE_TEST_SUITE_P(
    Panel, TopPanelTest,
    ::testing::Values(SessionOptions{1280, 800, WindowManager::Openbox, 24, {"-dpi", "96"}},
                      SessionOptions{1280, 800, WindowManager::NoManager, 24, {"-dpi", "96"}}),
    e2e::sessionName);

} // namespace
