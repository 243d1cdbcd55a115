// Shows Quillora at work where there is no display: a private Xvfb with openbox, a sample
// classroom desktop, and a scripted session through the real program driven by XTest. A
// drawing on the whiteboard and annotations on the overlay are saved through the program's
// own save dialog; screenshots show the toolbar, the whiteboard and the overlay.
//
//     quillora_demo [OUTPUT_DIR]      (default: demo-output in the current folder)

#include "DesktopScene.h"
#include "Keyboard.h"
#include "ProgramLayout.h"
#include "QuilloraProcess.h"
#include "Wait.h"
#include "X11Extras.h"
#include "X11Session.h"

#include <QByteArray>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLineF>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;

namespace toolbar = e2e::toolbar;
using e2e::kWhiteboardOuterSize;

constexpr QSize kScreen(1280, 800);
constexpr unsigned kRedButton = 1;
// X numbers the pointer buttons 1 left, 2 middle and 3 right; the two names here follow the colour
// that each button is expected to draw with.
constexpr unsigned kGreenButton = 3;
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
// Pointer steps along a stroke: small enough for smooth curves, few enough to stay quick.
constexpr int kStrokeStep = 4;

// Zero means no signal so far. The type is one that a signal handler may write portably;
// checkInterrupted() polls it, and main() takes the exit status from it.
volatile std::sig_atomic_t g_signal = 0;

// Stores the number and nothing else, since printing, allocating or throwing is not allowed in a
// handler. A second signal overwrites the first.
extern "C" void onSignal(int signal)
{
    g_signal = signal;
}

// A type of its own lets main() tell a requested stop from a failure. As it derives from
// std::runtime_error, its handler has to come before the one for std::exception.
struct Interrupted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One line of the closing list. Entries are added after the file has been written, and for saved
// drawings after it has been read back and checked too.
struct Written {
    fs::path path;
    std::string what;
};

using Polyline = std::vector<QPoint>;

// Angles run clockwise on the screen, because y grows downwards: 0 is the right end, -90 the top.
// There is one segment per 7.5 degrees, but at least 8, and both ends are included: a sweep of 360
// gives 48 segments and 49 points, the last on top of the first.
Polyline ellipse(QPointF centre, qreal rx, qreal ry, qreal startDegrees, qreal sweepDegrees)
{
    Polyline points;
    const int segments = std::max(8, static_cast<int>(std::abs(sweepDegrees) / 7.5));
    for (int i = 0; i <= segments; ++i) {
        const qreal a = (startDegrees + sweepDegrees * i / segments) * std::numbers::pi / 180;
        points.push_back((centre + QPointF(rx * std::cos(a), ry * std::sin(a))).toPoint());
    }
    return points;
}

// The first corner is repeated to close the outline. QRect's right and bottom lie inside it, so a
// 40 pixel wide rectangle at x 105 is drawn from 105 to 144.
Polyline rectangle(QRect r)
{
    return {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()};
}

// Compares channel by channel and ignores alpha. With a tolerance of 80, (230, 40, 30) still
// passes for pure red, while pure green does not.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string text(QRect r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
           std::to_string(r.x()) + "+" + std::to_string(r.y());
}

// One scripted session, run once. The steps build on each other through the window ids and process
// kept here, and a step that finds something wrong throws through fail(). What was recorded up to
// then stays readable through written(), so a failed run can still list its files.
class Demo {
public:
    explicit Demo(fs::path output) : m_output(std::move(output)) {}
    void run();
    const std::vector<Written>& written() const { return m_written; }

private:
    void step(const std::string& what);
    [[noreturn]] void fail(const std::string& what) const;
    void checkInterrupted() const;

    // The position is asked for at each use rather than remembered, so a toolbar that has moved is
    // still hit. The point counts from the outer frame's corner.
    QPoint onToolbar(QPoint p) const { return m_x11->outerGeometry(m_toolbar).topLeft() + p; }
    void clickToolbar(QPoint control);
    void keepToolbarReachable();
    void settle(WindowId window);
    void waitForFocus(WindowId window, const std::string& what);
    void setPenWidth(const std::string& width);
    void stroke(const Polyline& points, unsigned button, WindowId window);

