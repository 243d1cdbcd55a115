// Fingers through a real touch seat: the program in a GNOME Shell session and in a KWin
// session on Wayland, through Xwayland, touched through the compositor's own touch screen as a
// touch board's fingers reach it, beside the compositor's own pointer and an X11 program's
// mouse. The pixels are those the compositor composes, and those of a saved file.

#include "GnomeSeat.h"
#include "GnomeSession.h"
#include "KWinSeat.h"
#include "KWinSession.h"
#include "ProgramInSession.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::Desktop;
using e2e::kNoWindow;
using e2e::TouchSeat;
using e2e::waitUntil;
using e2e::WindowId;
using namespace std::chrono_literals;
namespace toolbar = e2e::toolbar;

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);

// Whether any pixel of `area` in the image is `colour`.
bool anyOf(const QImage& image, const QRect& area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

// Two fingers pressed at `one` and `two` and moved right side by side, in turn, 10 px a move
// for `length`; both are still down.
std::vector<std::string> twoFingersSideBySide(QPoint one, QPoint two, int length)
{
    std::vector<std::string> steps{TouchSeat::down(0, one), TouchSeat::down(1, two)};
    for (int x = 10; x <= length; x += 10) {
        steps.push_back(TouchSeat::move(0, one + QPoint(x, 0)));
        steps.push_back(TouchSeat::move(1, two + QPoint(x, 0)));
    }
    return steps;
}

// GNOME Shell's session, with mutter's remote desktop, or Plasma's KWin, with its fake input.
class TouchTest : public e2e::ProgramInSession, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override
    {
        ProgramInSession::SetUp();
        if (IsSkipped())
            return;
        if (GetParam() == Desktop::GnomeShell) {
            gnome = std::make_unique<e2e::GnomeSession>(e2e::GnomeOptions{});
            desktop = gnome.get();
            ASSERT_NO_FATAL_FAILURE(startProgram());
            seat = std::make_unique<e2e::GnomeSeat>(*gnome);
            // The shell's "Screen Lock disabled" banner lies over the top centre, where the
            // toolbar sits below the top bar, and takes touches there until the pointer moves.
            ASSERT_NO_FATAL_FAILURE(
                send({TouchSeat::pointer({100, 400}), TouchSeat::pointer({120, 420})}));
        } else {
            auto kwin = std::make_unique<e2e::KWinSession>(e2e::KWinOptions{});
            // The overlay takes its picture from KWin, as an installed program does.
            kwin->trust(kwin->copyIn(QUILLORA_BINARY));
            desktop = kwin.get();
            plasma = std::move(kwin);
            ASSERT_NO_FATAL_FAILURE(startProgram());
            seat = std::make_unique<e2e::KWinSeat>(*plasma);
            // KWin loses the touches that come before it shows the toolbar it has just mapped.
            const QPoint logo = onToolbar(toolbar::kLogo.center());
            ASSERT_TRUE(waitUntil([&] {
                const QImage screen = plasma->screenshot();
                return !screen.isNull() && screen.pixel(logo) != qRgb(0, 0, 0);
            })) << "KWin does not show the toolbar";
        }
    }

    void TearDown() override
    {
        if (!desktop)
            return;
        if (HasFailure() && seat)
            std::cerr << seat->logs() << "\n";
        endProgram(HasFailure() ? desktop->screenshot() : QImage(), "Touch");
        seat.reset();
        gnome.reset();
        plasma.reset();
    }

    e2e::UserSession& session() override { return *desktop; }

    QPoint onToolbar(QPoint p) { return x11().geometry(bar).topLeft() + p; }
    void send(const std::vector<std::string>& steps)
    {
        ASSERT_TRUE(seat->send(steps)) << "the compositor took the steps not\n" << seat->logs();
    }
    void tap(QPoint p) { send(TouchSeat::stroke(0, p, p, 0)); }
    void tapControl(const QRect& control)
    {
        ASSERT_TRUE(x11().ping(bar)) << "the program does not answer";
        tap(onToolbar(control.center()));
    }
    // A finger's stroke along a straight line, in moves of 10 pixels.
    void stroke(QPoint from, QPoint to)
    {
        const QPoint d = to - from;
        send(TouchSeat::stroke(0, from, to,
                               std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / 10)));
    }

    // Opens the whiteboard with a finger on its toggle; its page's top left corner on the
    // screen once the compositor has placed it.
    QPoint openWhiteboard()
    {
        tapControl(toolbar::kWhiteboard);
        whiteboard = waitForWindow({bar}, [](const QRect& g) { return g.width() > 400; });
        EXPECT_NE(whiteboard, kNoWindow) << "no whiteboard";
        QRect placed;
        waitUntil(
            [&] {
                const QRect now = x11().geometry(whiteboard);
                const bool still = now == placed && x11().isViewable(whiteboard);
                placed = now;
                return still;
            },
            30s, 200ms);
        EXPECT_TRUE(x11().ping(whiteboard)) << "the program does not answer";
        return placed.topLeft();
    }

    // The run of red rows through `p` on the composed screen once it is `thickness`, else the
    // last one seen.
    int redThrough(QPoint p, int thickness)
    {
        int run = 0;
        waitUntil(
            [&] {
                run = e2e::runThrough(desktop->screenshot(), p, kRed);
                return run == thickness;
            },
            20s, 100ms);
        return run;
    }

    std::unique_ptr<e2e::GnomeSession> gnome;
    std::unique_ptr<e2e::KWinSession> plasma;
    e2e::UserSession* desktop = nullptr;
    std::unique_ptr<TouchSeat> seat;
    WindowId whiteboard = kNoWindow;
};

} // namespace

