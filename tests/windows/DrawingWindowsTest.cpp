#include "DrawingArea.h"
#include "FakeHost.h"
#include "MouseEvents.h"
#include "OverlayWindow.h"
#include "StrokeRecords.h"
#include "WhiteboardWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// Counts paint events, to tell a synchronous repaint from a deferred one.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What the window system was last given of the widget: the window's backing store, which
// only a paint changes (QWidget::grab() would paint afresh).
QImage shownOnScreen(QWidget* w)
{
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage checkerboard(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, ((x / 8 + y / 8) % 2) ? qRgb(30, 60, 90) : qRgb(200, 180, 10));
    return img;
}

class DrawingWindows : public ::testing::Test {
protected:
    void TearDown() override
    {
        delete overlay.data();
        delete whiteboard.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    FakeHost host;
    // The windows a test made, deleted after it if still there.
    QPointer<OverlayWindow> overlay;
    QPointer<WhiteboardWindow> whiteboard;
};

} // namespace

TEST_F(DrawingWindows, OverlayShowsTheSnapshotTakenWithTheToolbarHidden)
{
    host.snapshot = checkerboard(host.monitor.deviceSize());
    auto* full = new OverlayWindow(host);
    overlay = full;
    EXPECT_EQ(host.calls, QStringList({"hide", "capture", "show"}));
    EXPECT_TRUE(host.toolbarVisible);
    ASSERT_NE(full->drawing(), nullptr);
    EXPECT_EQ(full->drawing()->image(), host.snapshot);
    // Once packed, the snapshot is kept only packed: the working image is the one
    // screen-sized copy, and a stroke draws into it without copying it first. (The stand-in
    // host's picture, which it handed over without copying, goes its own way first.)
    host.snapshot = host.snapshot.copy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return full->snapshotPacked(); }));
    EXPECT_TRUE(full->drawing()->image().isDetached());
    EXPECT_EQ(full->snapshot(), host.snapshot);
    EXPECT_TRUE(full->isVisible());
    EXPECT_EQ(full->windowTitle(), "Quillora");
    EXPECT_TRUE(full->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(full->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(DrawingWindows, OverlayStrokeDrawsLogsAndShowsEverySegment)
{
    host.snapshot = checkerboard(host.monitor.deviceSize());
    overlay = new OverlayWindow(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));
    auto* pb1 = overlay->findChild<DrawingArea*>("pb1");
    ASSERT_NE(pb1, nullptr);
    EXPECT_EQ(pb1->pos(), QPoint(0, 0));
    EXPECT_EQ(pb1->size(), host.monitor.deviceSize());
    PaintCounter counter;
    pb1->installEventFilter(&counter);
    sendMouse(pb1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {10, 10});
    const int before = counter.paints;
    sendMouse(pb1, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {40, 10});
    EXPECT_EQ(counter.paints, before) << "painted inside the move, not with the moves queued";
    sendMouse(pb1, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, {40, 30});
    sendMouse(pb1, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {40, 30});
    ASSERT_EQ(host.full.count(), 2u);
    EXPECT_EQ(host.form.count(), 0u);
    EXPECT_EQ(overlay->drawing()->pixel(25, 10), qRgb(255, 0, 0));
    EXPECT_EQ(overlay->drawing()->pixel(40, 20), qRgb(0, 255, 0));
    EXPECT_EQ(overlay->snapshot(), host.snapshot) << "the snapshot is never drawn on";
    // What the screen shows is the image, once the event loop has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnScreen(pb1) == overlay->drawing()->image(); }));
    EXPECT_GT(counter.paints, before);
}

// Moves that come faster than the event loop turns: each one a segment of its own, in the
// order sent, drawn into the image, and all of them on the screen once the loop has run. The
// zig-zag goes back and forth over the same pixels and changes colour as it goes, so that a
// segment lost, merged or drawn out of order leaves other pixels.
struct BurstCase {
    const char* name;
    int moves;
    // Moves handed over before the event loop runs once.
    int movesPerTurn;
};

class OverlayBursts : public DrawingWindows, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(OverlayBursts, EveryMoveIsOneSegmentInOrderAndShown)
{
    const BurstCase& c = GetParam();
    host.snapshot = checkerboard(host.monitor.deviceSize());
    overlay = new OverlayWindow(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay));
    auto* pb1 = overlay->findChild<DrawingArea*>("pb1");
    ASSERT_NE(pb1, nullptr);
    QPoint last(20, 20);
    sendMouse(pb1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, last);
    StrokeList expected;
    for (int i = 1; i <= c.moves; ++i) {
        const QPoint p(20 + (i % 9) * 7, i % 2 ? 60 : 20);
        const bool right = (i / 5) % 2;
        sendMouse(pb1, QEvent::MouseMove, Qt::NoButton,
                  right ? Qt::LeftButton | Qt::RightButton : Qt::LeftButton, p);
        expected.append({right ? 0x00FF00 : 0x0000FF, 3, last.x(), last.y(), p.x(), p.y()});
        last = p;
        if (i % c.movesPerTurn == 0)
            QCoreApplication::processEvents();
    }
    sendMouse(pb1, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, last);
    EXPECT_EQ(strokeRecords(host.full), strokeRecords(expected));
    Bitmap drawn(host.snapshot.width(), host.snapshot.height());
    drawn.copyFrom(host.snapshot);
    replayStrokes(expected, drawn);
    EXPECT_EQ(overlay->drawing()->image(), drawn.image());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnScreen(pb1) == drawn.image(); }))
        << "a segment drawn into the image never reached the screen";
}

