// The toolbar as a person meets it: the tips of its picture buttons, and where its dialogs
// and message boxes come up.

#include "E2eTest.h"

#include <csignal>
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
using e2e::WindowManager;
namespace toolbar = e2e::toolbar;

// A tip that stayed for Qt's own ten seconds would outlast this; one that goes after 2.5 s
// does not, even on a loaded machine.
constexpr auto kTipGoneTimeout = 7s;

struct TipCase {
    QRect control;
    const char* text;
};

class ToolTipTest : public e2e::JourneyTest {
protected:
    // Somewhere no control is, so that no tip shows.
    void pointerAway()
    {
        x11().movePointer({x11().screenSize().width() - 5, x11().screenSize().height() - 5});
        EXPECT_TRUE(waitUntil([&] { return program().overrideRedirectWindows().empty(); }))
            << "a tip stays after the pointer left";
    }

    // Rests the pointer on the control: its tip comes, and goes again on its own.
    void expectTip(const TipCase& tip)
    {
        SCOPED_TRACE(tip.text);
        ASSERT_NO_FATAL_FAILURE(pointerAway());
        const QPoint at = onToolbar(tip.control.center());
        x11().movePointerPaced(x11().pointerPosition(), at, 40);
        WindowId shown = kNoWindow;
        std::string seen;
        const bool came = waitUntil([&] {
            for (WindowId w : program().overrideRedirectWindows()) {
                seen = x11().describe(w);
                if (x11().title(w).starts_with(tip.text)) {
                    shown = w;
                    return true;
                }
            }
            return false;
        });
        ASSERT_TRUE(came) << "no tip \"" << tip.text << "\" came; last seen: " << seen;
        // Without a window manager the toolbar lifts itself above whatever covers it. Qt shows
        // the tip where it likes first: it may be seen there for an instant.
        bool clear = false;
        // On a loaded machine the tip may also have had its time and gone before it is seen
        // moved; what matters then is that it came and went.
        waitUntil([&] {
            if (!x11().isViewable(shown))
                return clear = true;
            seen = x11().describe(shown);
            clear = !x11().outerGeometry(shown).intersects(toolbarRect());
            return clear;
        });
        EXPECT_TRUE(clear) << "the tip lies over the toolbar: " << seen;
        EXPECT_TRUE(waitUntil([&] { return !x11().isViewable(shown); }, kTipGoneTimeout))
            << "the tip stays: " << x11().describe(shown);
    }
};

TEST_P(ToolTipTest, ShowOnTheInactiveToolbarAndGoOnTheirOwn)
{
    e2e::HelperWindowOptions options;
    options.geometry = QRect(100, 200, 400, 300);
    options.title = "the program the user works in";
    const WindowId other = x11().createHelperWindow(options);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    x11().focus(other);
    ASSERT_TRUE(waitUntil([&] { return x11().focusedClient() == other; }));

    const TipCase tips[] = {
        {toolbar::kWhiteboard, "白板"},
        {toolbar::kWidthText, "线条粗细"},
        {toolbar::kLeftColour, "左键颜色"},
        // The swatch over the right colour button.
        {QRect(142, 14, 4, 5), "右键颜色"},
    };
    for (const TipCase& tip : tips)
        ASSERT_NO_FATAL_FAILURE(expectTip(tip));
    EXPECT_EQ(x11().focusedClient(), other) << "a tip took the focus";
}

TEST_P(ToolTipTest, ShowWhileADrawingWindowIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    ASSERT_NO_FATAL_FAILURE(expectTip({toolbar::kErase, "擦除"}));
    ASSERT_NO_FATAL_FAILURE(closeWhiteboard());
    ASSERT_NO_FATAL_FAILURE(openOverlay());
    ASSERT_NO_FATAL_FAILURE(expectTip({toolbar::kSave, "保存"}));
    ASSERT_NO_FATAL_FAILURE(closeOverlay());
}

std::vector<SessionOptions> placementSessions()
{
    return {{1280, 800, WindowManager::Openbox},
            {1280, 800, WindowManager::Mutter},
            {1280, 800, WindowManager::NoManager}};
}

