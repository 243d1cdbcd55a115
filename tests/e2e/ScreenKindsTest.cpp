// Screens other than the usual 24-bit one at scale 1: a 16-bit server, and a high-density
// screen where Qt scales the program by 2.

#include "E2eTest.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

constexpr QRgb kRed = qRgb(255, 0, 0);

class ScreenKindsTest : public e2e::JourneyTest {
protected:
    // Saves the open drawing through the real dialog and waits for a file of `size` bytes.
    void saveAs(const QString& file, qint64 size)
    {
        const WindowId dialog = openDialog(toolbar::kSave);
        ASSERT_NE(dialog, kNoWindow) << "no save dialog appeared";
        ASSERT_TRUE(x11().retypeField(dialog, file.toStdString())) << "the program does not answer";
        x11().tapKey("Return");
        EXPECT_TRUE(waitUntil([&] { return QFile(file).size() == size; }))
            << file.toStdString() << " is " << QFile(file).size() << " bytes, not " << size;
    }
    QTemporaryDir folder;
};

} // namespace

// A 16-bit screen: the overlay's snapshot and strokes keep the screen's colours and the saved
// bitmap is 16-bit, 5-5-5, at the screen's size; JPEG saving works there too.
TEST_P(ScreenKindsTest, SixteenBitScreenSavesSixteenBitBitmaps)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openOverlay());
    ASSERT_NO_FATAL_FAILURE(stroke({100, 300}, {300, 300}, 1));
    ASSERT_NO_FATAL_FAILURE(expectStroke({200, 300}, kRed, 3));

    const QSize screen = x11().screenSize();
    const QString bmp = folder.filePath("sixteen.bmp");
    ASSERT_NO_FATAL_FAILURE(saveAs(bmp, 54 + qint64(screen.width()) * 2 * screen.height()));
    const e2e::BmpFile h = e2e::readBmp(bmp);
    EXPECT_EQ(h.bitCount, 16);
    EXPECT_EQ(h.size, screen);
    // Row 300 from the top is stored (height - 1 - 300) rows from the file's pixel start.
    const qsizetype at = 54 + qsizetype(screen.height() - 1 - 300) * screen.width() * 2 + 200 * 2;
    ASSERT_GT(h.bytes.size(), at + 1);
    const auto word = static_cast<std::uint16_t>(uchar(h.bytes[at]) | uchar(h.bytes[at + 1]) << 8);
    EXPECT_EQ(word, 0x7C00) << "pure red in 5-5-5";

    const QString jpg = folder.filePath("sixteen.jpg");
    const WindowId dialog = openDialog(toolbar::kSave);
    ASSERT_NE(dialog, kNoWindow);
    ASSERT_TRUE(x11().retypeField(dialog, jpg.toStdString()));
    x11().tapKey("Return");
    EXPECT_TRUE(waitUntil([&] { return QImage(jpg).size() == screen; }));
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenKindsTest,
                         ::testing::Values(e2e::SessionOptions{1024, 768,
                                                               e2e::WindowManager::NoManager, 16}),
                         e2e::sessionName);

// Qt scaling the program on a 2560x1600 screen: the toolbar scales as one piece, strokes land
// under the pointer's device pixel, and saved files have the screen's device size.
class HighDensityTest : public ScreenKindsTest {
protected:
    void scaledJourney(const char* factor);
};

TEST_P(HighDensityTest, ScaleTwoKeepsDevicePixels)
{
    scaledJourney("2");
}

TEST_P(HighDensityTest, ScaleOneAndAHalfKeepsDevicePixels)
{
    scaledJourney("1.5");
}

void HighDensityTest::scaledJourney(const char* factor)
{
    const double scale = QByteArray(factor).toDouble();
    auto device = [scale](QPoint p) { return (QPointF(p) * scale).toPoint(); };
    toolbar = launch({}, {{"QT_SCALE_FACTOR", factor}}).waitForToolbar();
    ASSERT_NE(toolbar, kNoWindow) << programOutput();
    const QSize screen = x11().screenSize();
    const QSize bar = (QSizeF(toolbar::kSize) * scale).toSize();
    EXPECT_EQ(x11().outerGeometry(toolbar),
              QRect((screen.width() - bar.width()) / 2, 0, bar.width(), bar.height()));

    const QPoint origin = x11().outerGeometry(toolbar).topLeft();
    const std::vector<WindowId> known = program().windows();
    x11().click(origin + device(toolbar::kWhiteboard.center()));
    whiteboard = program().waitForNewWindow(known, "Quillora");
    ASSERT_NE(whiteboard, kNoWindow) << programOutput();
    // No window manager frames it: the page's window has all of the outer size.
    const QSize page = (QSizeF(e2e::kWhiteboardOuterSize) * scale).toSize();
    EXPECT_TRUE(waitUntil([&] { return x11().geometry(whiteboard).size() == page; }))
        << x11().describe(whiteboard);
    ASSERT_TRUE(x11().ping(whiteboard));

    const QPoint from = x11().geometry(whiteboard).topLeft() + QPoint(100, 200);
    const QPoint to = from + QPoint(300, 0);
    x11().drag(from, to, 1);
    ASSERT_TRUE(x11().ping(whiteboard));
    // Three device pixels thick, on the pointer's row.
    const QPoint mid = from + QPoint(150, 0);
    EXPECT_TRUE(waitUntil([&] { return e2e::runThrough(x11().grabScreen(), mid, kRed) == 3; }))
        << "no 3-pixel red stroke through the pointer's path at " << mid.x() << "," << mid.y();

    const QString bmp = folder.filePath("dense.bmp");
    const WindowId dialog = [&] {
        const std::vector<WindowId> before = program().windows();
        x11().click(origin + device(toolbar::kSave.center()));
        return waitForNewWindow(before);
    }();
    ASSERT_NE(dialog, kNoWindow) << "no save dialog appeared";
    ASSERT_TRUE(x11().retypeField(dialog, bmp.toStdString()));
    x11().tapKey("Return");
    const qint64 size = 54 + qint64(screen.width()) * 4 * screen.height();
    EXPECT_TRUE(waitUntil([&] { return QFile(bmp).size() == size; }));
    const e2e::BmpFile h = e2e::readBmp(bmp);
    EXPECT_EQ(h.size, screen);
}

INSTANTIATE_TEST_SUITE_P(Screens, HighDensityTest,
                         ::testing::Values(e2e::SessionOptions{2560, 1600,
                                                               e2e::WindowManager::NoManager}),
                         e2e::sessionName);
