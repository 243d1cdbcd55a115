#pragma once

// End-to-end tests of the built program on a private X server.
//
// Derive a fixture from E2eTest, pick the server in SetUp() with useSession(), start the
// program with launch(), and drive it through x11():
//
//     class MyTest : public e2e::E2eTest,
//                    public ::testing::WithParamInterface<e2e::SessionOptions> {
//     protected:
//         void SetUp() override { useSession(GetParam()); }
//     };
//     TEST_P(MyTest, Something)
//     {
//         e2e::QuilloraProcess& program = launch();
//         const WindowId toolbar = program.waitForToolbar();
//         ASSERT_NE(toolbar, kNoWindow) << programOutput();
//         x11().click(x11().geometry(toolbar).topLeft() + QPoint(10, 10));
//         EXPECT_TRUE(e2e::waitUntil([&] { return ...; }));
//     }
//     INSTANTIATE_TEST_SUITE_P(Screens, MyTest, ::testing::ValuesIn(e2e::allSessions()),
//                              e2e::sessionName);
//
// Link e2e_fixture, which brings its own main(). Each server (Xvfb, and openbox if asked
// for) is started on first use and shared by every test of the binary that asks for the
// same options; ctest runs each test in a process of its own, so the sharing pays when the
// binary runs whole. Each test gets its own program, ended in TearDown(). A failing test
// leaves <test name>.png, the screen at the end of the test, in the working folder, and
// prints the program's output.

#include "ProgramLayout.h"
#include "QuilloraProcess.h"
#include "Wait.h"
#include "X11Session.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// GoogleTest would print Qt's geometry as raw bytes.
inline void PrintTo(const QPoint& p, std::ostream* out)
{
    *out << "(" << p.x() << ", " << p.y() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* out)
{
    *out << s.width() << "x" << s.height();
}
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
}

namespace e2e {

// Whole desktops and Enlightenment start in namespaces of their own (unshare), which only
// root may make.
bool needsRoot(const SessionOptions& options);

class E2eTest : public ::testing::Test {
protected:
    void useSession(const SessionOptions& options);
    X11Session& x11() { return *m_session; }
    // Starts the program, ending the one started before; the last one ends with the test.
    QuilloraProcess& launch(const std::vector<std::string>& arguments = {},
                            const QuilloraProcess::Environment& environment = {});
    QuilloraProcess& program() { return *m_program; }
    // For failure messages.
    std::string programOutput() const;

    void TearDown() override;

private:
    X11Session* m_session = nullptr;
    std::unique_ptr<QuilloraProcess> m_program;
};

// Where two pictures of the same place differ, for assertions and their messages.
struct ImageDifference {
    int count = 0;
    QPoint first;
    QRgb expected = 0;
    QRgb actual = 0;
    explicit operator bool() const { return count != 0; }
    std::string text() const;
};
// In the images' own coordinates.
// Compares the pixels of `where`, each channel within `tolerance`.
ImageDifference compareImages(const QImage& actual, const QImage& expected, const QRegion& where,
                              int tolerance = 0);
// The rows of `colour` in column x that run unbroken through (x, y); 0 if (x, y) is not it.
// `top`, if given, receives the first of them.
int runThrough(const QImage& image, QPoint p, QRgb colour, int* top = nullptr);
// Whether a square of side × side pixels all of `colour` lies anywhere in the image.
bool hasSolidSquare(const QImage& image, QRgb colour, int side);
std::string colourName(QRgb colour);
// The files of a folder, recursively, one per line; empty for an empty folder.
std::string listFiles(const std::filesystem::path& folder);
// Where a failed test leaves the screen as it ended, as <name>.png: beside the test program,
// in the build folder, from whatever folder it was started (not in a source tree).
std::filesystem::path failurePicture(const std::string& name);

// A saved bitmap's size and depth from its header, and the whole file; all zero and empty if
// it is missing or shorter than a header.
struct BmpFile {
    QSize size;
    int bitCount = 0;
    QByteArray bytes;
};
BmpFile readBmp(const QString& path);

// A journey through the running program on one of the shared servers: the toolbar, its
// drawing windows and dialogs, seen and driven from outside only.
class JourneyTest : public E2eTest, public ::testing::WithParamInterface<SessionOptions> {
protected:
    void SetUp() override
    {
        if (needsRoot(GetParam()))
            GTEST_SKIP() << "the session's namespaces need root";
        useSession(GetParam());
    }

    // Starts the program and waits for its toolbar.
    void startProgram();
    // Once it returns, the program and the window manager have handled all input so far.
    void settle();
    QRect toolbarRect() { return x11().outerGeometry(toolbar); }
    // The toolbar and what it changes around itself on the screen (a shadow).
    QRect toolbarArea();
    QPoint onToolbar(QPoint p) { return toolbarRect().topLeft() + p; }
    void clickControl(const QRect& control, unsigned button = 1);
    // Drags the toolbar by its logo so that its top left corner lands at `topLeft`.
    void moveToolbarTo(QPoint topLeft);

