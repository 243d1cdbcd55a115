// The program in a GNOME Shell session on Wayland, the default desktop of Debian and Ubuntu:
// through Xwayland, over a presentation in a native window, with the desktop asking the user
// once whether the program may take pictures of the screen.

#include "GnomeSession.h"
#include "ProgramInSession.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
using namespace std::chrono_literals;
namespace toolbar = e2e::toolbar;
namespace fs = std::filesystem;

constexpr unsigned long kPresentation = 0x2a7f3c;
constexpr QRgb kPresentationColour = 0xff2a7f3cu;
constexpr QRgb kRed = qRgb(255, 0, 0);
// The program gives the desktop 30 s to answer, and a loaded machine adds to that.
constexpr auto kAnswerLimit = 90s;

class GnomeSessionTest : public e2e::ProgramInSession {
protected:
    void SetUp() override
    {
        ProgramInSession::SetUp();
        if (IsSkipped())
            return;
        gnome = std::make_unique<e2e::GnomeSession>(e2e::GnomeOptions{});
        gnome->showNativeWindow(kPresentation);
        // GNOME's top bar is hidden under the presentation.
        ASSERT_NO_FATAL_FAILURE(startProgram());
        awayFromToolbar();
        overlayButtonUp = overlayButtonLook();
        ASSERT_FALSE(overlayButtonUp.isNull()) << "the shell took no picture";
    }

    void TearDown() override
    {
        if (!gnome)
            return;
        endProgram(HasFailure() ? gnome->screenshot() : QImage(), "Gnome");
        EXPECT_EQ(e2e::listFiles(gnome->picturesFolder()), "")
            << "the portal's picture was left behind";
        EXPECT_FALSE(fs::exists(gnome->home() / "Screenshot.png"))
            << "the portal's picture was left behind";
        // The shell, killed with the session, would leave its Xwayland's lock files behind.
        const fs::path lock = "/tmp/.X" + x11().displayName().substr(1) + "-lock";
        const std::string shell = e2e::readFile(lock);
        gnome.reset();
        EXPECT_NE(shell, "") << "no lock file for " << lock.string();
        if (!shell.empty()) {
            EXPECT_EQ(locksHeldBy(shell), "") << "the session left them";
        }
    }

    e2e::UserSession& session() override { return *gnome; }
    // The X displays' lock files in /tmp that name the process `holder` names.
    static std::string locksHeldBy(const std::string& holder)
    {
        std::string held;
        for (const auto& entry : fs::directory_iterator("/tmp"))
            if (entry.path().filename().string().starts_with(".X") &&
                e2e::readFile(entry.path()) == holder)
                held += entry.path().string() + "\n";
        return held;
    }
    // The messages the program has shown that contain `text`: it writes each on its standard
    // error as well.
    int messages(const std::string& text)
    {
        std::istringstream lines(gnome->errorOutput("quillora"));
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.starts_with("quillora: ") && line.find(text) != std::string::npos;
        return count;
    }

    QRect screen() { return {QPoint(0, 0), x11().screenSize()}; }
    QRect overlayButton() { return toolbar::kOverlay.translated(x11().geometry(bar).topLeft()); }
    // The buttons look different under the pointer.
    void awayFromToolbar() { x11().movePointer(QPoint(100, 700)); }
    // Xwayland has no picture of its root window to read: the shell's is the one there is.
    QImage overlayButtonLook() { return gnome->screenshot().copy(overlayButton()); }

    // Presses the overlay toggle to open the overlay. After a failed try the program may leave
    // the toggle down, and a press then only puts it up.
    void pressOverlay()
    {
        ASSERT_TRUE(waitUntil([&] { return x11().isViewable(bar); }))
            << "the toolbar did not come back";
        awayFromToolbar();
        ASSERT_TRUE(x11().ping(bar)) << "the program does not answer";
        if (overlayButtonLook() != overlayButtonUp) {
            x11().click(overlayButton().center());
            awayFromToolbar();
            ASSERT_TRUE(waitUntil([&] { return overlayButtonLook() == overlayButtonUp; }))
                << "the overlay toggle stays down";
        }
        x11().click(overlayButton().center());
    }
    // Waits for a message of the program, its `count`th that contains `text`, while `watch`
    // looks on; returns its window.
    template <typename Watch>
    WindowId waitForMessage(const std::string& text, int count, Watch watch)
    {
        WindowId box = kNoWindow;
        waitUntil(
            [&] {
                watch();
                box = newWindow({bar}, [&](const QRect& g) { return g != screen(); });
                return box != kNoWindow;
            },
            kAnswerLimit);
        if (box == kNoWindow) {
            ADD_FAILURE() << "no message came up";
            return box;
        }
        // Written as the box shows.
        EXPECT_TRUE(waitUntil([&] { return messages(text) >= count; }))
            << "the message does not say \"" << text << "\"";
        return box;
    }
    WindowId waitForMessage(const std::string& text, int count = 1)
    {
        return waitForMessage(text, count, [] {});
    }
    void closeMessage(WindowId box)
    {
        x11().focus(box);
        ASSERT_TRUE(x11().ping(box)) << "the program does not answer";
        x11().tapKey("Return");
        EXPECT_TRUE(gone(box)) << "the message is still there";
    }
    bool questionAppears()
    {
        return waitUntil([&] { return gnome->questionShowing(); }, 60s);
    }
    // Waits until the composed screen shows a red stroke 3 pixels thick through `p`.
    void expectStroke(QPoint p)
    {
        EXPECT_TRUE(waitUntil([&] { return e2e::runThrough(gnome->screenshot(), p, kRed) == 3; }))
            << "no red stroke through (" << p.x() << ", " << p.y() << ") on the screen";
    }

