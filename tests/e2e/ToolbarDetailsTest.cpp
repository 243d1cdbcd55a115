// The toolbar as a person meets it: the tips of its picture buttons, and where its dialogs
// and message boxes come up.

#include "E2eTest.h"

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
        EXPECT_TRUE(x11().geometry(shown).top() > onToolbar(tip.control.center()).y())
            << "the tip lies over the control: " << x11().describe(shown);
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

INSTANTIATE_TEST_SUITE_P(Sessions, ToolTipTest, ::testing::ValuesIn(placementSessions()),
                         e2e::sessionName);

} // namespace
