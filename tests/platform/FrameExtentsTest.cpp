// The frame a window manager reports reaches its caller through the event loop, asked before
// the window maps where the manager offers that, and nothing waits for it meanwhile.

#include "FrameExtents.h"
#include "E2eTest.h"
#include "PrivateFolders.h"

#include <QApplication>
#include <QMargins>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using e2e::SessionOptions;
using e2e::WindowManager;

// Long enough never to end a wait in these tests, unless a test means it to.
constexpr auto kPatient = 10min;

// An application of its own on the test's X server, with one top-level window that exists
// but is not shown.
class FrameReportTest : public e2e::E2eTest, public ::testing::WithParamInterface<SessionOptions> {
protected:
    void SetUp() override
    {
        useSession(GetParam());
        m_arguments = {"platform_tests", "-platform", "xcb", "-display", x11().displayName()};
        for (std::string& argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argc = static_cast<int>(m_argv.size());
        m_application = std::make_unique<QApplication>(m_argc, m_argv.data());
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        window->winId();
    }
    void TearDown() override
    {
        window.reset();
        m_application.reset();
        E2eTest::TearDown();
    }

    // Asks for the window's frame; `reported` holds it once known.
    void askForFrame(std::chrono::milliseconds patience = kPatient)
    {
        const auto held = std::make_shared<int>();
        m_heldByWait = held;
        X11Window::whenFrameKnown(window.get(), patience, [this, held](const QMargins& frame) {
            ++reports;
            reported = frame;
        });
    }
    // Runs the event loop until `done` holds.
    template <typename Predicate> bool processEventsUntil(Predicate done)
    {
        return e2e::waitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    // Runs the event loop until the wait has let go of what it was to call, answered or not.
    bool waitEnds()
    {
        return processEventsUntil([&] { return m_heldByWait.expired(); });
    }
    bool waitEnded() const { return m_heldByWait.expired(); }
    QMargins frameOnServer() { return x11().frameExtents(window->winId()); }

    std::unique_ptr<QWidget> window;
    std::optional<QMargins> reported;
    int reports = 0;

private:
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    // Made before the application: without a runtime folder Qt makes /tmp/runtime-<user>.
    testsupport::PrivateFolders m_folders;
    std::unique_ptr<QApplication> m_application;
    std::weak_ptr<int> m_heldByWait;
};

class WithoutManager : public FrameReportTest {};

TEST_P(WithoutManager, NoFrameIsKnownAtOnce)
{
    askForFrame();
    EXPECT_EQ(reported, QMargins());
    EXPECT_TRUE(waitEnded());
}

// openbox answers a request for the frame before the window maps.
class ManagerThatAnswers : public FrameReportTest {};

TEST_P(ManagerThatAnswers, TheFrameOfAnUnmappedWindowComesThroughTheEventLoop)
{
    askForFrame();
    EXPECT_FALSE(reported) << "known before the manager could answer: the call waited for it";
    ASSERT_TRUE(processEventsUntil([&] { return reported.has_value(); }))
        << "the manager's answer never came through";
    EXPECT_EQ(*reported, frameOnServer());
    EXPECT_FALSE(reported->isNull()) << "openbox frames every normal window";
    EXPECT_TRUE(waitEnds());
    EXPECT_EQ(reports, 1);
}

// fluxbox does not answer the request, and reports the frame once it has framed the window.
class ManagerThatFramesFirst : public FrameReportTest {};

TEST_P(ManagerThatFramesFirst, TheFrameComesOnceTheWindowIsFramed)
{
    askForFrame();
    window->show();
    ASSERT_TRUE(processEventsUntil([&] { return reported.has_value(); }))
        << "the frame never came through";
    EXPECT_EQ(*reported, frameOnServer());
    EXPECT_FALSE(reported->isNull());
}

TEST_P(ManagerThatFramesFirst, AWaitWithoutReportEndsUnansweredAtItsPatience)
{
    askForFrame(1ms);
    EXPECT_TRUE(waitEnds()) << "the wait outlived its patience";
    EXPECT_EQ(reports, 0);
}

TEST_P(ManagerThatFramesFirst, AWindowHiddenBeforeTheReportIsNeverAnswered)
{
    askForFrame();
    window->show();
    window->hide();
    EXPECT_TRUE(waitEnds()) << "hiding the window did not end the wait";
    EXPECT_EQ(reports, 0);
}

INSTANTIATE_TEST_SUITE_P(NoWm, WithoutManager,
                         ::testing::Values(SessionOptions{1280, 800, WindowManager::NoManager}),
                         e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Openbox, ManagerThatAnswers,
                         ::testing::Values(SessionOptions{1280, 800, WindowManager::Openbox}),
                         e2e::sessionName);
INSTANTIATE_TEST_SUITE_P(Fluxbox, ManagerThatFramesFirst,
                         ::testing::Values(SessionOptions{1280, 800, WindowManager::Fluxbox}),
                         e2e::sessionName);

} // namespace