    void startProgram();
    void drawOnWhiteboard();
    void annotateOverlay();
    void exitProgram();

    void screenshot(const std::string& name, QRect area, const std::string& what);
    void save(const std::string& name, const QByteArray& format, QPoint probe, QRgb colour,
              const std::string& what);

    fs::path m_output;
    // Where the save dialog writes when the output folder's name cannot be typed.
    std::unique_ptr<e2e::TempDir> m_staging;
    std::vector<Written> m_written;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();

    // Declared in the order they start: they stop in the reverse order.
    std::unique_ptr<e2e::X11Session> m_x11;
    std::unique_ptr<demo::DesktopScene> m_scene;
    std::unique_ptr<e2e::QuilloraProcess> m_program;
    // Set by startProgram(), which has to come before any toolbar click. The overlay's id stays
    // kNoWindow until the overlay is up, and keepToolbarReachable() does nothing while it is.
    WindowId m_toolbar = kNoWindow;
    WindowId m_overlay = kNoWindow;
};

void Demo::step(const std::string& what)
{
    // Checked before anything is printed, which makes the start of each step a place where an
    // interrupted run stops.
    checkInterrupted();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%5.1f s] ", seconds);
    std::cout << stamp << what << std::endl;
}

void Demo::fail(const std::string& what) const
{
    // A wait that timed out because everything was being stopped is no failure of its own.
    checkInterrupted();
    std::string message = what;
    // Both pointers are null until their part has been started, so an early failure reports just
    // what exists by then. A screenshot that cannot be saved is left out of the message instead of
    // hiding the real failure.
    if (m_x11) {
        const fs::path file = m_output / "failure-screen.png";
        if (m_x11->saveScreenshot(file))
            message += "\nthe screen at the failure: " + file.string();
        message += "\nwindows, bottom to top:";
        for (WindowId w : m_x11->stackingOrder())
            message += "\n  " + m_x11->describe(w);
    }
    if (m_program) {
        const std::string errors = m_program->standardError();
        if (!errors.empty())
            message += "\nquillora's standard error:\n" + errors;
    }
    throw std::runtime_error(message);
}

void Demo::checkInterrupted() const
{
    // The signal is looked at first: Ctrl+C also reaches the X server, so a broken connection may
    // be a mere result of it and should then count as an interruption.
    if (g_signal)
        throw Interrupted("interrupted by signal " + std::to_string(g_signal));
    if (demo::connectionLost())
        throw std::runtime_error("the connection to the X server broke");
}

// Once it returns, the window manager and the program have handled all input so far: the
// window manager may hold a click until it has given the window the focus.
void Demo::settle(WindowId window)
{
    checkInterrupted();
    // The window manager has to answer before the window is asked. In the other order the window
    // could reply while a click meant for it was still being held back.
    if (!m_x11->syncWithWindowManager())
        fail("openbox does not answer");
    if (!m_x11->ping(window))
        fail("quillora does not answer (window " + m_x11->describe(window) + ")");
}

void Demo::waitForFocus(WindowId window, const std::string& what)
{
    // Typed keys go to whichever window has the focus, so callers wait here before typing;
    // otherwise the text could land in another window.
    if (!waitUntil([&] { return m_x11->focusedClient() == window; }))
        fail(what + " never got the keyboard focus; it is with " +
             m_x11->describe(m_x11->focusedClient()));
}

void Demo::clickToolbar(QPoint control)
{
    keepToolbarReachable();
    m_x11->click(onToolbar(control));
}

// The toolbar belongs above the program's own overlay; a click meant for it would otherwise
// draw on the overlay.
void Demo::keepToolbarReachable()
{
    // Before annotateOverlay() has stored the overlay's id there is nothing to wait for.
    if (m_overlay == kNoWindow)
        return;
    settle(m_toolbar);
    if (!waitUntil([&] {
            return m_x11->isViewable(m_toolbar) && m_x11->isStackedAbove(m_toolbar, m_overlay);
        }))
        fail("the toolbar stays under the overlay, out of reach");
}

