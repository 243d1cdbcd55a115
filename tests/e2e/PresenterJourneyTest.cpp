// The presenter's loop: another program's slides fill the screen and have the keyboard; the
// presenter clicks the pencil, draws, clicks it again and presses the clicker's keys, which
// must reach the slides. Under every window manager and whole desktop, with the slides started
// before or after the program and asking for the whole screen before or after they show.

#include "E2eTest.h"
#include "Slideshow.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using e2e::FullscreenWhen;
using e2e::kNoWindow;
using e2e::SessionOptions;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

// The slides' own colour, which no pixel of the toolbar has.
constexpr QRgb kSlidesColour = qRgb(0x2a, 0x6f, 0x3c);

struct PresenterCase {
    SessionOptions session;
    bool slidesFirst;
    FullscreenWhen fullscreen;
};

void PrintTo(const PresenterCase& c, std::ostream* out)
{
    *out << c.session.name() << (c.slidesFirst ? ", slides first" : ", slides later");
}

std::vector<PresenterCase> presenterCases(const std::vector<SessionOptions>& sessions)
{
    std::vector<PresenterCase> cases;
    for (const SessionOptions& session : sessions) {
        cases.push_back({session, false, FullscreenWhen::BeforeMap});
        cases.push_back({session, true, FullscreenWhen::AfterMap});
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<PresenterCase>& info)
{
    return info.param.session.name() + (info.param.slidesFirst ? "_SlidesFirst" : "_SlidesLater");
}

class PresenterJourneyTest : public e2e::E2eTest,
                             public ::testing::WithParamInterface<PresenterCase> {
protected:
    void SetUp() override
    {
        if (e2e::needsRoot(GetParam().session))
            GTEST_SKIP() << "the session's namespaces need root";
        useSession(GetParam().session);
    }
    void TearDown() override
    {
        m_slides.reset();
        E2eTest::TearDown();
    }

    void startSlides(e2e::WhenCovered covered = e2e::WhenCovered::StayBelow)
    {
        m_slides = std::make_unique<e2e::SlideshowProcess>(x11(), GetParam().fullscreen, covered);
        slides = m_slides->waitForWindow();
        ASSERT_NE(slides, kNoWindow) << "the slides never filled the screen\n"
                                     << m_slides->standardError();
        ASSERT_TRUE(waitUntil([&] { return x11().focusedClient() == slides; }))
            << "the slides never got the keyboard";
    }
    void startProgram()
    {
        toolbar = launch().waitForToolbar();
        ASSERT_NE(toolbar, kNoWindow) << "no toolbar appeared\n" << programOutput();
        ASSERT_NO_FATAL_FAILURE(settle());
        if (e2e::dropsClicksOnNewWindows(GetParam().session))
            e2e::waitForStillScreen(x11(), 4);
    }
    void settle()
    {
        ASSERT_TRUE(x11().ping(toolbar)) << "the program does not answer";
        ASSERT_TRUE(x11().syncWithWindowManager()) << "the window manager does not answer";
    }
    QRect toolbarRect() { return x11().outerGeometry(toolbar); }
    void clickControl(const QRect& control)
    {
        x11().click(toolbarRect().topLeft() + control.center());
    }

    // Above `below` in the stacking order and shown on the screen: not one pixel of the
    // toolbar's place shows the slides.
    void expectToolbarOver(WindowId below, const char* when)
    {
        SCOPED_TRACE(when);
        const bool onTop = waitUntil([&] {
            if (!x11().isStackedAbove(toolbar, below))
                return false;
            const QImage shown = x11().grabScreen(toolbarRect());
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if ((shown.pixel(x, y) & 0xffffffu) == (kSlidesColour & 0xffffffu))
                        return false;
            return true;
        });
        EXPECT_TRUE(onTop) << "the toolbar is covered: " << x11().describe(below);
    }

    // With nothing happening, nothing covers the toolbar or moves it, not even for a moment:
    // a few round trips through the program and the window manager restack nothing.
    void expectStill(const char* when)
    {
        SCOPED_TRACE(when);
        ASSERT_NO_FATAL_FAILURE(settle());
        x11().countRestacks(toolbar);
        for (int i = 0; i < 3; ++i)
            ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(x11().restacks(toolbar), 0) << "the toolbar flickers";
    }

    // A key of the clicker reaches the slides, its `count`th in all.
    void expectKeyReachesSlides(const char* keysym, int count, const char* when)
    {
        SCOPED_TRACE(when);
        EXPECT_TRUE(waitUntil([&] { return x11().focusedClient() == slides; }))
            << "the keyboard is with " << x11().describe(x11().focusedClient());
        x11().tapKey(keysym);
        EXPECT_TRUE(m_slides->waitForKey(keysym, count)) << keysym << " never reached the slides";
    }

    std::string states(WindowId w)
    {
        std::string text;
        for (const std::string& state : x11().atomNames(w, "_NET_WM_STATE"))
            text += (text.empty() ? "" : " ") + state;
        return text;
    }

    int keysOnSlides(const std::string& keysym)
    {
        const std::vector<std::string> keys = m_slides->keys();
        return static_cast<int>(std::count(keys.begin(), keys.end(), keysym));
    }

    // Opens a drawing window with its toggle and waits until it is the program's newest window.
    WindowId openWith(const QRect& toggle)
    {
        const std::vector<WindowId> known = program().windows();
        clickControl(toggle);
        const WindowId w = program().waitForNewWindow(known, "Quillora");
        if (w != kNoWindow)
            x11().ping(w);
        return w;
    }
    void closeWith(const QRect& toggle, WindowId w)
    {
        clickControl(toggle);
        EXPECT_TRUE(program().waitForWindowGone(w)) << "the window stays";
        ASSERT_NO_FATAL_FAILURE(settle());
    }

    WindowId toolbar = kNoWindow;
    WindowId slides = kNoWindow;
    std::unique_ptr<e2e::SlideshowProcess> m_slides;
};

TEST_P(PresenterJourneyTest, TheToolbarStaysOverTheSlidesAndTheKeysGoBackToThem)
{
    if (GetParam().slidesFirst) {
        ASSERT_NO_FATAL_FAILURE(startSlides());
        ASSERT_NO_FATAL_FAILURE(startProgram());
    } else {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NO_FATAL_FAILURE(startSlides());
    }
    expectToolbarOver(slides, "with the slides shown");
    expectStill("with the slides shown");
    expectKeyReachesSlides("Right", 1, "before anything was clicked");

    // The presenter clicks back into the slides, and they are activated again.
    x11().click({x11().screenSize().width() / 2, x11().screenSize().height() - 100});
    ASSERT_NO_FATAL_FAILURE(settle());
    expectToolbarOver(slides, "after a click into the slides");
    x11().focus(slides);
    ASSERT_NO_FATAL_FAILURE(settle());
    expectToolbarOver(slides, "after the slides were activated");

    // The pencil: the overlay over the slides, the toolbar over the overlay, a stroke.
    const WindowId overlay = openWith(toolbar::kOverlay);
    ASSERT_NE(overlay, kNoWindow) << "no overlay appeared\n" << programOutput();
    ASSERT_TRUE(waitUntil([&] { return x11().isStackedAbove(overlay, slides); }))
        << "the slides show through the overlay; the overlay is " << states(overlay)
        << ", the slides are " << states(slides);
    expectToolbarOver(overlay, "over the overlay");
    x11().drag({200, 300}, {400, 300});
    ASSERT_NO_FATAL_FAILURE(closeWith(toolbar::kOverlay, overlay));
    expectToolbarOver(slides, "after the overlay closed");
    expectKeyReachesSlides("Right", 2, "after the overlay closed");
    expectKeyReachesSlides("Down", 1, "after the overlay closed");

    const WindowId whiteboard = openWith(toolbar::kWhiteboard);
    ASSERT_NE(whiteboard, kNoWindow) << "no whiteboard appeared\n" << programOutput();
    EXPECT_TRUE(waitUntil([&] { return x11().isStackedAbove(whiteboard, slides); }))
        << "the whiteboard is under the slides; it is " << states(whiteboard);
    ASSERT_NO_FATAL_FAILURE(closeWith(toolbar::kWhiteboard, whiteboard));
    expectToolbarOver(slides, "after the whiteboard closed");
    expectKeyReachesSlides("Right", 3, "after the whiteboard closed");

    // The colour dialog comes over the slides with the keyboard; once it goes, the keys go
    // back to the slides.
    {
        const std::vector<WindowId> known = program().windows();
        clickControl(toolbar::kLeftColour);
        const WindowId dialog = program().waitForAnyNewWindow(known);
        ASSERT_NE(dialog, kNoWindow) << "no colour dialog appeared";
        EXPECT_TRUE(waitUntil([&] { return x11().isStackedAbove(dialog, slides); }))
            << "the dialog is under the slides; it is " << states(dialog);
        EXPECT_TRUE(waitUntil([&] { return x11().focusedClient() == dialog; }))
            << "the dialog did not get the keyboard";
        x11().tapKey("Escape");
        EXPECT_TRUE(program().waitForWindowGone(dialog)) << "the dialog stays";
        ASSERT_NO_FATAL_FAILURE(settle());
        expectKeyReachesSlides("Right", 4, "after the colour dialog");
    }

    // A button and the logo leave the keyboard where it was.
    clickControl(toolbar::kErase);
    clickControl(toolbar::kLogo);
    ASSERT_NO_FATAL_FAILURE(settle());
    expectKeyReachesSlides("Right", 5, "after clicks on a button and the logo");

    // The width box takes the keyboard; a click on another control gives it back.
    clickControl(toolbar::kWidthText);
    EXPECT_TRUE(waitUntil([&] { return x11().focusedClient() == toolbar; }))
        << "the width box did not get the keyboard: " << x11().describe(x11().focusedClient());
    x11().tapKey("Down");
    ASSERT_NO_FATAL_FAILURE(settle());
    clickControl(toolbar::kErase);
    ASSERT_NO_FATAL_FAILURE(settle());
    // Keys reach the slides in the order typed: a Down that went there shows before this.
    expectKeyReachesSlides("Right", 6, "after a click on a button left the width box");
    EXPECT_EQ(keysOnSlides("Down"), 1) << "the key typed into the width box reached the slides";
    expectToolbarOver(slides, "at the end");
    expectStill("at the end");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, PresenterJourneyTest,
                         ::testing::ValuesIn(presenterCases(e2e::everyWindowManager())), caseName);
// Not run by default, as the manager journeys under Enlightenment (WindowManagersTest.cpp).
INSTANTIATE_TEST_SUITE_P(DISABLED_Enlightenment, PresenterJourneyTest,
                         ::testing::ValuesIn(presenterCases({e2e::SessionOptions{
                             1280, 800, e2e::WindowManager::Enlightenment}})),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Desktops, PresenterJourneyTest,
                         ::testing::ValuesIn(presenterCases(e2e::wholeDesktops())), caseName);

// Slides that keep themselves on top the way the toolbar does: each raise of one is answered
// by the other's, hundreds a second, for as long as both run, unless one gives way.
class RaiseFightTest : public PresenterJourneyTest {};

// What used to go on without end: a few tens of raises at most, even on a machine so slow
// that one bout outlasts the second in which the toolbar counts its raises.
constexpr int kMostRaisesInABout = 30;

TEST_P(RaiseFightTest, TheToolbarGivesWayToSlidesThatAnswerEveryRaiseAndComesBackAfter)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(startSlides(e2e::WhenCovered::RaiseAgain));
    x11().countRestacks(toolbar);
    // The slides lie over the toolbar while the program handles several round trips, and
    // the toolbar does not move.
    const auto givenWay = [&] {
        if (!x11().isStackedAbove(slides, toolbar))
            return false;
        const int before = x11().restacks(toolbar);
        for (int i = 0; i < 3; ++i)
            settle();
        return x11().restacks(toolbar) == before && x11().isStackedAbove(slides, toolbar);
    };
    ASSERT_TRUE(waitUntil(givenWay))
        << "the toolbar never gives way; the slides raised " << m_slides->raises() << " times";
    // Between two pauses, a bout of the fight: a few raises, however long both run.
    for (int bout = 0; bout < 3; ++bout) {
        SCOPED_TRACE("bout " + std::to_string(bout + 1));
        const int restacks = x11().restacks(toolbar);
        const int slidesRaises = m_slides->raises();
        ASSERT_TRUE(waitUntil([&] { return x11().restacks(toolbar) > restacks; }))
            << "the toolbar never looks again";
        ASSERT_TRUE(waitUntil(givenWay)) << "the toolbar never gives way again";
        EXPECT_LE(x11().restacks(toolbar) - restacks, kMostRaisesInABout)
            << "the slides raised " << m_slides->raises() - slidesRaises << " times meanwhile";
    }

    // Once the fight is over, the toolbar comes back over slides that go full screen once.
    m_slides.reset();
    ASSERT_NO_FATAL_FAILURE(startSlides());
    expectToolbarOver(slides, "over the next slides");
    expectStill("over the next slides");
}

// Only without a manager do a program's own raises take effect: openbox, mutter, KWin and
// fluxbox keep managed windows below an override-redirect one, and xfwm4 refuses the slides'
// raise.
INSTANTIATE_TEST_SUITE_P(WindowManagers, RaiseFightTest,
                         ::testing::Values(PresenterCase{{1280, 800, e2e::WindowManager::NoManager},
                                                         false,
                                                         FullscreenWhen::BeforeMap}),
                         caseName);

} // namespace
