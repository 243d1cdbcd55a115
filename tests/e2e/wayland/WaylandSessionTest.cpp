// The program in a Wayland session, as a desktop entry starts it there: through Xwayland, with
// native Wayland windows on the screen that an X11 grab cannot see.

#include "WaylandSession.h"
#include "ProgramInSession.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

class WaylandSessionTest : public e2e::ProgramInSession {
protected:
    void startSession(bool portal)
    {
        // A picture left by someone else's run would be one the portal cannot replace.
        fs::remove(kPortalPicture);
        e2e::WaylandOptions options;
        options.portal = portal;
        sway = std::make_unique<e2e::WaylandSession>(options);
    }

    void TearDown() override
    {
        if (!sway)
            return;
        endProgram(HasFailure() ? sway->screenshot() : QImage());
        EXPECT_FALSE(fs::exists(kPortalPicture)) << "the portal's picture was left behind";
        sway.reset();
    }

    e2e::UserSession& session() override { return *sway; }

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
    void click(const QRect& control)
    {
        EXPECT_TRUE(toolbarOnTop()) << "a window of the program covers the toolbar";
        x11().click(x11().geometry(bar).topLeft() + control.center());
    }
    // Waits until the composed screen shows a red stroke 3 pixels thick through `p`.
    void expectStroke(QPoint p)
    {
        EXPECT_TRUE(waitUntil([&] { return e2e::runThrough(sway->screenshot(), p, kRed) == 3; }))
            << "no red stroke through (" << p.x() << ", " << p.y() << ") on the screen";
    }

    std::unique_ptr<e2e::WaylandSession> sway;
};

} // namespace

// A native terminal fills the screen: the overlay shows it, not black, strokes land under the
// pointer, and Save writes the terminal's pixels.
TEST_F(WaylandSessionTest, OverlayShowsNativeWindowsThroughThePortal)
{
    ASSERT_NO_FATAL_FAILURE(startSession(true));
    sway->showNativeWindow(kTerminal);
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
    const QImage shown = sway->screenshot();
    EXPECT_TRUE(e2e::hasSolidSquare(shown, kTerminalColour, 200))
        << "the overlay does not show the terminal";

    const std::vector<WindowId> known = windows();
    click(toolbar::kSave);
    const WindowId dialog = waitForWindow(known, [](const QRect&) { return true; });
    ASSERT_NE(dialog, kNoWindow) << "no save dialog appeared";
    sway->activate(dialog);
    ASSERT_TRUE(x11().ping(dialog));
    const fs::path file = sway->folder() / "overlay.bmp";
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
    sway->activate(box);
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
    sway->showNativeWindow(kTerminal, true);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const auto toolbarShown = [&] {
        return waitUntil([&] {
            const QImage shown = sway->screenshot().copy(x11().geometry(bar));
            return !shown.isNull() && !e2e::hasSolidSquare(shown, kTerminalColour, 4);
        });
    };
    EXPECT_TRUE(toolbarShown()) << "the presentation covers the toolbar";
    EXPECT_EQ(sway->focused(), "foot");

    click(toolbar::kOverlay);
    const QRect screen(QPoint(0, 0), x11().screenSize());
    const WindowId overlay = waitForWindow({bar}, [&](const QRect& g) { return g == screen; });
    ASSERT_NE(overlay, kNoWindow) << "no overlay over the whole screen";
    ASSERT_TRUE(x11().ping(overlay));
    EXPECT_TRUE(toolbarShown()) << "the overlay covers the toolbar";

    click(toolbar::kOverlay);
    EXPECT_TRUE(gone(overlay)) << "the overlay is still there";
    EXPECT_TRUE(toolbarShown()) << "the presentation covers the toolbar after the overlay";
    EXPECT_TRUE(waitUntil([&] { return sway->focused() == "foot"; }))
        << "sway has " << sway->focused() << " focused, not the presentation";
    click(toolbar::kErase);
    ASSERT_TRUE(x11().ping(bar));
    EXPECT_EQ(sway->focused(), "foot") << "a click on the toolbar took the keyboard";
}