void Demo::setPenWidth(const std::string& width)
{
    step("typing " + width + " into the width box");
    clickToolbar(toolbar::kWidthText.center());
    waitForFocus(m_toolbar, "the width box");
    // Ctrl+A selects the old width, so the typed digits replace it: without it, typing 8 into a
    // box holding 3 could give 38 or 83.
    demo::tapChord(*m_x11, {"Control_L"}, "a");
    demo::typeText(*m_x11, width);
    // The keys must have been handled before the next stroke starts, or its first segments could
    // still be drawn with the previous width.
    settle(m_toolbar);
}

// The points are in screen coordinates and there must be at least one, as the first is where the
// button goes down. The button stays down across all corners, so a polyline is one stroke.
void Demo::stroke(const Polyline& points, unsigned button, WindowId window)
{
    checkInterrupted();
    m_x11->movePointer(points.front());
    m_x11->pressButton(button);
    // The press must have reached the window before the pointer moves on; moves that arrive
    // without a stroke under way draw nothing, and the line would lose its beginning.
    settle(window);
    for (size_t i = 1; i < points.size(); ++i)
        m_x11->movePointerPaced(points[i - 1], points[i], kStrokeStep);
    m_x11->releaseButton(button);
    settle(window);
}

void Demo::screenshot(const std::string& name, QRect area, const std::string& what)
{
    const fs::path file = m_output / name;
    // An empty area stands for the whole screen, as annotateOverlay() uses it.
    const QImage image = m_x11->grabScreen(area);
    if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG"))
        fail("cannot write the screenshot " + file.string());
    m_written.push_back({file, what});
}

// Through the program's own dialog: the file name field has the focus; a full path typed
// there and Enter save the open drawing.
void Demo::save(const std::string& name, const QByteArray& format, QPoint probe, QRgb colour,
                const std::string& what)
{
    step("saving " + name + " through the save dialog");
    const fs::path target = m_output / name;
    // The file the program writes and the file the demo delivers are the same unless a staging
    // folder is in use; then the first is copied to the second at the end.
    const fs::path typed = (m_staging ? m_staging->path() : m_output) / name;
    // An existing file would bring up the question whether to replace it.
    std::error_code ignored;
    // Removing both also makes the later test for the typed file meaningful: once it exists, this
    // save has written it.
    fs::remove(target, ignored);
    fs::remove(typed, ignored);

    // Taken before the click, so that the dialog can be recognised as the window that was not
    // there yet. The result of the wait is not needed, as the dialog's id tells whether one was
    // found.
    const std::vector<WindowId> known = m_program->windows();
    clickToolbar(toolbar::kSave.center());
    WindowId dialog = kNoWindow;
    waitUntil([&] {
        for (WindowId w : m_program->windows())
            if (std::find(known.begin(), known.end(), w) == known.end())
                dialog = w;
        return dialog != kNoWindow;
    });
    if (dialog == kNoWindow)
        fail("no save dialog appeared after a click on Save");
    waitForFocus(dialog, "the save dialog");
    settle(dialog);
    // The field may already hold a suggested name; selecting it first makes the typed path replace
    // it rather than join it.
    demo::tapChord(*m_x11, {"Control_L"}, "a");
    demo::typeText(*m_x11, typed.string());
    settle(dialog);
    m_x11->tapKey("Return");

    // Both conditions are needed: the file can exist while the program is still writing it, and a
    // dialog can close without having saved anything.
    const auto done = [&] { return fs::exists(typed) && !m_x11->isViewable(dialog); };
    // A completion list that opened late takes the first Enter for itself.
    if (!waitUntil(done, 3s) && m_x11->isViewable(dialog) && !fs::exists(typed)) {
        // Sent just when the dialog is still open and no file has appeared, so that a merely slow
        // save does not get a stray Enter.
        m_x11->tapKey("Return");
    }
    if (!waitUntil(done))
        fail("saving " + typed.string() + " did not finish: " +
             (fs::exists(typed) ? "the file is there but the dialog stayed open"
                                : "no file was written"));
    if (m_staging) {
        // Copied and then removed rather than renamed, because a rename fails when the temporary
        // folder and the output folder are on different file systems.
        fs::copy_file(typed, target, fs::copy_options::overwrite_existing);
        fs::remove(typed);
    }

    QImageReader reader(QString::fromStdString(target.string()));
    // Known before the read only: the reader forgets it afterwards.
    const QByteArray found = reader.format();
    const QImage image = reader.read();
    if (image.isNull() || found != format)
        fail(target.string() + " is not a readable " + format.toStdString() + " file (" +
             reader.errorString().toStdString() + ")");
    // The saved picture is as large as the screen even for the whiteboard, whose window is much
    // smaller. Page coordinates can therefore be used unchanged to pick the probe pixel.
    if (image.size() != kScreen)
        fail(target.string() + " is " + std::to_string(image.width()) + "x" +
             std::to_string(image.height()) + ", not the screen's size");
    // JPEG shifts colours a little, never a whole channel.
    if (!near(image.pixel(probe), colour, 80))
        fail(target.string() + " lacks the drawing: the pixel at (" + std::to_string(probe.x()) +
             ", " + std::to_string(probe.y()) + ") is " +
             QColor(image.pixel(probe)).name().toStdString());
    m_written.push_back({target, what});
}

