/*
 * Runs the program under test on X servers shared between tests and gives the tests their steps
 * and checks. A test names its session, launches the program into it and works the toolbar with
 * synthetic clicks and keys, then compares grabs of the screen with what should be there. Since
 * windows and painting arrive late, most checks poll until they hold. TearDown() records a failure
 * and cleans the server up for the next test. The lists at the end say which sessions a suite is
 * run on.
 */
#include "E2eTest.h"

#include <QColor>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

namespace e2e {

namespace {

// Keeps one server for each distinct set of options, started on first use and reused by later
// tests.
class SessionPool : public ::testing::Environment {
public:
    static SessionPool& instance()
    {
        // Owned by GoogleTest once registered.
        static SessionPool* pool = new SessionPool;
        return *pool;
    }

    // An unseen set of options gets an empty slot, which is then filled. The reference stays good
    // while the map grows, but not once an unhealthy session has been replaced, so tests should
    // ask anew rather than keep it.
    X11Session& get(const SessionOptions& options)
    {
        auto& slot = m_sessions[options];
        // A server that died in an earlier test would fail every later one.
        if (slot && !slot->healthy())
            slot.reset();
        if (!slot)
            slot = std::make_unique<X11Session>(options);
        return *slot;
    }

    void TearDown() override { m_sessions.clear(); }

private:
    std::map<SessionOptions, std::unique_ptr<X11Session>> m_sessions;
};

// GoogleTest owns it from here on, and ends the servers after the last test.
[[maybe_unused]] ::testing::Environment* const sessionPool =
    ::testing::AddGlobalTestEnvironment(&SessionPool::instance());

// Parameterised tests have slashes in their names, which would be taken for folders in a path. A
// suite "Desktops/DesktopJourneyTest" becomes "Desktops_DesktopJourneyTest".
std::string fileNameFor(const ::testing::TestInfo& test)
{
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : name)
        if (c == '/' || c == ' ')
            c = '_';
    return name;
}

} // namespace

// startProgram() asks this to decide whether to wait for a still screen before the first click.
bool dropsClicksOnNewWindows(const SessionOptions& options)
{
    return options.windowManager == WindowManager::Enlightenment ||
           options.desktop == Desktop::GnomeShell;
}

// True only when the session calls for root and the process does not run as root. As root the
// answer is false for every session.
bool needsRoot(const SessionOptions& options)
{
    return (options.desktop != Desktop::BareManager ||
            options.windowManager == WindowManager::Enlightenment) &&
           ::geteuid() != 0;
}

// The link leads to the running test binary, so the picture lands beside it whatever the current
// folder is.
std::filesystem::path failurePicture(const std::string& name)
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / (name + ".png");
}

X11Session& sharedSession(const SessionOptions& options)
{
    return SessionPool::instance().get(options);
}

// Only borrows the session: the pool owns it, and it lives on after the test.
void E2eTest::useSession(const SessionOptions& options)
{
    m_session = &sharedSession(options);
}

// The new process object is built before the old one is destroyed, so a test that launches twice
// should stop the first program itself. The reference is good until the next launch or TearDown().
QuilloraProcess& E2eTest::launch(const std::vector<std::string>& arguments,
                                 const QuilloraProcess::Environment& environment)
{
    if (!m_session)
        throw std::logic_error("useSession() first");
    m_program = std::make_unique<QuilloraProcess>(*m_session, arguments, environment);
    return *m_program;
}

std::string E2eTest::programOutput() const
{
    if (!m_program)
        return "(no program started)";
    return "program stdout:\n" + m_program->standardOutput() + "\nprogram stderr:\n" +
           m_program->standardError();
}