    // Presses the whiteboard toggle and waits until the window has its final size and the
    // program has handled the opening.
    void openWhiteboard();
    // Presses the whiteboard toggle again and waits until the window has gone.
    void closeWhiteboard();
    // The page's visible part, in root coordinates, clear of the scroll bars.
    QRect pageView();
    // Presses the overlay toggle and waits until the overlay covers the screen.
    void openOverlay();
    void closeOverlay();

    // A left or right stroke along a straight line.
    void stroke(QPoint from, QPoint to, unsigned button);
    // Waits until the screen inside `area` matches `expected` (a picture of that area) within
    // `where` (in the area's coordinates, all of it when empty); fails with the difference.
    void expectScreen(const QRect& area, const QImage& expected, const QRegion& where = {},
                      const char* what = "the screen");
    // Waits until the column through `p` on the screen shows `colour` exactly `thickness`
    // rows thick and centred on p (an even thickness half a pixel up), at `p` and at the
    // columns to its right, `columns` in all.
    void expectStroke(QPoint p, QRgb colour, int thickness, int columns = 1);

    // In the colour dialog: its "HTML:" field (Alt+H) gets the colour as "#rrggbb".
    void typeHtmlColour(const char* html);
    // Enter from the "HTML:" field, so that it reaches the default button whatever button
    // a shortcut focused last.
    void acceptColourDialog(WindowId dialog);
    // Picks a colour through the colour dialog of a toolbar button.
    void pickColour(const QRect& button, const char* html);

    // Opens a dialog with a toolbar button and waits for its window.
    WindowId openDialog(const QRect& control);
    // Waits until a window of the program shows, not among `known`, and for a while until it
    // has the keyboard, as a dialog takes it, so that keys typed next reach it.
    WindowId waitForNewWindow(const std::vector<WindowId>& known);
    void expectWindowGone(WindowId w, const char* what);
    QImage grabWindow(WindowId w) { return x11().grabScreen(x11().geometry(w)); }
    // A patterned window of another program over most of the screen, below the program's.
    void showPicture();
    // What the screen shows now, but with the picture where the toolbar is: what a snapshot
    // taken with the toolbar out of the way shows when the toolbar lies on the picture.
    QImage screenWithPictureForToolbar();
    // The work area but the picture's frame, whose look follows the keyboard focus.
    QRegion outsidePictureFrame();
    QRect screenRect() { return {QPoint(0, 0), x11().screenSize()}; }

    // How far a pixel on the screen may stray from what it shows, per channel.
    int colourTolerance() const;
    // Waits until a window manager's animations are over: the screen no longer changes.
    void waitForStillScreen();
    WindowManager windowManager() const { return GetParam().windowManager; }

    // The program is still there and answers.
    bool answers() { return program().running() && x11().ping(toolbar); }

    WindowId toolbar = kNoWindow;
    WindowId whiteboard = kNoWindow;
    WindowId overlay = kNoWindow;
    WindowId picture = kNoWindow;
};

// Waits until two pictures of the screen taken a moment apart agree, each channel within
// `tolerance`: a compositing manager's fades are over.
void waitForStillScreen(X11Session& x11, int tolerance = 0);
// Enlightenment and GNOME Shell drop a press that comes right after a window showed, most
// on a busy machine, a click a person never makes so soon: the journeys wait for a still
// screen after the toolbar shows.
bool dropsClicksOnNewWindows(const SessionOptions& options);

// The shared servers, one per set of options, kept until the end of the test run.
X11Session& sharedSession(const SessionOptions& options);

// Both screen sizes, each with and without a window manager.
std::vector<SessionOptions> allSessions();
// One screen size per window manager setting, for what does not depend on the size.
std::vector<SessionOptions> oneSizeSessions();
// Both screen sizes under openbox.
std::vector<SessionOptions> windowManagerSessions();
// One screen size under each window manager, and with none.
std::vector<SessionOptions> everyWindowManager();
// The desktops' own managers but openbox's, which allSessions() has, each journey of theirs
// under every manager being more than a test run can take.
std::vector<SessionOptions> otherWindowManagers();
// The whole desktops, each manager with its panels or shell, at 1920x1080. Their tests'
// instances are named "Desktops/...": they get more time.
std::vector<SessionOptions> wholeDesktops();
std::string sessionName(const ::testing::TestParamInfo<SessionOptions>& info);
void PrintTo(const SessionOptions& options, std::ostream* out);

} // namespace e2e
