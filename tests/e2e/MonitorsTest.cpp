// An extended desktop of two monitors, a laptop screen and a projector, that come and go while
// the program runs: Xvfb's one output split by RandR.

#include "E2eTest.h"

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

constexpr QRgb kRed = qRgb(255, 0, 0);
// The projector stands right of the laptop, lower than it: the strip below it belongs to no
// monitor.
constexpr QRect kLaptop(0, 0, 1280, 800);
constexpr QRect kProjector(1280, 0, 1024, 768);
const QPoint kToolbarAtStart((kLaptop.width() - e2e::toolbar::kSize.width()) / 2, 0);

e2e::SessionOptions twoMonitorDesktop(bool windowManager)
{
    e2e::SessionOptions options;
    options.width = kLaptop.width() + kProjector.width();
    options.height = kLaptop.height();
    options.serverArguments = {"+extension", "RANDR"};
    if (!windowManager)
        options.windowManager = {}; // none
    return options;
}

// xrandr's form of a monitor: width/mm x height/mm + x + y.
std::string monitorArgument(const QRect& r)
{
    return std::to_string(r.width()) + "/" + std::to_string(r.width() / 4) + "x" +
           std::to_string(r.height()) + "/" + std::to_string(r.height() / 4) + "+" +
           std::to_string(r.x()) + "+" + std::to_string(r.y());
}

class MonitorsTest : public e2e::JourneyTest {
protected:
    void SetUp() override
    {
        JourneyTest::SetUp();
        // The server is shared: an earlier test may have taken the projector away or moved it.
        ASSERT_NO_FATAL_FAILURE(setMonitor("LAPTOP", kLaptop, "screen"));
        ASSERT_NO_FATAL_FAILURE(setMonitor("PROJ", kProjector));
    }

    std::string xrandr(const std::vector<std::string>& arguments)
    {
        e2e::LaunchOptions launch;
        launch.argv = {"xrandr", "--display", x11().displayName()};
        launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
        launch.environment = e2e::environmentWithout({"DISPLAY"});
        launch.stdoutPath = output.path() / "xrandr.out";
        launch.stderrPath = output.path() / "xrandr.err";
        e2e::ChildProcess xrandr(launch);
        EXPECT_EQ(xrandr.waitForExit(e2e::kDefaultTimeout), 0)
            << "xrandr failed: " << e2e::readFile(launch.stderrPath);
        return e2e::readFile(launch.stdoutPath);
    }
    bool listed(const std::string& name, const QRect& r)
    {
        return xrandr({"--listmonitors"}).find(name + " " + monitorArgument(r)) !=
               std::string::npos;
    }
    // A monitor with no output of its own, or tied to one, which it then stands for.
    void setMonitor(const std::string& name, const QRect& r, const std::string& output = "none")
    {
        if (listed(name, r))
            return;
        // The server refuses to change a monitor in place.
        if (xrandr({"--listmonitors"}).find(" " + name + " ") != std::string::npos)
            removeMonitor(name);
        xrandr({"--setmonitor", name, monitorArgument(r), output});
        ASSERT_TRUE(waitUntil([&] { return listed(name, r); })) << name << " did not appear:\n"
                                                                << xrandr({"--listmonitors"});
    }
    void removeMonitor(const std::string& name) { xrandr({"--delmonitor", name}); }

    void expectToolbarAt(QPoint topLeft, const char* where)
    {
        EXPECT_TRUE(waitUntil([&] { return toolbarRect().topLeft() == topLeft; }))
            << "the toolbar is at " << toolbarRect().x() << ", " << toolbarRect().y() << ", not "
            << where;
    }
    // Presses the overlay toggle and waits until the overlay covers `monitor` exactly.
    void openOverlayOn(const QRect& monitor)
    {
        const std::vector<WindowId> known = program().windows();
        clickControl(toolbar::kOverlay);
        overlay = program().waitForNewWindow(known, "Quillora");
        ASSERT_NE(overlay, kNoWindow) << "no overlay appeared\n" << programOutput();
        EXPECT_TRUE(waitUntil([&] {
            return x11().geometry(overlay) == monitor && x11().outerGeometry(overlay) == monitor;
        })) << x11().describe(overlay);
        ASSERT_TRUE(x11().ping(overlay)) << "the program does not answer";
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    // A red stroke across the middle of `monitor`, which has to land under the pointer.
    void strokeAcross(const QRect& monitor)
    {
        const QPoint from = monitor.center() + QPoint(-100, 60);
        stroke(from, from + QPoint(200, 0), 1);
        expectStroke(from + QPoint(20, 0), kRed, 3, 160);
    }
    // Saves the open drawing as a BMP through the save dialog and returns its size.
    QSize saveBmp(const char* name)
    {
        const QString file = folder.filePath(QString::fromLatin1(name));
        const WindowId dialog = openDialog(toolbar::kSave);
        EXPECT_NE(dialog, kNoWindow) << "no save dialog appeared";
        if (dialog == kNoWindow)
            return {};
        EXPECT_TRUE(x11().retypeField(dialog, file.toStdString())) << "the program does not answer";
        x11().tapKey("Return");
        expectWindowGone(dialog, "the save dialog");
        QSize size;
        waitUntil([&] { return !(size = e2e::readBmp(file).size).isEmpty(); });
        return size;
    }

    e2e::TempDir output{"quillora-e2e-xrandr"};
    QTemporaryDir folder;
};

} // namespace