// The order matters: the picture and the output are taken while the program still runs, then it is
// stopped, then its temporary folder is looked at. The process object goes last of these, because
// it is what names the folder.
void E2eTest::TearDown()
{
    if (!m_session)
        return;
    if (HasFailure()) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path file = failurePicture(fileNameFor(*test));
        if (m_session->saveScreenshot(file))
            std::cerr << "screen at the end of the test: " << file.string() << "\n";
        if (m_program)
            std::cerr << programOutput() << "\n";
    }
    // What one test leaves behind must not reach the next on the same server.
    m_session->releaseAllButtons();
    if (m_program) {
        // Ended as a logout ends it, the program leaves no temporary file behind.
        m_program->stop();
        EXPECT_EQ(listFiles(m_program->tmpDir()), "") << "left in the program's TMPDIR";
    }
    m_program.reset();
    m_session->destroyHelperWindows();
    // Parks the pointer in the bottom left corner, for example at (0, 799) on a screen 800 high,
    // so each test starts with it in the same place.
    m_session->movePointer({0, m_session->screenSize().height() - 1});
}

std::string ImageDifference::text() const
{
    if (count == 0)
        return "no difference";
    return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first.x()) +
           ", " + std::to_string(first.y()) + "): " + colourName(actual) + " instead of " +
           colourName(expected);
}

// Counts the pixels inside the region that differ by more than the tolerance in red, green or
// blue; alpha is ignored. With a tolerance of 4, 250 matches 254 but not 255. Both images must
// have 32 bits per pixel, as rows are read as QRgb.
ImageDifference compareImages(const QImage& actual, const QImage& expected, const QRegion& where,
                              int tolerance)
{
    const auto near = [tolerance](QRgb a, QRgb e) {
        return std::abs(qRed(a) - qRed(e)) <= tolerance &&
               std::abs(qGreen(a) - qGreen(e)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(e)) <= tolerance;
    };
    ImageDifference difference;
    if (actual.size() != expected.size() || actual.isNull()) {
        // Images that cannot be compared must not pass for equal, and zero would mean no
        // difference.
        difference.count = -1;
        return difference;
    }
    // Clipping to the image keeps the row pointers and columns below within bounds, whatever
    // region the caller gave. A region wholly outside compares nothing and so finds no difference.
    for (const QRect& rect : where.intersected(expected.rect())) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
            const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            for (int x = rect.left(); x <= rect.right(); ++x) {
                if (near(a[x], e[x]))
                    continue;
                // Row by row within each rectangle: the first one found is the top left-most
                // of its rectangle, enough to point at.
                if (difference.count++ == 0) {
                    difference.first = {x, y};
                    difference.expected = e[x];
                    difference.actual = a[x];
                }
            }
        }
    }
    return difference;
}

// Measures the unbroken vertical run of the colour through p, walking up and then down from it.
// With the colour in rows 8 to 12 and p in row 10 it returns 5 and sets top to 8. If p is outside
// or has another colour it returns 0 and leaves top as it was.
int runThrough(const QImage& image, QPoint p, QRgb colour, int* top)
{
    const auto is = [&](int y) {
        return (image.pixel(p.x(), y) & 0xffffffu) == (colour & 0xffffffu);
    };
    if (!image.rect().contains(p) || !is(p.y()))
        return 0;
    int first = p.y();
    while (first > 0 && is(first - 1))
        --first;
    int last = p.y();
    while (last + 1 < image.height() && is(last + 1))
        ++last;
    if (top)
        *top = first;
    return last - first + 1;
}

// Looks for a square of the colour in one pass over the image, without testing each possible
// corner.
bool hasSolidSquare(const QImage& image, QRgb colour, int side)
{
    // Runs of the colour per column, carried down the rows.
    std::vector<int> down(static_cast<std::size_t>(image.width()), 0);
    for (int y = 0; y < image.height(); ++y) {
        int across = 0;
        for (int x = 0; x < image.width(); ++x) {
            auto& d = down[static_cast<std::size_t>(x)];
            d = (image.pixel(x, y) & 0xffffffu) == (colour & 0xffffffu) ? d + 1 : 0;
            // A column counts once its run reaches down far enough, and enough such columns side
            // by side complete a square whose bottom row is y. For a side of 3, columns 4 to 6
            // with the colour in rows 7 to 9 are found at x = 6, y = 9.
            across = d >= side ? across + 1 : 0;
            if (across >= side)
                return true;
        }
    }
    return false;
}