// A finger works the toolbar's controls and draws on both windows in the left colour at the
// width box's width; a tap leaves no dot; two fingers at once draw two strokes with nothing
// between them; the saved file holds every stroke; Erase clears the overlay.
TEST_P(TouchTest, FingersDrawOnBothWindowsAndWorkTheToolbar)
{
    const QPoint page = openWhiteboard();
    ASSERT_NE(whiteboard, kNoWindow);
    const QPoint first = page + QPoint(40, 60);
    stroke(first, first + QPoint(200, 0));
    EXPECT_EQ(redThrough(first + QPoint(100, 0), 3), 3) << "the first stroke";
    // Under the finger: its three rows centred on the finger's.
    int top = 0;
    e2e::runThrough(desktop->screenshot(), first + QPoint(100, 0), kRed, &top);
    EXPECT_EQ(top, first.y() - 1) << "the stroke is not under the finger";

    const QPoint dot = page + QPoint(300, 60);
    tap(dot);
    // Two fingers at once, each moved in turn.
    const QPoint one = page + QPoint(40, 120);
    const QPoint two = page + QPoint(40, 180);
    std::vector<std::string> both = twoFingersSideBySide(one, two, 200);
    both.push_back(TouchSeat::up(0));
    both.push_back(TouchSeat::up(1));
    send(both);
    EXPECT_EQ(redThrough(one + QPoint(100, 0), 3), 3) << "the first finger's stroke";
    EXPECT_EQ(redThrough(two + QPoint(100, 0), 3), 3) << "the second finger's stroke";
    const QImage screen = desktop->screenshot();
    EXPECT_FALSE(anyOf(screen, QRect(one + QPoint(0, 3), two - QPoint(-200, 3)), kRed))
        << "something between the two fingers' strokes";
    EXPECT_FALSE(anyOf(screen, QRect(dot - QPoint(3, 3), QSize(7, 7)), kRed)) << "a tap's dot";

    // Three steps up the width box's arrow, by finger: the width box says 6.
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(tapControl(toolbar::kWidthUp));
    const QPoint wide = page + QPoint(40, 240);
    stroke(wide, wide + QPoint(200, 0));
    EXPECT_EQ(redThrough(wide + QPoint(100, 0), 6), 6) << "the stroke at width 6";

    // Saved by finger on Save, the name typed.
    // The dialog opens in the program's working folder, the home, with no name yet. A name
    // without capitals, typed: under KWin, Xwayland drops a modifier held as the dialog takes
    // the keyboard (the compositor's own modifiers come with the focus).
    const std::filesystem::path saved = desktop->home() / "fingers.bmp";
    const std::vector<WindowId> known = windows();
    ASSERT_NO_FATAL_FAILURE(tapControl(toolbar::kSave));
    const WindowId dialog = waitForWindow(known, [](const QRect&) { return true; });
    ASSERT_NE(dialog, kNoWindow) << "no save dialog";
    x11().focus(dialog);
    EXPECT_TRUE(waitUntil([&] { return x11().activeWindow() == dialog; })) << "no focus";
    x11().typeText(saved.filename().string());
    ASSERT_TRUE(x11().ping(dialog)) << "the program does not answer";
    x11().tapKey("Return");
    QImage file;
    EXPECT_TRUE(waitUntil([&] {
        file = QImage(QString::fromStdString(saved.string()), "BMP");
        return !file.isNull();
    })) << "nothing saved";
    if (!file.isNull()) {
        const auto pixel = [&](QPoint screenPoint) { return file.pixel(screenPoint - page); };
        for (const QPoint p : {first, one, two, wide})
            EXPECT_EQ(pixel(p + QPoint(100, 0)), kRed) << "a stroke missing in the file";
        EXPECT_EQ(pixel(dot), kWhite) << "a tap's dot in the file";
        EXPECT_EQ(pixel(one + QPoint(100, 30)), kWhite) << "something between the fingers";
    }
    ASSERT_TRUE(gone(dialog)) << "the save dialog stays";

    // The overlay, by finger; GNOME Shell asks once whether the program may take the screen's
    // picture, KWin asks nothing of a program it trusts.
    ASSERT_NO_FATAL_FAILURE(tapControl(toolbar::kOverlay));
    if (gnome) {
        ASSERT_TRUE(waitUntil([&] { return gnome->questionShowing(); }, 60s))
            << "GNOME did not ask";
        ASSERT_TRUE(gnome->answerQuestion(true));
    }
    const QRect all(QPoint(0, 0), x11().screenSize());
    const WindowId overlay = waitForWindow(
        {bar, whiteboard}, [&](const QRect& g) { return g == all; }, 90s);
    ASSERT_NE(overlay, kNoWindow) << "no overlay";
    // Touches go to the shell's dialog until it has gone, and the toolbar comes back once the
    // overlay has its picture.
    EXPECT_TRUE(waitUntil([&] {
        return !(gnome && gnome->questionShowing()) && x11().isViewable(bar);
    })) << "the question stays";
    ASSERT_TRUE(x11().ping(overlay)) << "the program does not answer";
    // The shell fades its question out and takes touches until it has gone: a still screen.
    QImage last;
    waitUntil(
        [&] {
            const QImage now = desktop->screenshot();
            const bool still = !now.isNull() && now == last;
            last = now;
            return still;
        },
        30s, 300ms);
    const QPoint onOverlay(300, 600);
    stroke(onOverlay, onOverlay + QPoint(300, 0));
    EXPECT_EQ(redThrough(onOverlay + QPoint(150, 0), 6), 6) << "the overlay's stroke";
    ASSERT_NO_FATAL_FAILURE(tapControl(toolbar::kErase));
    EXPECT_TRUE(waitUntil([&] {
        return e2e::runThrough(desktop->screenshot(), onOverlay + QPoint(150, 0), kRed) == 0;
    })) << "Erase left the overlay's stroke";
    if (gnome) {
        EXPECT_EQ(e2e::listFiles(gnome->picturesFolder()), "") << "the portal's picture was left";
    }
}