// The teacher moves the toolbar onto the projector: the overlay covers the projector only and
// shows what it showed, strokes land there, the saved drawing has the projector's size, and
// the whiteboard opens in the projector's bottom-right corner.
TEST_P(MonitorsTest, DrawingWindowsOpenOnTheMonitorThatHoldsTheToolbar)
{
    // A slide on the projector, in a place where the laptop's screen shows nothing.
    e2e::HelperWindowOptions slide;
    slide.geometry = QRect(kProjector.topLeft() + QPoint(100, 300), QSize(400, 300));
    slide.title = "a slide on the projector";
    slide.pattern = true;
    const WindowId picture = x11().createHelperWindow(slide);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    expectToolbarAt(kToolbarAtStart, "at the top centre of the laptop's screen");

    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(kProjector.topLeft() + QPoint(352, 100)));
    const QRect inside = x11().geometry(picture);
    const QImage before = x11().grabScreen(inside);
    ASSERT_NO_FATAL_FAILURE(openOverlayOn(kProjector));
    expectScreen(inside, before, {}, "the overlay over the slide");
    strokeAcross(kProjector);
    EXPECT_EQ(saveBmp("projector.bmp"), kProjector.size());
    ASSERT_NO_FATAL_FAILURE(closeOverlay());

    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const QRect corner(kProjector.bottomRight() - QPoint(549, 399), e2e::kWhiteboardOuterSize);
    EXPECT_TRUE(waitUntil([&] { return x11().outerGeometry(whiteboard) == corner; }))
        << x11().describe(whiteboard);
    EXPECT_EQ(saveBmp("page.bmp"), kProjector.size());

    // Back on the laptop, everything is as it always was there.
    ASSERT_NO_FATAL_FAILURE(closeWhiteboard());
    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(kToolbarAtStart + QPoint(0, 200)));
    ASSERT_NO_FATAL_FAILURE(openOverlayOn(kLaptop));
    EXPECT_EQ(saveBmp("laptop.bmp"), kLaptop.size());
}

// The projector is unplugged while the toolbar and an open overlay are on it: the overlay
// closes, its toggle rises, and the toolbar comes back to the laptop's top centre.
TEST_P(MonitorsTest, ToolbarComesBackWhenItsMonitorGoesAway)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(kProjector.topLeft() + QPoint(352, 100)));
    ASSERT_NO_FATAL_FAILURE(openOverlayOn(kProjector));

    removeMonitor("PROJ");
    expectToolbarAt(kToolbarAtStart, "back at the top centre of the laptop's screen");
    expectWindowGone(overlay, "the overlay of the projector that went away");
    ASSERT_NO_FATAL_FAILURE(settle());
    // Its toggle is up again: one press opens a new overlay, on the laptop.
    ASSERT_NO_FATAL_FAILURE(openOverlayOn(kLaptop));
}

// The projector is unplugged with the whiteboard open on it: the whiteboard comes to the
// laptop's corner, still showing its drawing.
TEST_P(MonitorsTest, WhiteboardComesBackWhenItsMonitorGoesAway)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(kProjector.topLeft() + QPoint(352, 100)));
    ASSERT_NO_FATAL_FAILURE(openWhiteboard());
    const QPoint onPage(60, 80);
    const QPoint from = x11().geometry(whiteboard).topLeft() + onPage;
    stroke(from, from + QPoint(200, 0), 1);
    expectStroke(from + QPoint(20, 0), kRed, 3, 160);

    removeMonitor("PROJ");
    const QRect corner(kLaptop.bottomRight() - QPoint(549, 399), e2e::kWhiteboardOuterSize);
    EXPECT_TRUE(waitUntil([&] { return x11().outerGeometry(whiteboard) == corner; }))
        << x11().describe(whiteboard);
    ASSERT_TRUE(x11().ping(whiteboard)) << "the program does not answer";
    ASSERT_NO_FATAL_FAILURE(settle());
    expectStroke(x11().geometry(whiteboard).topLeft() + onPage + QPoint(20, 0), kRed, 3, 160);
}

// A projector plugged in after the start, at a size the program never saw, is used at once.
TEST_P(MonitorsTest, MonitorAddedAfterTheStartIsUsedAtOnce)
{
    removeMonitor("PROJ");
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QRect projector(1280, 100, 800, 600);
    ASSERT_NO_FATAL_FAILURE(setMonitor("PROJ", projector));

    ASSERT_NO_FATAL_FAILURE(moveToolbarTo(projector.topLeft() + QPoint(200, 50)));
    ASSERT_NO_FATAL_FAILURE(openOverlayOn(projector));
    strokeAcross(projector);
    EXPECT_EQ(saveBmp("new.bmp"), projector.size());
}

INSTANTIATE_TEST_SUITE_P(Monitors, MonitorsTest,
                         ::testing::Values(twoMonitorDesktop(true), twoMonitorDesktop(false)),
                         e2e::sessionName);