std::string colourName(QRgb colour)
{
    return QColor(colour).name().toStdString();
}

// Reads just the header fields the tests need. If the file cannot be opened or is too short, size
// keeps its default, which callers polling for a saved file take as not there yet.
BmpFile readBmp(const QString& path)
{
    QFile f(path);
    BmpFile bmp;
    if (!f.open(QIODevice::ReadOnly))
        return bmp;
    bmp.bytes = f.readAll();
    // The 14 bytes of the file header and the 40 of the info header; the fields read below all lie
    // within them.
    if (bmp.bytes.size() < 54)
        return bmp;
    const auto* d = reinterpret_cast<const uchar*>(bmp.bytes.constData());
    // BMP numbers are little-endian, so the bytes are put together by hand: 80 07 00 00 in
    // hexadecimal gives 0x780, or 1920.
    const auto word = [d](int at) {
        return static_cast<std::int32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 |
                                         d[at + 3] << 24);
    };
    bmp.size = QSize(word(18), word(22));
    bmp.bitCount = d[28] | d[29] << 8;
    return bmp;
}

// Puts each entry, subfolders included, on a line of its own. An empty folder gives an empty
// string, which TearDown() relies on. A folder that does not exist makes the iterator throw.
std::string listFiles(const std::filesystem::path& folder)
{
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        text += "\n  " + entry.path().string();
    return text;
}

// A failed assertion only leaves the function it stands in, so callers have to wrap this and the
// other steps in ASSERT_NO_FATAL_FAILURE to stop as well.
void JourneyTest::startProgram()
{
    toolbar = launch().waitForToolbar();
    ASSERT_NE(toolbar, kNoWindow) << "no toolbar appeared\n" << programOutput();
    ASSERT_NO_FATAL_FAILURE(settle());
    if (dropsClicksOnNewWindows(GetParam()))
        waitForStillScreen();
}

// Waits for an answer from the program and then from the window manager, so that the next step
// does not overtake work still under way in either.
void JourneyTest::settle()
{
    ASSERT_TRUE(x11().ping(toolbar)) << "the program does not answer";
    ASSERT_TRUE(x11().syncWithWindowManager()) << "the window manager does not answer";
}

void JourneyTest::clickControl(const QRect& control, unsigned button)
{
    x11().click(onToolbar(control.center()), button);
}

void JourneyTest::moveToolbarTo(QPoint topLeft)
{
    const QPoint grip = onToolbar(toolbar::kLogo.center());
    // The logo is gripped at its centre and moved by the distance from the toolbar's present
    // corner to the wanted one, so the corner itself ends at topLeft.
    x11().drag(grip, grip + (topLeft - toolbarRect().topLeft()), 1, 20);
    ASSERT_TRUE(waitUntil([&] {
        // The distances across and down are added: one pixel off in both directions passes, two
        // across and one down does not.
        return (toolbarRect().topLeft() - topLeft).manhattanLength() <= 2;
    })) << "the toolbar stays at "
        << toolbarRect().x() << ", " << toolbarRect().y();
    ASSERT_NO_FATAL_FAILURE(settle());
}

void JourneyTest::openWhiteboard()
{
    // The list has to be taken before the click, or the new window could already be in it and
    // never count as new.
    const std::vector<WindowId> known = program().windows();
    clickControl(toolbar::kWhiteboard);
    whiteboard = program().waitForNewWindow(known, "Quillora");
    ASSERT_NE(whiteboard, kNoWindow) << "no whiteboard appeared\n" << programOutput();
    // It takes its final size once the window manager's frame is known.
    EXPECT_TRUE(waitUntil([&] {
        return x11().outerGeometry(whiteboard).size() == kWhiteboardOuterSize;
    })) << x11().describe(whiteboard);
    ASSERT_TRUE(x11().ping(whiteboard)) << "the program does not answer";
    ASSERT_NO_FATAL_FAILURE(settle());
}

