#include "E2eTest.h"

#include <string>
#include <vector>

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);

struct Colour {
    const char* html;
    QRgb rgb;
};
// None of them is among the dialog's basic colours, so a square of one in the dialog can
// only be a custom colour (or the preview of the current one).
constexpr Colour kLeftPick{"#1b5e9a", qRgb(0x1b, 0x5e, 0x9a)};
constexpr Colour kCancelledPick{"#9a3b17", qRgb(0x9a, 0x3b, 0x17)};
constexpr Colour kRightPick{"#2e8b57", qRgb(0x2e, 0x8b, 0x57)};

// Smaller than a custom colour's cell, larger than anything a gradient could make by chance.
constexpr int kSwatchSide = 8;

class PenJourneyTest : public e2e::JourneyTest {
protected:
    void typeColour(const Colour& colour) { typeHtmlColour(colour.html); }
    // The shortcut's click lands a moment later, after the button's press animation: wait
    // for the swatch before anything else.
    void addToCustomColours() { x11().tapChord({"Alt_L", "a"}); }
    void accept(WindowId dialog) { acceptColourDialog(dialog); }
    void cancel(WindowId dialog)
    {
        x11().tapKey("Escape");
        expectWindowGone(dialog, "the colour dialog, after Escape");
    }
    // The custom colours sit in the dialog's left column, the current colour's preview in
    // its right one: only the left part tells what is offered.
    QImage customColourSide(WindowId dialog)
    {
        const QImage whole = grabWindow(dialog);
        return whole.copy(0, 0, whole.width() * 45 / 100, whole.height());
    }
    void expectOffered(WindowId dialog, const Colour& colour, bool offered)
    {
        if (offered) {
            EXPECT_TRUE(waitUntil([&] {
                return e2e::hasSolidSquare(customColourSide(dialog), colour.rgb, kSwatchSide);
            })) << colour.html
                << " is not among the custom colours";
        } else {
            EXPECT_FALSE(e2e::hasSolidSquare(customColourSide(dialog), colour.rgb, kSwatchSide))
                << colour.html << " is among the custom colours";
        }
    }
    // Waits until the dialog shows the current colour, so that what it does not show yet
    // is not merely unpainted.
    void waitForPainted(WindowId dialog, QRgb current)
    {
        ASSERT_TRUE(waitUntil([&] {
            return e2e::hasSolidSquare(grabWindow(dialog), current, 3 * kSwatchSide);
        })) << "the colour dialog never showed the current colour";
    }

    // A horizontal stroke on the page, `row` below its top; returns a point on its path.
    QPoint strokeAt(int row, unsigned button)
    {
        const QPoint from = x11().geometry(whiteboard).topLeft() + QPoint(60, row);
        stroke(from, from + QPoint(120, 0), button);
        return from + QPoint(50, 0);
    }

    struct WidthCase {
        const char* name;
        // Typed over the whole text of the width box.
        const char* typed;
        // Clicked after typing, in this order.
        std::vector<const QRect*> arrows;
        int thickness;
    };

    // Each case on a page just erased, with the left colour.
    void expectWidths(const std::vector<WidthCase>& cases, QRgb colour)
    {
        for (const WidthCase& c : cases) {
            SCOPED_TRACE(c.name);
            clickControl(toolbar::kWidthText);
            // The click hands the width box the keyboard once the program has handled it;
            // keys typed before that go to the window that had it.
            ASSERT_TRUE(waitUntil([&] { return x11().focusedClient() == toolbar; }))
                << "the width box did not get the keyboard";
            ASSERT_TRUE(x11().retypeField(toolbar, c.typed)) << "the program does not answer";
            for (const QRect* arrow : c.arrows)
                clickControl(*arrow);
            clickControl(toolbar::kErase);
            const QRect at(x11().geometry(whiteboard).topLeft() + QPoint(110, kWidthRow),
                           QSize(1, 1));
            ASSERT_TRUE(waitUntil([&] { return x11().grabScreen(at).pixel(0, 0) == kWhite; }))
                << "Erase left the page as it was";
            expectStroke(strokeAt(kWidthRow, 1), colour, c.thickness, 5);
        }
    }