    std::unique_ptr<e2e::GnomeSession> gnome;
    QImage overlayButtonUp;
};

} // namespace

// Allowed once, the overlay opens over the presentation and shows it, the pen draws on it,
// and from then on it opens without a question; the portal's picture file is gone each time.
TEST_F(GnomeSessionTest, AllowedTheOverlayShowsThePresentation)
{
    ASSERT_NO_FATAL_FAILURE(pressOverlay());
    ASSERT_TRUE(questionAppears()) << "GNOME did not ask";
    ASSERT_TRUE(gnome->answerQuestion(true));
    WindowId overlay = waitForWindow(
        {bar}, [&](const QRect& g) { return g == screen(); }, kAnswerLimit);
    ASSERT_NE(overlay, kNoWindow) << "no overlay over the whole screen";
    ASSERT_TRUE(x11().ping(overlay)) << "the program does not answer";
    EXPECT_EQ(gnome->storedAnswer(), "yes");

    const QPoint from(300, 600);
    x11().drag(from, from + QPoint(300, 0));
    expectStroke(from + QPoint(150, 0));
    EXPECT_TRUE(e2e::hasSolidSquare(gnome->screenshot(), kPresentationColour, 200))
        << "the overlay does not show the presentation";

    x11().click(overlayButton().center());
    EXPECT_TRUE(gone(overlay)) << "the overlay is still there";
    ASSERT_NO_FATAL_FAILURE(pressOverlay());
    overlay = waitForWindow(
        {bar}, [&](const QRect& g) { return g == screen(); }, kAnswerLimit);
    ASSERT_NE(overlay, kNoWindow) << "no overlay the second time";
    EXPECT_FALSE(gnome->questionShowing()) << "GNOME asked again";
    ASSERT_TRUE(x11().ping(overlay)) << "the program does not answer";
}

// Denied, the program says the desktop did not allow it, and the next try says so again at
// once: GNOME keeps the "no" and does not ask again. Once the user takes the "no" back in the
// desktop's privacy settings, the next try asks, and the overlay opens.
TEST_F(GnomeSessionTest, DeniedTheProgramSaysSoUntilTheUserChangesIt)
{
    ASSERT_NO_FATAL_FAILURE(pressOverlay());
    ASSERT_TRUE(questionAppears()) << "GNOME did not ask";
    ASSERT_TRUE(gnome->answerQuestion(false));
    WindowId box = waitForMessage("did not allow it");
    ASSERT_NE(box, kNoWindow);
    ASSERT_NO_FATAL_FAILURE(closeMessage(box));
    EXPECT_EQ(gnome->storedAnswer(), "no");

    ASSERT_NO_FATAL_FAILURE(pressOverlay());
    bool asked = false;
    box = waitForMessage("did not allow it", 2, [&] { asked = asked || gnome->questionShowing(); });
    ASSERT_NE(box, kNoWindow);
    EXPECT_FALSE(asked) << "GNOME asked again";
    ASSERT_NO_FATAL_FAILURE(closeMessage(box));

    gnome->forgetAnswer();
    ASSERT_NO_FATAL_FAILURE(pressOverlay());
    ASSERT_TRUE(questionAppears()) << "GNOME did not ask";
    ASSERT_TRUE(gnome->answerQuestion(true));
    const WindowId overlay = waitForWindow(
        {bar}, [&](const QRect& g) { return g == screen(); }, kAnswerLimit);
    ASSERT_NE(overlay, kNoWindow) << "no overlay over the whole screen";
    EXPECT_TRUE(x11().ping(overlay)) << "the program does not answer";
}

// The question left open: the program goes on answering all the while; xdg-desktop-portal
// gives up on it after about 25 s and never answers the program, so the program's own time
// limit ends the wait. Once the user answers the stale question, the program's message shows
// in front, and the next try asks again, since a late answer is not kept.
TEST_F(GnomeSessionTest, UnansweredTheProgramKeepsAnsweringAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(pressOverlay());
    ASSERT_TRUE(questionAppears()) << "GNOME did not ask";
    int pings = 0;
    int unanswered = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            ++pings;
            unanswered += !x11().ping(bar);
            return gnome->portalGaveUpAsking();
        },
        120s, 1s))
        << "the portal waited on";
    EXPECT_GE(pings, 5);
    EXPECT_EQ(unanswered, 0) << "of " << pings << " pings while the question showed";
    ASSERT_TRUE(gnome->questionShowing()) << "the question went away by itself";

    ASSERT_TRUE(gnome->answerQuestion(true));
    EXPECT_TRUE(waitUntil([&] { return !gnome->questionShowing(); }))
        << "the question is still there";
    const WindowId box = waitForMessage("did not answer");
    ASSERT_NE(box, kNoWindow);
    // In front: active, not under the presentation, and nothing of the shell's dims the
    // screen.
    EXPECT_TRUE(waitUntil([&] { return x11().activeWindow() == box; }))
        << "the message is not the active window";
    const QRect inside = x11().geometry(box);
    EXPECT_TRUE(waitUntil([&] {
        const QImage shown = gnome->screenshot();
        return shown.pixel(10, shown.height() - 10) == kPresentationColour &&
               !e2e::hasSolidSquare(shown.copy(inside), kPresentationColour, 1);
    })) << "the message does not show in front";
    ASSERT_NO_FATAL_FAILURE(closeMessage(box));
    EXPECT_EQ(gnome->storedAnswer(), "") << "a late answer was kept";

    ASSERT_NO_FATAL_FAILURE(pressOverlay());
    EXPECT_TRUE(questionAppears()) << "GNOME did not ask again";
}