void Demo::startProgram()
{
    step("starting quillora");
    m_program = std::make_unique<e2e::QuilloraProcess>(*m_x11);
    m_toolbar = m_program->waitForToolbar();
    if (m_toolbar == kNoWindow)
        fail("the toolbar did not appear within " +
             std::to_string(e2e::kDefaultTimeout.count() / 1000) + " s");
    settle(m_toolbar);
    const QRect bar = m_x11->outerGeometry(m_toolbar);
    // No click has been sent yet, so a toolbar of another size ends the run before any control's
    // offset is applied to it.
    if (bar.size() != QSize(320, 40))
        fail("the toolbar is " + text(bar) + ", not 320x40");
    screenshot("screenshot-toolbar.png", bar, "the toolbar, as it starts");
}

void Demo::drawOnWhiteboard()
{
    step("opening the whiteboard");
    clickToolbar(toolbar::kWhiteboard.center());
    const WindowId board = m_program->waitForNewWindow({m_toolbar}, "Quillora");
    if (board == kNoWindow)
        fail("no whiteboard appeared after a click on its button");
    // It takes its final size once the window manager's frame is known.
    const bool placed = waitUntil([&] {
        // Two pixels either way are allowed in each direction, so 548 to 552 passes for a width of
        // 550.
        const QSize size = m_x11->outerGeometry(board).size();
        return std::abs(size.width() - kWhiteboardOuterSize.width()) <= 2 &&
               std::abs(size.height() - kWhiteboardOuterSize.height()) <= 2;
    });
    if (!placed)
        fail("the whiteboard is framed as " + text(m_x11->outerGeometry(board)) +
             ", not about 550x400");
    settle(board);

    // The page's top-left corner is the window's: everything below is in page coordinates.
    const QPoint page = m_x11->geometry(board).topLeft();
    // Takes the points by value and shifts the copy. The originals stay in page coordinates, which
    // the check of the saved files needs later.
    const auto at = [&](Polyline points) {
        for (QPoint& p : points)
            p += page;
        return points;
    };

    step("drawing a house and the sun in red, width 3 (left button)");
    // Plain polylines in page coordinates; the roof repeats its first point to close the triangle,
    // while the walls stay open at the top, where the roof's base completes them.
    const Polyline roof{{70, 170}, {180, 80}, {290, 170}, {70, 170}};
    const Polyline walls{{90, 170}, {90, 310}, {270, 310}, {270, 170}};
    const Polyline chimney{{222, 115}, {222, 88}, {247, 88}, {247, 135}};
    const Polyline door{{160, 310}, {160, 245}, {200, 245}, {200, 310}};
    std::vector<Polyline> red{roof, walls, chimney, door};
    for (const QRect pane : {QRect(105, 195, 40, 40), QRect(215, 195, 40, 40)}) {
        red.push_back(rectangle(pane));
        // The cross bars run through the centre, which QRect rounds down: the pane at (105, 195)
        // reaches to (144, 234), so its bars lie at x 124 and y 214.
        red.push_back(
            {QPoint(pane.center().x(), pane.top()), QPoint(pane.center().x(), pane.bottom())});
        red.push_back(
            {QPoint(pane.left(), pane.center().y()), QPoint(pane.right(), pane.center().y())});
    }
    const QPointF sun(450, 72);
    red.push_back(ellipse(sun, 28, 28, -90, 360));
    for (int ray = 0; ray < 8; ++ray) {
        // Eight rays 45 degrees apart, the first at 22.5. Each line is 54 long from the sun's
        // centre but drawn from 0.7 of that, about 38, which leaves a gap of some 10 pixels
        // outside the disc of radius 28.
        const QLineF beam = QLineF::fromPolar(54, ray * 45.0 + 22.5).translated(sun);
        red.push_back({beam.pointAt(0.7).toPoint(), beam.p2().toPoint()});
    }
    for (const Polyline& line : red)
        stroke(at(line), kRedButton, board);

    setPenWidth("8");
    step("drawing grass and a tree in green, width 8 (right button)");
    const Polyline grass{{30, 324}, {510, 324}};
    const Polyline trunk{{400, 318}, {400, 236}};
    // Ten degrees more than a full turn, so the end overlaps the start and the crown closes
    // without a notch.
    const Polyline crown = ellipse({400, 198}, 42, 40, 90, 370);
    // A move of one pixel, because a press and release on the spot draws nothing. At width 8 it
    // shows as a dot.
    const Polyline doorKnob{{190, 280}, {191, 280}};
    for (const Polyline& line : {grass, trunk, crown, doorKnob})
        stroke(at(line), kGreenButton, board);

    // The typed width must have reached the pen: the grass is 8 pixels thick, not 3.
    const QRect band(page + QPoint(40, 304), QSize(20, 40));
    // Lives outside the lambda so that the failure message can give the count of the last column
    // looked at.
    int thickness = 0;
    const bool thick = waitUntil([&] {
        const QImage image = m_x11->grabScreen(band);
        // The band is 20 columns wide and lies across the grass, clear of the house. Each column
        // has to hold 7 to 9 pure green pixels; one outside that range makes the wait try again
        // with a new grab, as the last paint may not be on the screen yet.
        for (int x = 0; x < image.width(); ++x) {
            thickness = 0;
            for (int y = 0; y < image.height(); ++y)
                thickness += image.pixel(x, y) == kGreen ? 1 : 0;
            if (thickness < 7 || thickness > 9)
                return false;
        }
        return true;
    });
    if (!thick)
        fail("the green grass is " + std::to_string(thickness) +
             " pixels thick, not 8: the typed width did not reach the pen");

    screenshot("screenshot-whiteboard.png", m_x11->outerGeometry(board),
               "the whiteboard with its drawing");
    // The middle of the line, (270, 324), lies well inside its thickness, so JPEG blur at the
    // edges does not disturb the colour that is probed.
    const QPoint onGrass = (grass.front() + grass.back()) / 2;
    save("whiteboard.bmp", "bmp", onGrass, kGreen, "the whiteboard's page, saved as BMP");
    save("whiteboard.jpg", "jpeg", onGrass, kGreen, "the whiteboard's page, saved as JPEG");
}