class DialogPlacementTest : public e2e::JourneyTest {
protected:
    // Waits until the window's frame lies centred across the screen, with `aboveShare` of the
    // height it leaves free above it; a pixel off either way counts for the rounding.
    void expectPlaced(WindowId w, double aboveShare, const char* what)
    {
        SCOPED_TRACE(what);
        const QSize screen = x11().screenSize();
        QRect outer;
        QPoint expected;
        const bool placed = waitUntil([&] {
            outer = x11().outerGeometry(w);
            expected = QPoint((screen.width() - outer.width()) / 2,
                              static_cast<int>((screen.height() - outer.height()) * aboveShare));
            return !outer.isEmpty() && std::abs(outer.x() - expected.x()) <= 1 &&
                   std::abs(outer.y() - expected.y()) <= 1;
        });
        EXPECT_TRUE(placed) << what << "'s frame lies at " << outer.x() << ", " << outer.y() << " ("
                            << outer.width() << " x " << outer.height() << "), not at "
                            << expected.x() << ", " << expected.y() << "\n"
                            << x11().describe(w);
    }
};

TEST_P(DialogPlacementTest, ColourDialogComesCentredAcrossAThirdOfTheWayDown)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // Twice: the second time the dialog is the same window, shown again.
    for (int i = 0; i < 2; ++i) {
        const WindowId dialog = openDialog(i == 0 ? toolbar::kLeftColour : toolbar::kRightColour);
        ASSERT_NE(dialog, kNoWindow) << "no colour dialog came up\n" << programOutput();
        expectPlaced(dialog, 1.0 / 3, "the colour dialog");
        x11().tapKey("Escape");
        expectWindowGone(dialog, "the colour dialog");
        ASSERT_NO_FATAL_FAILURE(settle());
    }
}

TEST_P(DialogPlacementTest, SaveDialogAndItsMessageComeCentred)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const WindowId dialog = openDialog(toolbar::kSave);
    ASSERT_NE(dialog, kNoWindow) << "no save dialog came up\n" << programOutput();
    expectPlaced(dialog, 0.5, "the save dialog");

    // A name that cannot be written brings up the program's message box.
    ASSERT_TRUE(x11().retypeField(dialog, "/proc/quillora-e2e.bmp"));
    const std::vector<WindowId> known = program().windows();
    x11().tapKey("Return");
    const WindowId box = waitForNewWindow(known);
    ASSERT_NE(box, kNoWindow) << "no message came up";
    EXPECT_EQ(x11().title(box), "Quillora");
    expectPlaced(box, 0.5, "the message box");
    x11().tapKey("Return");
    expectWindowGone(box, "the message box");
}

class NothingKeptTest : public DialogPlacementTest {};

// Qt's dialogs keep custom colours and the last folder in settings files; nothing of the run
// may stay in the program's home or its TMPDIR, whether the run ends through Exit or is
// killed, as the end of its X server ends it.
TEST_P(NothingKeptTest, DialogsLeaveNoFileInHomeOrTmpdir)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ended through Exit");
        ASSERT_NO_FATAL_FAILURE(startProgram());
        const WindowId colours = openDialog(toolbar::kLeftColour);
        ASSERT_NE(colours, kNoWindow) << "no colour dialog came up\n" << programOutput();
        typeHtmlColour("#1b5e9a");
        // Alt+A: "Add to Custom Colors".
        x11().tapChord({"Alt_L", "a"});
        acceptColourDialog(colours);

        ASSERT_NO_FATAL_FAILURE(openWhiteboard());
        e2e::TempDir saves("quillora-e2e-saves");
        const std::filesystem::path file = saves.path() / "kept.bmp";
        const WindowId dialog = openDialog(toolbar::kSave);
        ASSERT_NE(dialog, kNoWindow) << "no save dialog came up\n" << programOutput();
        ASSERT_TRUE(x11().retypeField(dialog, file.string()));
        x11().tapKey("Return");
        expectWindowGone(dialog, "the save dialog");
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(file); })) << "nothing saved";
        ASSERT_NO_FATAL_FAILURE(settle());

        if (killed)
            ::kill(program().pid(), SIGKILL);
        else
            clickControl(toolbar::kExit);
        ASSERT_TRUE(program().waitForExit().has_value()) << "the program is still running";
        EXPECT_EQ(e2e::listFiles(program().home()), "") << "left in the program's home";
        EXPECT_EQ(e2e::listFiles(program().tmpDir()), "") << "left in the program's TMPDIR";
    }
}

INSTANTIATE_TEST_SUITE_P(Openbox, NothingKeptTest,
                         ::testing::Values(SessionOptions{1280, 800, WindowManager::Openbox}),
                         e2e::sessionName);

INSTANTIATE_TEST_SUITE_P(Sessions, DialogPlacementTest,
                         ::testing::ValuesIn(e2e::everyWindowManager()), e2e::sessionName);

INSTANTIATE_TEST_SUITE_P(Sessions, ToolTipTest, ::testing::ValuesIn(placementSessions()),
                         e2e::sessionName);

} // namespace
