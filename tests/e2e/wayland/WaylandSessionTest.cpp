// The program in a Wayland session, as a desktop entry starts it there: through Xwayland, with
// native Wayland windows on the screen that an X11 grab cannot see.

#include "WaylandSession.h"
#include "E2eTest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if !defined(QUILLORA_BINARY) || !defined(E2E_LSAN_SUPPRESSIONS)
#error "QUILLORA_BINARY and E2E_LSAN_SUPPRESSIONS must name the built program and the file"
#endif

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;
namespace fs = std::filesystem;

constexpr unsigned long kTerminal = 0xaa2222;
constexpr QRgb kTerminalColour = 0xffaa2222u;
constexpr QRgb kRed = qRgb(255, 0, 0);
// Where xdg-desktop-portal-wlr writes every picture it takes.
const fs::path kPortalPicture = "/tmp/out.png";

class WaylandSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs the session as the user nobody, which takes root";
    }
    void startSession(bool portal)
    {
        // A picture left by someone else's run would be one the portal cannot replace.
        fs::remove(kPortalPicture);
        e2e::WaylandOptions options;
        options.portal = portal;
        session = std::make_unique<e2e::WaylandSession>(options);
    }

    // Started as the desktop entry starts it: no platform chosen, the session's variables.
    void startProgram()
    {
        const fs::path binary = session->copyIn(QUILLORA_BINARY);
        const fs::path suppressions = session->copyIn(E2E_LSAN_SUPPRESSIONS);
        tmp = session->folder() / "tmp";
        e2e::WaylandSession::Environment environment{
            {"TMPDIR", tmp.string()}, {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}};
        for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(sanitizer))
                environment.emplace_back(sanitizer, value);
        session->start({"mkdir", tmp.string()}, "mkdir")->waitForExit(e2e::kDefaultTimeout);
        program = session->start({binary.string()}, "quillora", environment);
        bar = waitForWindow({}, [](const QRect&) { return true; });
        ASSERT_NE(bar, kNoWindow) << "no toolbar appeared\n" << output();
        ASSERT_TRUE(x11().ping(bar)) << "the program does not answer";
        // Where it asked to be: sway places only the windows it manages.
        EXPECT_EQ(x11().geometry(bar),
                  QRect(QPoint((x11().screenSize().width() - toolbar::kSize.width()) / 2, 0),
                        toolbar::kSize));
    }

    void TearDown() override
    {
        if (!session)
            return;
        if (HasFailure()) {
            session->screenshot().save(QString::fromStdString(
                (fs::current_path() /
                 (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  ".png"))
                    .string()));
            std::cerr << output() << "\n" << session->logs() << "\n";
        }
        if (program) {
            e2e::WaylandSession::end(*program);
            EXPECT_EQ(e2e::listFiles(tmp), "") << "left in the program's TMPDIR";
        }
        EXPECT_FALSE(fs::exists(kPortalPicture)) << "the portal's picture was left behind";
        session.reset();
    }

    e2e::X11Session& x11() { return session->x11(); }
    std::string output() const { return "program stderr:\n" + session->errorOutput("quillora"); }

    // The program's windows; the toolbar among them stacks itself, override-redirect, as do
    // its tooltips, which are not counted.
    std::vector<WindowId> windows()
    {
        std::vector<WindowId> own = x11().clientWindows();
        for (WindowId w : x11().overrideRedirectWindows()) {
            const std::vector<std::string> types = x11().atomNames(w, "_NET_WM_WINDOW_TYPE");
            if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_UTILITY") != types.end())
                own.push_back(w);
        }
        std::erase_if(own, [&](WindowId w) { return x11().wmClass(w).instance != "quillora"; });
        return own;
    }
    // XTest input goes by Xwayland's stacking, which changes as sway focuses windows: the
    // toolbar is back on top of the program's other windows before a click reaches it.
    bool toolbarOnTop()
    {
        return waitUntil([&] {
            for (WindowId w : windows())
                if (w != bar && !x11().isStackedAbove(bar, w))
                    return false;
            return true;
        });
    }
    // A new window of the program, not among `known`, whose geometry passes `fits`. The
    // program under the sanitizers on a loaded machine may take long.
    template <typename Fits> WindowId waitForWindow(const std::vector<WindowId>& known, Fits fits)
    {
        WindowId found = kNoWindow;
        waitUntil(
            [&] {
                for (WindowId w : windows())
                    if (std::find(known.begin(), known.end(), w) == known.end() &&
                        fits(x11().geometry(w)))
                        found = w;
                return found != kNoWindow;
            },
            std::chrono::seconds(30));
        return found;
    }
    bool gone(WindowId w)
    {
        return waitUntil([&] {
            const std::vector<WindowId> own = windows();
            return std::find(own.begin(), own.end(), w) == own.end();
        });
    }
    void click(const QRect& control)
    {
        EXPECT_TRUE(toolbarOnTop()) << "a window of the program covers the toolbar";
        x11().click(x11().geometry(bar).topLeft() + control.center());
    }
    // Waits until the composed screen shows a red stroke 3 pixels thick through `p`.
    void expectStroke(QPoint p)
    {
        EXPECT_TRUE(waitUntil([&] { return e2e::runThrough(session->screenshot(), p, kRed) == 3; }))
            << "no red stroke through (" << p.x() << ", " << p.y() << ") on the screen";
    }

    std::unique_ptr<e2e::WaylandSession> session;
    std::unique_ptr<e2e::ChildProcess> program;
    fs::path tmp;
    WindowId bar = kNoWindow;
};

} // namespace