    // Room above and below for the widest stroke.
    static constexpr int kWidthRow = 180;
};

TEST_P(PenJourneyTest, ColoursFromTheDialogAndTypedOrSteppedWidthsShapeTheStrokes)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());

    {
        SCOPED_TRACE("left colour, added to the custom colours and accepted");
        const WindowId dialog = openDialog(toolbar::kLeftColour);
        ASSERT_NE(dialog, kNoWindow) << "no colour dialog appeared";
        typeColour(kLeftPick);
        addToCustomColours();
        expectOffered(dialog, kLeftPick, true);
        accept(dialog);
        const QPoint on = strokeAt(40, 1);
        expectStroke(on, kLeftPick.rgb, 3, 5);
    }
    {
        SCOPED_TRACE("right colour dialog, a colour added and cancelled");
        const WindowId dialog = openDialog(toolbar::kRightColour);
        ASSERT_NE(dialog, kNoWindow) << "no colour dialog appeared";
        ASSERT_NO_FATAL_FAILURE(waitForPainted(dialog, kGreen));
        expectOffered(dialog, kLeftPick, true);
        typeColour(kCancelledPick);
        addToCustomColours();
        expectOffered(dialog, kCancelledPick, true);
        cancel(dialog);
        const QPoint on = strokeAt(80, 3);
        expectStroke(on, kGreen, 3, 5);
    }
    {
        SCOPED_TRACE("right colour again, accepted");
        const WindowId dialog = openDialog(toolbar::kRightColour);
        ASSERT_NE(dialog, kNoWindow) << "no colour dialog appeared";
        ASSERT_NO_FATAL_FAILURE(waitForPainted(dialog, kGreen));
        expectOffered(dialog, kLeftPick, true);
        expectOffered(dialog, kCancelledPick, false);
        typeColour(kRightPick);
        accept(dialog);
        const QPoint on = strokeAt(120, 3);
        expectStroke(on, kRightPick.rgb, 3, 5);
        // The left colour is the one picked before, not the right one's.
        const QPoint left = strokeAt(160, 1);
        expectStroke(left, kLeftPick.rgb, 3, 5);
    }

    // An arrow's result is followed by another step: a width out of range would also be put
    // back into it when the toolbar loses the focus, and hide a wrong step.
    const QRect* up = &toolbar::kWidthUp;
    const QRect* down = &toolbar::kWidthDown;
    expectWidths(
        {
            {"typed 9", "9", {}, 9},
            {"letters are refused, the 9 stays", "abc", {}, 9},
            {"typed 0 draws one pixel", "0", {}, 1},
            {"typed 1", "1", {}, 1},
            {"9, then up", "9", {up}, 10},
            {"15, then up stays 15: down gives 14", "15", {up, down}, 14},
            {"1, then down stays 1: up gives 2", "1", {down, up}, 2},
            {"typed 40, then down gives 15: down again 14", "40", {down, down}, 14},
        },
        kLeftPick.rgb);
}

// A typed width outside 1..15 stays as typed when the stroke's press takes the focus to the
// whiteboard: 99 draws 99 pixels wide and -5 keeps the width before it.
TEST_P(PenJourneyTest, WidthsTypedPastTheArrowsRangeAreDrawnAsTyped)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    expectWidths(
        {
            {"typed 99", "99", {}, 99},
            {"typed -5 keeps the last width", "-5", {}, 99},
            {"typed 9", "9", {}, 9},
            {"typed -5 keeps 9", "-5", {}, 9},
        },
        kRed);
}

INSTANTIATE_TEST_SUITE_P(Screens, PenJourneyTest, ::testing::ValuesIn(e2e::allSessions()),
                         e2e::sessionName);

} // namespace