void Demo::annotateOverlay()
{
    step("opening the overlay over the desktop (the toolbar hides for the snapshot)");
    // By now this includes the whiteboard, which has the same title as the overlay; leaving out
    // the known windows is what tells the two apart.
    const std::vector<WindowId> known = m_program->windows();
    clickToolbar(toolbar::kOverlay.center());
    const WindowId overlay = m_program->waitForNewWindow(known, "Quillora");
    if (overlay == kNoWindow)
        fail("no overlay appeared after a click on its button");
    const QRect screen(QPoint(0, 0), kScreen);
    if (!waitUntil([&] { return m_x11->geometry(overlay) == screen; }))
        fail("the overlay is " + text(m_x11->geometry(overlay)) + ", not the whole screen");
    if (!waitUntil([&] { return m_x11->isViewable(m_toolbar); }))
        fail("the toolbar did not come back after the snapshot");
    settle(overlay);
    // Stored last, once the toolbar is visible again. From here on, toolbar clicks first wait
    // until the toolbar is stacked above the overlay.
    m_overlay = overlay;

    setPenWidth("5");
    step("circling the slide's title in green, pointing a red arrow at it, ticking two "
         "bullets");
    // The overlay covers the screen from (0, 0), so screen, window and saved picture share one set
    // of coordinates and nothing needs shifting as it did for the whiteboard.
    const QRect title = m_scene->slideTitle();
    const QPointF centre = QRectF(title).center();
    const qreal rx = title.width() / 2.0 + 30;
    const qreal ry = title.height() / 2.0 + 10;
    // A hand-drawn ring: a little more than once round, starting at its top left.
    stroke(ellipse(centre, rx, ry, 200, 372), kGreenButton, overlay);

    // The tip stops 12 pixels to the right of the ring; the tail is 150 further right and 26
    // higher.
    const QPoint tip = (centre + QPointF(rx + 12, 4)).toPoint();
    const QPoint tail = tip + QPoint(150, -26);
    stroke({tail, tip}, kRedButton, overlay);
    // The line starts at the tip, and setLength() and setAngle() keep the starting point. Both
    // barbs therefore leave the tip, 24 long and 30 degrees to either side of the shaft.
    const QLineF back(tip, tail);
    QLineF barb1 = back;
    barb1.setLength(24);
    barb1.setAngle(back.angle() + 30);
    QLineF barb2 = back;
    barb2.setLength(24);
    barb2.setAngle(back.angle() - 30);
    stroke({barb1.p2().toPoint(), tip, barb2.p2().toPoint()}, kRedButton, overlay);

    const std::vector<QRect>& bullets = m_scene->slideBullets();
    for (size_t i = 0; i < 2 && i < bullets.size(); ++i) {
        // The tick starts 50 pixels left of the bullet at half its height, goes down to (8, 9) and
        // then up to (24, -10), both counted from that start.
        const QPoint mid(bullets[i].left() - 50, bullets[i].center().y());
        stroke({mid, mid + QPoint(8, 9), mid + QPoint(24, -10)}, kGreenButton, overlay);
    }

    screenshot("screenshot-overlay.png", {}, "the overlay with its annotations, whole screen");
    // Halfway along the shaft is about 76 pixels from the tip, beyond the 24 pixel barbs and the
    // green ring, so the probe meets red alone.
    const QPoint shaft = ((QPointF(tip) + QPointF(tail)) / 2).toPoint();
    save("overlay.jpg", "jpeg", shaft, kRed, "the annotated overlay, saved as JPEG");
    save("overlay.bmp", "bmp", shaft, kRed, "the annotated overlay, saved as BMP");
}

