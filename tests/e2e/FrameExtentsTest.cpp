// A window manager, or any other client, may report frame extents no window could have
// (values near 2^31, or borders wider than the window): the whiteboard and every dialog still
// open on the screen, usable, and an ordinary frame is still counted.

#include "E2eTest.h"

namespace {

using e2e::kNoWindow;
using e2e::SessionOptions;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

#ifndef E2E_ABSURD_FRAMES_BINARY
#error "E2E_ABSURD_FRAMES_BINARY must name the built e2e_absurd_frames"
#endif

class AbsurdFramesTest : public e2e::JourneyTest {
protected:
    // A stand-in manager that claims the server and reports the extents given, by default
    // absurd ones.
    void startStandIn(const char* extents = nullptr)
    {
        m_standIn.reset();
        e2e::LaunchOptions launch;
        launch.argv = {E2E_ABSURD_FRAMES_BINARY, "--display", x11().displayName()};
        if (extents)
            launch.argv.insert(launch.argv.end(), {"--extents", extents});
        launch.environment = e2e::environmentWithout({"DISPLAY", "XAUTHORITY"});
        launch.stdoutPath = m_dir.path() / "stdout.log";
        launch.stderrPath = m_dir.path() / "stderr.log";
        m_standIn = std::make_unique<e2e::ChildProcess>(launch);
        ASSERT_TRUE(waitUntil([&] {
            return e2e::readFile(m_dir.path() / "stdout.log").starts_with("ready");
        })) << e2e::readFile(m_dir.path() / "stderr.log");
    }
    void TearDown() override
    {
        JourneyTest::TearDown();
        // Takes its claim back from the shared server.
        m_standIn.reset();
    }

    // Wholly on the screen, and not squeezed to nothing.
    void expectOnScreen(WindowId w, QSize atLeast, const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_TRUE(waitUntil([&] {
            const QRect g = x11().geometry(w);
            return screenRect().contains(g) && g.width() >= atLeast.width() &&
                   g.height() >= atLeast.height();
        })) << x11().describe(w);
    }

private:
    e2e::TempDir m_dir{"quillora-e2e-frames"};
    std::unique_ptr<e2e::ChildProcess> m_standIn;
};

TEST_P(AbsurdFramesTest, TheWhiteboardAndTheDialogsOpenOnTheScreen)
{
    struct Report {
        const char* what;
        // left, right, top, bottom, as the stand-in takes them; none for absurd ones.
        const char* extents;
        // The frame the whiteboard is placed with: none where the report is not believed.
        QMargins believed;
    };
    const Report reports[] = {
        {"near 2^31", nullptr, {}},
        {"wider than the whiteboard", "300,300,20,10", {}},
        {"narrower than the whiteboard's minimum", "250,250,20,10", {}},
        {"taller than the whiteboard", "4,4,250,200", {}},
        {"an ordinary frame", "4,4,24,4", {4, 24, 4, 4}},
    };
    for (const Report& report : reports) {
        SCOPED_TRACE(report.what);
        ASSERT_NO_FATAL_FAILURE(startStandIn(report.extents));
        ASSERT_NO_FATAL_FAILURE(startProgram());

        const std::vector<WindowId> known = program().windows();
        clickControl(toolbar::kWhiteboard);
        whiteboard = program().waitForNewWindow(known, "Quillora");
        ASSERT_NE(whiteboard, kNoWindow) << "no whiteboard appeared\n" << programOutput();
        ASSERT_TRUE(x11().ping(whiteboard)) << "the program does not answer";
        expectOnScreen(whiteboard, {400, 300}, "the whiteboard");
        // The stand-in draws no frame: the inside is what shows, in the screen's corner.
        const QRect corner(QPoint(screenRect().width() - e2e::kWhiteboardOuterSize.width(),
                                  screenRect().height() - e2e::kWhiteboardOuterSize.height()),
                           e2e::kWhiteboardOuterSize);
        EXPECT_TRUE(waitUntil([&] {
            return x11().geometry(whiteboard) == corner.marginsRemoved(report.believed);
        })) << x11().describe(whiteboard);

        for (const QRect& control : {toolbar::kSave, toolbar::kLeftColour}) {
            const WindowId dialog = openDialog(control);
            ASSERT_NE(dialog, kNoWindow) << "no dialog came up\n" << programOutput();
            expectOnScreen(dialog, {200, 150}, x11().title(dialog).c_str());
            EXPECT_TRUE(waitUntil([&] { return x11().focusedClient() == dialog; }))
                << "the dialog does not take the keyboard";
            x11().tapKey("Escape");
            expectWindowGone(dialog, "the dialog");
            ASSERT_NO_FATAL_FAILURE(settle());
        }
        EXPECT_TRUE(answers());
    }
}

// A server of its own (the extra option sets it apart), so that no other test meets the
// stand-in's claim.
INSTANTIATE_TEST_SUITE_P(StandIn, AbsurdFramesTest,
                         ::testing::Values(SessionOptions{
                             1280, 800, e2e::WindowManager::NoManager, 24, {"-dpi", "96"}}),
                         e2e::sessionName);

} // namespace