// The control that opened the whiteboard also closes it, so this must be called only while one is
// open; otherwise the click would open one.
void JourneyTest::closeWhiteboard()
{
    clickControl(toolbar::kWhiteboard);
    expectWindowGone(whiteboard, "the whiteboard");
    whiteboard = kNoWindow;
    ASSERT_NO_FATAL_FAILURE(settle());
}

QRect JourneyTest::pageView()
{
    // The scroll bars' breadth and then some: the page shows left of and above them.
    constexpr int kScrollBarRoom = 20;
    return x11().geometry(whiteboard).adjusted(0, 0, -kScrollBarRoom, -kScrollBarRoom);
}

void JourneyTest::openOverlay()
{
    const std::vector<WindowId> known = program().windows();
    clickControl(toolbar::kOverlay);
    // The title is the program's, as the toolbar's and the whiteboard's; a dialog's is not.
    overlay = program().waitForNewWindow(known, "Quillora");
    ASSERT_NE(overlay, kNoWindow) << "no overlay appeared\n" << programOutput();
    // The overlay may appear before it has its final size, so the wait is for it to cover the
    // whole screen from the origin.
    const QRect screen(QPoint(0, 0), x11().screenSize());
    EXPECT_TRUE(waitUntil([&] { return x11().geometry(overlay) == screen; }))
        << x11().describe(overlay);
    ASSERT_TRUE(x11().ping(overlay)) << "the program does not answer";
    ASSERT_NO_FATAL_FAILURE(settle());
}

void JourneyTest::closeOverlay()
{
    clickControl(toolbar::kOverlay);
    expectWindowGone(overlay, "the overlay");
    overlay = kNoWindow;
    ASSERT_NO_FATAL_FAILURE(settle());
    // A fading overlay would still show in a picture of the screen taken right after this.
    waitForStillScreen();
}

int JourneyTest::colourTolerance() const
{
    // mutter dithers its picture of the screen from frame to frame, by up to three steps
    // from a window's own pixels (measured).
    return isMutterFamily(windowManager()) ? 4 : 0;
}

QRect JourneyTest::toolbarArea()
{
    // mutter casts a shadow around the frameless toolbar, onto whatever lies below.
    const int shadow = isMutterFamily(windowManager()) ? 32 : 0;
    return toolbarRect().adjusted(-shadow, -shadow, shadow, shadow);
}

void JourneyTest::waitForStillScreen()
{
    // Only the compositing managers fade windows in and out.
    const WindowManager wm = windowManager();
    if (!isMutterFamily(wm) && wm != WindowManager::KWin && wm != WindowManager::Enlightenment)
        return;
    e2e::waitForStillScreen(x11(), colourTolerance());
}

// Compares each grab with the one before it, at least 150 ms apart, until two agree within the
// tolerance. The outcome of the wait is not reported, so a screen that keeps moving does not fail
// the test here.
void waitForStillScreen(X11Session& x11, int tolerance)
{
    QImage last = x11.grabScreen();
    waitUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        QImage now = x11.grabScreen();
        const bool still = !compareImages(now, last, QRegion(now.rect()), tolerance);
        last = std::move(now);
        return still;
    });
}

void JourneyTest::stroke(QPoint from, QPoint to, unsigned button)
{
    x11().drag(from, to, button);
}

// Grabs the area again until it matches, since painting may lag behind the action. The region is
// in the coordinates of the expected image, not of the screen, and an empty one means the whole
// image. After a failure the text describes the last grab.
void JourneyTest::expectScreen(const QRect& area, const QImage& expected, const QRegion& where,
                               const char* what)
{
    const QRegion region = where.isEmpty() ? QRegion(expected.rect()) : where;
    ImageDifference difference;
    const bool same = waitUntil([&] {
        difference = compareImages(x11().grabScreen(area), expected, region, colourTolerance());
        return !difference;
    });
    EXPECT_TRUE(same) << what << " differs from what it should show: " << difference.text()
                      << " (in the screen's coordinates, add " << area.x() << ", " << area.y()
                      << ")";
}