void Demo::exitProgram()
{
    step("clicking Exit");
    clickToolbar(toolbar::kExit.center());
    // An empty result means that the program was still running when the wait ended, which is
    // reported apart from a wrong exit code.
    const std::optional<int> code = m_program->waitForExit();
    if (!code)
        fail("quillora still runs " + std::to_string(e2e::kDefaultTimeout.count() / 1000) +
             " s after Exit");
    if (*code != 0)
        fail("quillora ended with exit code " + std::to_string(*code) + ", not 0");
    step("quillora ended with exit code 0");
}

void Demo::run()
{
    std::error_code error;
    fs::create_directories(m_output, error);
    if (error)
        throw std::runtime_error("cannot create the output folder " + m_output.string() + ": " +
                                 error.message());
    // The path typed into the save dialog has to be a full one, since another process reads it.
    // canonical() fails on a missing path, so the folder is created first.
    m_output = fs::canonical(m_output);
    std::error_code ignored;
    // A failure picture left by an earlier run would otherwise look like one from this run.
    fs::remove(m_output / "failure-screen.png", ignored);
    step("output folder: " + m_output.string());

    step("starting Xvfb (1280x800x24) and openbox");
    m_x11 = std::make_unique<e2e::X11Session>(
        e2e::SessionOptions{kScreen.width(), kScreen.height(), e2e::WindowManager::Openbox});
    // Done before the scene and the program are started. A broken connection is then noticed by
    // checkInterrupted() and thrown, so the destructors still run and stop what was started.
    demo::surviveLostConnection(*m_x11);
    if (!demo::canType(*m_x11, (m_output / "overlay.jpg").string())) {
        // The dialog gets a path it can be typed; the files move over afterwards.
        m_staging = std::make_unique<e2e::TempDir>("quillora-demo-saves");
        step("the output folder's name cannot be typed on this keyboard map: saving through " +
             m_staging->path().string());
    }

    step("putting up the sample desktop: wallpaper, panel, slide viewer, notes");
    // Has to be up before the overlay opens, because the overlay shows a snapshot of the desktop
    // and the annotations are placed by the slide's title and bullets.
    m_scene = std::make_unique<demo::DesktopScene>(*m_x11);

    startProgram();
    drawOnWhiteboard();
    annotateOverlay();
    exitProgram();
}

} // namespace