// A finger drags the toolbar by its logo exactly as far as it goes, in many moves or few, and
// lifting it moves nothing.
TEST_P(TouchTest, AFingerDragsTheToolbarByItsLogoByExactAmounts)
{
    const struct {
        QPoint by;
        int moves;
    } drags[] = {{{200, 150}, 40}, {{-200, -150}, 10}, {{200, 150}, 1}};
    for (const auto& drag : drags) {
        const QPoint start = x11().geometry(bar).topLeft();
        const QPoint from = onToolbar(toolbar::kLogo.center());
        send(TouchSeat::stroke(0, from, from + drag.by, drag.moves));
        EXPECT_TRUE(waitUntil([&] { return x11().geometry(bar).topLeft() == start + drag.by; }))
            << "dragged by (" << drag.by.x() << ", " << drag.by.y() << ") in " << drag.moves
            << " moves, the toolbar moved by (" << (x11().geometry(bar).topLeft() - start).x()
            << ", " << (x11().geometry(bar).topLeft() - start).y() << ")";
        ASSERT_TRUE(x11().ping(bar)) << "the program does not answer";
    }
}

// The mouse and a finger at once draw side by side, each its own stroke, never joined: with
// the compositor's own pointer and with an X11 program's mouse (X has one pointer, which follows
// the finger).
TEST_P(TouchTest, TheMouseAndAFingerAtOnceDrawTwoStrokes)
{
    const QPoint page = openWhiteboard();
    ASSERT_NE(whiteboard, kNoWindow);
    const struct {
        const char* name;
        std::function<void(QPoint)> move;
        std::function<void(bool)> button;
    } mice[] = {
        {"the compositor's pointer", [&](QPoint p) { send({TouchSeat::pointer(p)}); },
         [&](bool down) { send({TouchSeat::leftButton(down)}); }},
        {"an X11 program's mouse", [&](QPoint p) { x11().movePointer(p); },
         [&](bool down) { down ? x11().pressButton(1) : x11().releaseButton(1); }},
    };
    int row = 0;
    for (const auto& mouse : mice) {
        // A few tries each: the release comes at the finger's point only now and then.
        for (int attempt = 0; attempt < 3; ++attempt, ++row) {
            const QPoint mouseFrom = page + QPoint(40 + 250 * (row % 2), 30 + 110 * (row / 2));
            const QPoint fingerFrom = mouseFrom + QPoint(0, 60);
            mouse.move(mouseFrom);
            mouse.button(true);
            send({TouchSeat::down(0, fingerFrom)});
            for (int x = 10; x <= 150; x += 10) {
                mouse.move(mouseFrom + QPoint(x, 0));
                send({TouchSeat::move(0, fingerFrom + QPoint(x, 0))});
            }
            mouse.button(false);
            send({TouchSeat::up(0)});
            EXPECT_EQ(redThrough(mouseFrom + QPoint(75, 0), 3), 3)
                << mouse.name << ": the mouse's stroke";
            EXPECT_EQ(redThrough(fingerFrom + QPoint(75, 0), 3), 3)
                << mouse.name << ": the finger's stroke";
            EXPECT_FALSE(anyOf(desktop->screenshot(),
                               QRect(mouseFrom + QPoint(0, 3), fingerFrom + QPoint(160, -3)), kRed))
                << mouse.name << ": the strokes are joined";
        }
    }
}