INSTANTIATE_TEST_SUITE_P(Moves, OverlayBursts,
                         ::testing::Values(BurstCase{"OneAtATime", 40, 1},
                                           BurstCase{"InBunches", 400, 7},
                                           BurstCase{"AllAtOnce", 400, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingWindows, OverlayResetRestoresTheSnapshotAndCloseDropsEverything)
{
    host.snapshot = checkerboard(host.monitor.deviceSize());
    overlay = new OverlayWindow(host);
    QPointer<OverlayWindow> full = overlay;
    sendStroke(full->findChild<DrawingArea*>("pb1"), Qt::LeftButton, {{5, 5}, {100, 100}});
    full->resetImage();
    EXPECT_EQ(full->drawing()->image(), host.snapshot);
    full->close();
    EXPECT_EQ(host.full.count(), 0u);
    EXPECT_EQ(full->drawing(), nullptr);
    full->repaint(); // no image: paints white, never from a released image
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(full.isNull());
}

TEST_F(DrawingWindows, OverlayWhoseImageCannotBeMadeStaysHiddenAndSafe)
{
    host.monitor = testMonitor({0, 0, 200000, 200000});
    auto* full = new OverlayWindow(host);
    overlay = full;
    EXPECT_EQ(host.errors.size(), 1);
    EXPECT_FALSE(full->isVisible());
    EXPECT_TRUE(host.toolbarVisible);
    EXPECT_EQ(full->drawing(), nullptr);
    full->resetImage();
    full->save();
    EXPECT_FALSE(host.calls.contains("save"));
    full->repaint();
    full->close();
}

TEST_F(DrawingWindows, OverlayFailingWhileTheToolbarIsHiddenShowsTheToolbarAgain)
{
    host.failCapture = true;
    overlay = new OverlayWindow(host);
    EXPECT_EQ(host.errors, QStringList({"capture failed"}));
    EXPECT_TRUE(host.toolbarVisible);
    EXPECT_FALSE(overlay->isVisible());
}

// Memory that runs out mid-stroke is told from the event loop, once; nothing escapes the
// pointer event, the list keeps what it had, and the stroke is over.
TEST_F(DrawingWindows, AStrokeThatRunsOutOfMemoryEndsAndIsToldFromTheEventLoop)
{
    whiteboard = new WhiteboardWindow(host);
    // Up to the end of a block, so that the next record needs memory.
    host.memory.fail = true;
    try {
        for (;;)
            host.form.append({1, 1, 0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
    }
    const std::size_t filled = host.form.count();
    sendStroke(whiteboard->page(), Qt::LeftButton, {{10, 10}, {60, 10}, {90, 10}});
    EXPECT_TRUE(host.errors.isEmpty()) << "not from inside the pointer event";
    EXPECT_EQ(host.form.count(), filled);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(host.errors, QStringList{std::bad_alloc().what()});
    EXPECT_EQ(whiteboard->drawing()->pixel(80, 10), qRgb(255, 255, 255))
        << "the stroke ended at the first segment that could not be kept";
}

TEST_F(DrawingWindows, WhiteboardOpensWhiteAndReplaysItsList)
{
    whiteboard = new WhiteboardWindow(host);
    ASSERT_NE(whiteboard->drawing(), nullptr);
    EXPECT_EQ(whiteboard->drawing()->image().size(), host.monitor.deviceSize());
    QImage white(host.monitor.deviceSize(), QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(whiteboard->drawing()->image(), white);
    sendStroke(whiteboard->page(), Qt::RightButton, {{10, 10}, {60, 70}, {300, 20}});
    host.pen.width = 9;
    host.pen.right = 0xFF0000;
    sendStroke(whiteboard->page(), Qt::RightButton, {{0, 199}, {319, 0}});
    const QImage drawn = whiteboard->drawing()->image();
    whiteboard->close();
    EXPECT_EQ(host.form.count(), 3u) << "closing keeps the whiteboard's strokes";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    host.pen.width = 1;
    whiteboard = new WhiteboardWindow(host);
    EXPECT_EQ(whiteboard->drawing()->image(), drawn);
    whiteboard->resetImage();
    EXPECT_EQ(whiteboard->drawing()->image(), white);
}

TEST_F(DrawingWindows, WhiteboardPageSitsAtTheScrollOriginSoPositionsArePageCoordinates)
{
    host.monitor = testMonitor({0, 0, 1200, 900}, {0, 0, 1200, 860});
    whiteboard = new WhiteboardWindow(host);
    auto* area = whiteboard->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(whiteboard->page()->size(), host.monitor.deviceSize());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(whiteboard));
    QApplication::processEvents();
    EXPECT_EQ(whiteboard->frameGeometry(), QRect(1200 - 550, 860 - 400, 550, 400));
    area->verticalScrollBar()->setValue(300);
    area->horizontalScrollBar()->setValue(200);
    const QPoint pageTopLeft = whiteboard->page()->mapTo(whiteboard, QPoint(0, 0));
    EXPECT_EQ(pageTopLeft, QPoint(-200, -300));
    // A press in the viewport's corner lands on page pixel (200, 300).
    sendStroke(whiteboard->page(), Qt::LeftButton, {{200, 300}, {220, 300}});
    EXPECT_EQ(host.form.item(0).x1, 200);
    EXPECT_EQ(host.form.item(0).y1, 300);
}

TEST_F(DrawingWindows, WhiteboardWhoseImageCannotBeMadeStaysHidden)
{
    host.monitor = testMonitor({0, 0, 200000, 200000});
    whiteboard = new WhiteboardWindow(host);
    EXPECT_EQ(host.errors.size(), 1);
    EXPECT_FALSE(whiteboard->isVisible());
    whiteboard->resetImage();
    whiteboard->save();
    whiteboard->repaint();
    EXPECT_FALSE(host.calls.contains("save"));
}

// A projector right of the primary monitor, its work area above a 28-pixel panel.
const Monitor kProjector = testMonitor({1280, 0, 1024, 768}, {1280, 0, 1024, 740}, "PROJ");

TEST_F(DrawingWindows, OverlayIsMadeForTheMonitorItOpensOn)
{
    host.monitor = kProjector;
    host.snapshot = checkerboard(kProjector.deviceSize());
    overlay = new OverlayWindow(host);
    EXPECT_EQ(host.captured, kProjector) << "the snapshot is of that monitor";
    EXPECT_EQ(overlay->drawing()->image(), host.snapshot);
    EXPECT_EQ(overlay->monitor(), kProjector);
    EXPECT_EQ(overlay->geometry(), kProjector.geometry);
}

TEST_F(DrawingWindows, WhiteboardSitsInItsMonitorsCornerWithAPageOfItsSize)
{
    host.monitor = kProjector;
    whiteboard = new WhiteboardWindow(host);
    EXPECT_EQ(whiteboard->drawing()->image().size(), kProjector.deviceSize());
    EXPECT_EQ(whiteboard->page()->size(), kProjector.deviceSize());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(whiteboard));
    QApplication::processEvents();
    EXPECT_EQ(whiteboard->frameGeometry(), QRect(1280 + 1024 - 550, 740 - 400, 550, 400));
}

// Panels as desktops ship them: the whiteboard's bottom-right corner is the work area's,
// whatever lies at the top or the left, when it opens and when it moves to another monitor.
TEST_F(DrawingWindows, WhiteboardMeetsTheWorkAreasCornerBesideAnyPanels)
{
    struct Desktop {
        const char* panels;
        QRect workArea;
    };
    const Desktop desktops[] = {
        {"a top bar", {0, 32, 1920, 1048}},
        {"top and bottom panels", {0, 25, 1920, 1031}},
        {"a left dock and a top bar", {64, 27, 1856, 1053}},
        {"a right panel", {0, 0, 1870, 1080}},
    };
    for (const Desktop& d : desktops) {
        SCOPED_TRACE(d.panels);
        const Monitor monitor = testMonitor({0, 0, 1920, 1080}, d.workArea);
        const QRect expected(d.workArea.right() + 1 - 550, d.workArea.bottom() + 1 - 400, 550, 400);
        host.monitor = monitor;
        whiteboard = new WhiteboardWindow(host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(whiteboard));
        QApplication::processEvents();
        EXPECT_EQ(whiteboard->frameGeometry(), expected) << "opened";

        whiteboard->moveToCornerOf(testMonitor({1920, 0, 1280, 1024}, {1920, 0, 1280, 1000}));
        whiteboard->moveToCornerOf(monitor);
        QApplication::processEvents();
        EXPECT_EQ(whiteboard->frameGeometry(), expected) << "moved back";
        delete whiteboard.data();
    }
}

TEST_F(DrawingWindows, WhiteboardStrokesOffASmallerPageComeBackOnALargerOne)
{
    host.monitor = testMonitor({0, 0, 640, 480});
    whiteboard = new WhiteboardWindow(host);
    sendStroke(whiteboard->page(), Qt::LeftButton, {{20, 20}, {600, 450}});
    const QImage large = whiteboard->drawing()->image();
    whiteboard->close();

    struct Opening {
        const char* monitor;
        QSize size;
    };
    const Opening openings[] = {{"smaller", {320, 200}}, {"larger again", {640, 480}}};
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.monitor);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host.monitor = testMonitor(QRect(QPoint(0, 0), o.size));
        whiteboard = new WhiteboardWindow(host);
        EXPECT_EQ(whiteboard->drawing()->image(), large.copy(QRect(QPoint(0, 0), o.size)));
        EXPECT_EQ(host.form.count(), 1u);
        whiteboard->close();
    }
}