// Exits with 0 when the session went through, 1 on a failure, 2 after the usage text, and 128 plus
// the signal number when interrupted.
int main(int argc, char** argv)
{
    if (argc > 2 ||
        (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::cerr << "usage: " << argv[0] << " [OUTPUT_DIR]   (default: ./demo-output)\n";
        return 2;
    }
    const fs::path output = argc == 2 ? fs::path(argv[1]) : fs::path("demo-output");

    // Stop at the next step, so that everything started so far is ended and removed.
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, onSignal);

    // Every temporary folder of the run, ours and those of the programs we start, goes in
    // here: a program ended by a signal (Ctrl+C reaches them all) leaves its own behind.
    const e2e::TempDir scratch("quillora-demo");
    // Set before anything is started, so that the child processes inherit it. The folder is
    // declared ahead of the Demo object and so outlives the programs using it.
    qputenv("TMPDIR", QByteArray::fromStdString(scratch.path().string()));
    // Qt wants a private runtime folder even without a display; the program gets its own.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(scratch.makeSubdir("runtime").string()));
    // Only for painting the sample desktop's text: no display of our own.
    std::vector<std::string> qtArguments{argv[0], "-platform", "offscreen"};
    // These point into the strings above, so they are collected once that vector is complete;
    // adding a string later could move the others and leave the pointers dangling.
    std::vector<char*> qtArgv;
    for (std::string& a : qtArguments)
        qtArgv.push_back(a.data());
    // Counted before the closing null is added, which argc must not include. QGuiApplication keeps
    // a reference to the count and uses the array, so both have to outlive it.
    int qtArgc = static_cast<int>(qtArgv.size());
    qtArgv.push_back(nullptr);
    QGuiApplication app(qtArgc, qtArgv.data());

    const auto start = std::chrono::steady_clock::now();
    std::vector<Written> written;
    int status = 0;
    try {
        // Lives inside the try block, so the program, the scene and the X server have been stopped
        // by the time an outer handler prints its message.
        Demo demo(output);
        // The list belongs to the Demo object and would go with it, so it is copied out on success
        // and on failure alike. The bare throw then passes on the original exception, keeping
        // Interrupted recognisable outside.
        const auto keepResults = [&] { written = demo.written(); };
        try {
            demo.run();
        } catch (...) {
            keepResults();
            throw;
        }
        keepResults();
    } catch (const Interrupted& e) {
        std::cerr << "quillora_demo: " << e.what() << "\n";
        // The shell's convention for a process ended by a signal: SIGINT, number 2, gives 130 and
        // SIGTERM, number 15, gives 143.
        status = 128 + static_cast<int>(g_signal);
    } catch (const std::exception& e) {
        std::cerr << "quillora_demo: FAILED: " << e.what() << "\n";
        status = 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!written.empty()) {
        std::cout << "\n"
                  << (status == 0 ? "Wrote" : "Before the failure, wrote") << " " << written.size()
                  << " files:\n";
        for (const Written& w : written) {
            std::error_code error;
            // With the error code given, a file that has vanished since is listed with 0 bytes
            // instead of throwing here, outside the try block.
            const auto bytes = fs::file_size(w.path, error);
            char size[32];
            std::snprintf(size, sizeof size, "%10llu bytes",
                          static_cast<unsigned long long>(error ? 0 : bytes));
            std::cout << "  " << size << "  " << w.path.string() << "\n"
                      << "                    " << w.what << "\n";
        }
    }
    char total[64];
    std::snprintf(total, sizeof total, "%.1f s", seconds);
    std::cout << (status == 0 ? "\nDemo finished in " : "\nDemo stopped after ") << total
              << "; X server, window manager and temporary folders removed.\n";
    return status;
}