// A native terminal fills the screen: the overlay shows it, not black, strokes land under the
// pointer, and Save writes the terminal's pixels.
TEST_F(WaylandSessionTest, OverlayShowsNativeWindowsThroughThePortal)
{
    ASSERT_NO_FATAL_FAILURE(startSession(true));
    session->showNativeWindow(kTerminal);
    ASSERT_NO_FATAL_FAILURE(startProgram());

    const QRect screen(QPoint(0, 0), x11().screenSize());
    click(toolbar::kOverlay);
    const WindowId overlay = waitForWindow({bar}, [&](const QRect& g) { return g == screen; });
    ASSERT_NE(overlay, kNoWindow) << "no overlay over the whole screen";
    ASSERT_TRUE(x11().ping(overlay)) << "the program does not answer";
    EXPECT_FALSE(fs::exists(kPortalPicture)) << "the portal's picture is still there";

    const QPoint from(300, 650);
    x11().drag(from, from + QPoint(300, 0));
    expectStroke(from + QPoint(150, 0));
    const QImage shown = session->screenshot();
    EXPECT_TRUE(e2e::hasSolidSquare(shown, kTerminalColour, 200))
        << "the overlay does not show the terminal";

    const std::vector<WindowId> known = windows();
    click(toolbar::kSave);
    const WindowId dialog = waitForWindow(known, [](const QRect&) { return true; });
    ASSERT_NE(dialog, kNoWindow) << "no save dialog appeared";
    session->activate(dialog);
    ASSERT_TRUE(x11().ping(dialog));
    const fs::path file = session->folder() / "overlay.bmp";
    ASSERT_TRUE(x11().retypeField(dialog, file.string())) << "the program does not answer";
    x11().tapKey("Return");
    EXPECT_TRUE(gone(dialog)) << "the save dialog is still there";
    QImage saved;
    EXPECT_TRUE(waitUntil([&] { return saved.load(QString::fromStdString(file.string())); }))
        << "nothing saved";
    ASSERT_EQ(saved.size(), screen.size());
    EXPECT_EQ(saved.pixel(640, 750) | 0xff000000u, kTerminalColour) << "the terminal's pixel";
    EXPECT_EQ(saved.pixel(450, 650) | 0xff000000u, kRed | 0xff000000u) << "the stroke";
}

// A desktop without the Screenshot portal: the overlay does not open, a message says why, and
// the toolbar shows again and goes on working.
TEST_F(WaylandSessionTest, WithoutThePortalTheOverlaySaysWhyAndTheToolbarStillWorks)
{
    ASSERT_NO_FATAL_FAILURE(startSession(false));
    ASSERT_NO_FATAL_FAILURE(startProgram());

    click(toolbar::kOverlay);
    const WindowId box = waitForWindow({bar}, [](const QRect&) { return true; });
    ASSERT_NE(box, kNoWindow) << "no message came up";
    EXPECT_LT(x11().geometry(box).width(), x11().screenSize().width()) << "an overlay opened";
    EXPECT_TRUE(x11().isViewable(bar)) << "the toolbar did not come back";
    session->activate(box);
    ASSERT_TRUE(x11().ping(box));
    x11().tapKey("Return");
    EXPECT_TRUE(gone(box)) << "the message is still there";

    click(toolbar::kOverlay); // up again: closes the overlay that failed
    click(toolbar::kWhiteboard);
    const WindowId whiteboard = waitForWindow({bar}, [](const QRect&) { return true; });
    ASSERT_NE(whiteboard, kNoWindow) << "no whiteboard appeared";
    ASSERT_TRUE(x11().ping(whiteboard));
    const QPoint from = x11().geometry(whiteboard).topLeft() + QPoint(40, 60);
    x11().drag(from, from + QPoint(200, 0));
    expectStroke(from + QPoint(100, 0));

    click(toolbar::kExit);
    EXPECT_EQ(program->waitForExit(e2e::kDefaultTimeout), 0) << "Exit did not end the program";
}

// A presentation in sway's fullscreen state: the toolbar shows over it at the top centre and
// takes clicks, and the presentation keeps the keyboard, or gets it back when the overlay
// closes.
TEST_F(WaylandSessionTest, ToolbarOverANativeFullscreenWindowLeavesItTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(startSession(true));
    session->showNativeWindow(kTerminal, true);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const auto toolbarShown = [&] {
        return waitUntil([&] {
            const QImage shown = session->screenshot().copy(x11().geometry(bar));
            return !shown.isNull() && !e2e::hasSolidSquare(shown, kTerminalColour, 4);
        });
    };
    EXPECT_TRUE(toolbarShown()) << "the presentation covers the toolbar";
    EXPECT_EQ(session->focused(), "foot");

    click(toolbar::kOverlay);
    const QRect screen(QPoint(0, 0), x11().screenSize());
    const WindowId overlay = waitForWindow({bar}, [&](const QRect& g) { return g == screen; });
    ASSERT_NE(overlay, kNoWindow) << "no overlay over the whole screen";
    ASSERT_TRUE(x11().ping(overlay));
    EXPECT_TRUE(toolbarShown()) << "the overlay covers the toolbar";

    click(toolbar::kOverlay);
    EXPECT_TRUE(gone(overlay)) << "the overlay is still there";
    EXPECT_TRUE(toolbarShown()) << "the presentation covers the toolbar after the overlay";
    EXPECT_TRUE(waitUntil([&] { return session->focused() == "foot"; }))
        << "sway has " << session->focused() << " focused, not the presentation";
    click(toolbar::kErase);
    ASSERT_TRUE(x11().ping(bar));
    EXPECT_EQ(session->focused(), "foot") << "a click on the toolbar took the keyboard";
}