// Touches the compositor cancels end their strokes where they were, and a finger after them
// draws as before. GNOME Shell takes three fingers for its gestures and cancels the touches as
// the third lands; KWin lets three fingers through to the program, and its seat cancels them.
TEST_P(TouchTest, TouchesTheCompositorCancelsEndTheirStrokes)
{
    const QPoint page = openWhiteboard();
    ASSERT_NE(whiteboard, kNoWindow);
    const QPoint one = page + QPoint(40, 60);
    const QPoint two = page + QPoint(40, 120);
    std::vector<std::string> steps = twoFingersSideBySide(one, two, 100);
    const QPoint three = page + QPoint(40, 180);
    const bool thirdFinger = GetParam() == Desktop::GnomeShell;
    steps.push_back(thirdFinger ? TouchSeat::down(2, three) : e2e::KWinSeat::cancel());
    const int fingers = thirdFinger ? 3 : 2;
    for (int x = 110; x <= 200; x += 10)
        for (int slot = 0; slot < fingers; ++slot)
            steps.push_back(TouchSeat::move(slot, (slot == 0   ? one
                                                   : slot == 1 ? two
                                                               : three) +
                                                      QPoint(slot == 2 ? x - 100 : x, 0)));
    for (int slot = 0; slot < fingers; ++slot)
        steps.push_back(TouchSeat::up(slot));
    send(steps);
    EXPECT_EQ(redThrough(one + QPoint(50, 0), 3), 3) << "the first finger's stroke";
    EXPECT_EQ(redThrough(two + QPoint(50, 0), 3), 3) << "the second finger's stroke";
    ASSERT_TRUE(x11().ping(whiteboard)) << "the program does not answer";

    const QPoint after = page + QPoint(40, 240);
    stroke(after, after + QPoint(200, 0));
    EXPECT_EQ(redThrough(after + QPoint(100, 0), 3), 3) << "the stroke after the cancelled ones";
    const QImage screen = desktop->screenshot();
    EXPECT_FALSE(anyOf(screen, QRect(three - QPoint(0, 3), QSize(120, 7)), kRed))
        << "the third finger drew";
    EXPECT_FALSE(anyOf(screen, QRect(one + QPoint(0, 3), two - QPoint(-200, 3)), kRed))
        << "something between the cancelled strokes";
    for (const QPoint finger : {one, two})
        EXPECT_FALSE(anyOf(screen, QRect(finger + QPoint(110, -3), QSize(100, 7)), kRed))
            << "a stroke went on after its touch was cancelled";
}

namespace e2e {

void PrintTo(Desktop desktop, std::ostream* out)
{
    *out << (desktop == Desktop::GnomeShell ? "GNOME Shell" : "KWin");
}

} // namespace e2e

INSTANTIATE_TEST_SUITE_P(Seats, TouchTest, ::testing::Values(Desktop::GnomeShell, Desktop::Plasma),
                         [](const auto& info) {
                             return info.param == Desktop::GnomeShell ? "Gnome" : "KWin";
                         });