// Checks a horizontal stroke from p to the right: every column must hold exactly the given number
// of rows, starting half of it above p. A thickness of 7 at y = 80 means rows 77 to 83, an even 6
// means rows 77 to 82. Too thick a stroke fails just as too thin a one does.
void JourneyTest::expectStroke(QPoint p, QRgb colour, int thickness, int columns)
{
    // Room for the widest stroke the tests draw.
    constexpr int kReach = 128;
    const QRect area(p.x(), p.y() - kReach, columns, 2 * kReach + 1);
    std::string seen;
    const bool drawn = waitUntil([&] {
        const QImage image = x11().grabScreen(area);
        // The area starts kReach rows above p, so p is always at (0, 128) in the grab.
        const QPoint at = p - area.topLeft();
        for (int x = 0; x < image.width(); ++x) {
            int top = 0;
            const int run = runThrough(image, {x, at.y()}, colour, &top);
            if (run != thickness || top != at.y() - thickness / 2) {
                seen = std::to_string(run) + " rows from y = " + std::to_string(area.y() + top) +
                       " at x = " + std::to_string(p.x() + x) + ", where the pixel is " +
                       colourName(image.pixel(x, at.y()));
                return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(drawn) << "no stroke of " << colourName(colour) << ", " << thickness
                       << " rows thick, through (" << p.x() << ", " << p.y() << "): " << seen;
}

// Alt+H goes to the dialog's HTML field, and Ctrl+A selects what is there so that the typed text
// replaces it.
void JourneyTest::typeHtmlColour(const char* html)
{
    x11().tapChord({"Alt_L", "h"});
    x11().tapChord({"Control_L", "a"});
    x11().typeText(html);
}

// Puts the focus back into the HTML field first, so Enter does not act on whatever else the test
// last used in the dialog.
void JourneyTest::acceptColourDialog(WindowId dialog)
{
    x11().tapChord({"Alt_L", "h"});
    x11().tapKey("Return");
    expectWindowGone(dialog, "the colour dialog, after Enter");
}

void JourneyTest::pickColour(const QRect& button, const char* html)
{
    const WindowId dialog = openDialog(button);
    ASSERT_NE(dialog, kNoWindow) << "no colour dialog appeared";
    typeHtmlColour(html);
    acceptColourDialog(dialog);
}

// Notes the windows before the click, so the dialog can be told apart by being new; its title
// depends on the language.
WindowId JourneyTest::openDialog(const QRect& control)
{
    const std::vector<WindowId> known = program().windows();
    clickControl(control);
    return waitForNewWindow(known);
}

// Returns kNoWindow if nothing appeared, which callers have to check. A window that does not get
// the focus or does not answer is still returned.
WindowId JourneyTest::waitForNewWindow(const std::vector<WindowId>& known)
{
    const WindowId w = program().waitForAnyNewWindow(known);
    // Keys go wherever the focus is: the dialog has to have it and be ready for them.
    if (w != kNoWindow)
        waitUntil([&] { return x11().focusedClient() == w; });
    if (w != kNoWindow)
        x11().ping(w);
    return w;
}

void JourneyTest::showPicture()
{
    const QSize screen = x11().screenSize();
    HelperWindowOptions options;
    // On a 1280 by 800 screen this is a window of 1200 by 700; under mutter and its relatives the
    // size becomes 896 by 560.
    options.geometry = QRect(40, 60, screen.width() - 80, screen.height() - 100);
    // mutter maximises a window that nearly fills the screen, some while after it appeared.
    if (isMutterFamily(windowManager()))
        options.geometry.setSize(QSize(screen.width() * 7 / 10, screen.height() * 7 / 10));
    options.title = "a picture on the screen";
    options.pattern = true;
    picture = x11().createHelperWindow(options);
}

// Builds the screen as it should look without the toolbar: a real grab in which the toolbar's
// rectangle is replaced by the helper window's pattern. This holds only while the toolbar lies
// wholly over the picture. The pattern is counted from the window's own corner, hence the
// subtraction of origin.
QImage JourneyTest::screenWithPictureForToolbar()
{
    waitForStillScreen();
    QImage image = x11().grabScreen();
    const QRect bar = toolbarRect();
    const QPoint origin = x11().geometry(picture).topLeft();
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x)
            image.setPixel(
                x, y, 0xff000000u | static_cast<QRgb>(helperPatternPixel(QPoint(x, y) - origin)));
    return image;
}

QRegion JourneyTest::outsidePictureFrame()
{
    // A desktop's own panel (fluxbox has one) lives its own life: a clock, the active
    // window's title. Only the work area is ours to judge.
    // mutter's shadow around the frame also follows the focus.
    const int shadow = isMutterFamily(windowManager()) ? 48 : 0;
    const QRect frame = x11().outerGeometry(picture).adjusted(-shadow, -shadow, shadow, shadow);
    // The frame is cut out first and the picture's content put back afterwards; the other way
    // round the content would be cut out too. What stays out is the border and title bar, which
    // change with the focus.
    return (QRegion(screenRect()) - QRegion(frame) + QRegion(x11().geometry(picture)))
        .intersected(x11().workArea());
}

// Does not end the test, so callers go on even if the window stays.
void JourneyTest::expectWindowGone(WindowId w, const char* what)
{
    EXPECT_TRUE(program().waitForWindowGone(w)) << what << " is still there";
}

namespace {
constexpr WindowManager kOpenbox = WindowManager::Openbox;
constexpr WindowManager kNone = WindowManager::NoManager;
} // namespace

std::vector<SessionOptions> allSessions()
{
    return {{1280, 800, kOpenbox}, {1280, 800, kNone}, {1920, 1080, kOpenbox}, {1920, 1080, kNone}};
}

std::vector<SessionOptions> oneSizeSessions()
{
    return {{1280, 800, kOpenbox}, {1280, 800, kNone}};
}

std::vector<SessionOptions> windowManagerSessions()
{
    return {{1280, 800, kOpenbox}, {1920, 1080, kOpenbox}};
}

// Leaves out Openbox and the bare server, which the lists above already cover.
std::vector<SessionOptions> otherWindowManagers()
{
    std::vector<SessionOptions> sessions;
    for (WindowManager wm :
         {WindowManager::Mutter, WindowManager::Xfwm4, WindowManager::KWin, WindowManager::Fluxbox})
        sessions.push_back({1280, 800, wm});
    return sessions;
}

// Openbox comes first, then the other managers, with the bare server between the two groups:
// eleven sessions, all of 1280 by 800.
std::vector<SessionOptions> everyWindowManager()
{
    std::vector<SessionOptions> sessions = otherWindowManagers();
    sessions.insert(sessions.begin(), {1280, 800, kOpenbox});
    sessions.push_back({1280, 800, kNone});
    for (WindowManager wm : {WindowManager::Marco, WindowManager::Muffin, WindowManager::Ukwm,
                             WindowManager::BudgieWm, WindowManager::IceWm})
        sessions.push_back({1280, 800, wm});
    return sessions;
}

std::vector<SessionOptions> wholeDesktops()
{
    std::vector<SessionOptions> sessions;
    for (Desktop desktop :
         {Desktop::GnomeShell, Desktop::Xfce, Desktop::Mate, Desktop::Cinnamon, Desktop::Plasma})
        sessions.push_back(desktopSession(desktop));
    return sessions;
}

// GoogleTest builds test names from this, so no two sessions in one suite may share a name.
std::string sessionName(const ::testing::TestParamInfo<SessionOptions>& info)
{
    return info.param.name();
}

// GoogleTest finds this through the namespace of SessionOptions, so it has to stay in e2e. Failure
// messages then show the session's name.
void PrintTo(const SessionOptions& options, std::ostream* out)
{
    *out << options.name();
}

} // namespace e2e
