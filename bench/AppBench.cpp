#include "Bitmap.h"
#include "DrawingSession.h"
#include "KWinFakeInput.h"
#include "MutterRemoteSeat.h"
#include "OverlayWindow.h"
#include "PortalFile.h"
#include "ScreenSource.h"
#include "StrokeList.h"
#include "Toolbar.h"
#include "WaylandSession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QInputDevice>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTouchEvent>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// "VmRSS:" now, or "VmHWM:", the most since the last resetPeakResident().
long residentKiB(const char* which = "VmRSS:")
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == which) {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

// Runs the event loop, asleep between its events, until the condition holds: a loop that
// polls would take the processor from the desktop that takes the picture.
template <typename Condition> void waitUntil(Condition condition)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(1);
    if (!condition())
        loop.exec();
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Opening the overlay on the real X server, all but its 500 ms wait: hiding the toolbar,
// the screen grab (or, in a Wayland session, the screenshot portal's picture), both images,
// showing the window. Also the resident memory it adds before the first stroke, and the most
// it held on the way, in units of one screen image.
void BM_OpenOverlayOnScreen(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server (scripts/bench.sh starts one)");
        return;
    }
    Toolbar toolbar(nullptr, std::chrono::milliseconds(0));
    auto* overlayToggle = toolbar.findChild<QToolButton*>(QStringLiteral("btnFull"));
    DrawingSession& session = toolbar.session();
    toolbar.show();
    QApplication::processEvents();
    const QSize screen = session.drawingMonitor().deviceSize();
    const double imageBytes = double(screen.width()) * screen.height() * 4.0;
    double addedImages = 0;
    double peakImages = 0;
    for (auto _ : state) {
        resetPeakResident();
        const long before = residentKiB();
        overlayToggle->setChecked(true);
        toolbar.toggleOverlay();
        // A desktop's portal answers on the event loop.
        waitUntil(
            [&session] { return !session.overlay() || !session.overlay()->snapshotPending(); });
        state.PauseTiming();
        peakImages =
            std::max(peakImages, double(residentKiB("VmHWM:") - before) * 1024.0 / imageBytes);
        QApplication::processEvents();
        addedImages = double(residentKiB() - before) * 1024.0 / imageBytes;
        overlayToggle->setChecked(false);
        toolbar.toggleOverlay();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["screen_images_added"] = addedImages;
    state.counters["screen_images_peak"] = peakImages;
    state.counters["width"] = screen.width();
}
BENCHMARK(BM_OpenOverlayOnScreen)->Unit(benchmark::kMillisecond)->Iterations(20);

// The desktop's picture alone, as the overlay asks for it: in a Wayland session the portal's
// round trip (the portal, the compositor, the file it writes) and our reading of its file.
void BM_TakeScreenPicture(benchmark::State& state)
{
    const std::unique_ptr<ScreenSource> source = ScreenSource::forThisSession();
    const Monitor monitor = source->monitors().front();
    QImage target(monitor.deviceSize(), QImage::Format_RGB32);
    for (auto _ : state) {
        bool done = false;
        const PendingCaptureHandle pending = source->capture(
            monitor, 0, [&]() -> QImage& { return target; },
            [&](const CaptureResult& result) {
                done = true;
                if (!result.taken)
                    state.SkipWithError(qPrintable(result.failure));
            });
        waitUntil([&] { return done; });
    }
    state.counters["width"] = monitor.deviceSize().width();
}
BENCHMARK(BM_TakeScreenPicture)->Unit(benchmark::kMillisecond)->Iterations(10);

// Our part of a portal's answer: reading its PNG file of the screen (here one written from a
// picture of this screen, as the portal writes it) and opaque in the image the overlay shows.
void BM_ReadPortalPicture(benchmark::State& state)
{
    const std::unique_ptr<ScreenSource> source = ScreenSource::forThisSession();
    const Monitor monitor = source->monitors().front();
    QImage target(monitor.deviceSize(), QImage::Format_RGB32);
    bool done = false;
    const PendingCaptureHandle pending = source->capture(
        monitor, 0, [&]() -> QImage& { return target; },
        [&](const CaptureResult&) { done = true; });
    waitUntil([&] { return done; });
    QTemporaryDir folder;
    const QString file = folder.filePath("screen.png");
    target.save(file, "PNG");
    const QString answered = folder.filePath("answered.png");
    for (auto _ : state) {
        // A file of the portal's is removed once read, as the request's own.
        state.PauseTiming();
        QFile::copy(file, answered);
        timespec asked{};
        ::clock_gettime(CLOCK_REALTIME, &asked);
        state.ResumeTiming();
        const PortalFile::Taken taken =
            PortalFile::take(answered, asked, PortalFile::limitFor(monitor.deviceSize()));
        if (taken.outcome != PortalFile::Outcome::Picture) {
            state.SkipWithError("the portal's file was not read");
            break;
        }
        placePicture(opaquePicture(taken.picture), monitor.deviceGeometry, target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["width"] = monitor.deviceSize().width();
}
BENCHMARK(BM_ReadPortalPicture)->Unit(benchmark::kMillisecond);

// Counts the touch points a widget reads that moved: the touch screen's updates as the
// program gets them, after the compositor and Xwayland.
class MovedPointCounter : public QObject {
public:
    std::int64_t moved = 0;
    std::int64_t ended = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::TouchUpdate || event->type() == QEvent::TouchEnd) {
            for (const QEventPoint& point : static_cast<QTouchEvent*>(event)->points()) {
                moved += point.state() == QEventPoint::Updated;
                ended += point.state() == QEventPoint::Released;
            }
        }
        return false;
    }
};

bool hasTouchScreen()
{
    const auto devices = QInputDevice::devices();
    return std::any_of(devices.begin(), devices.end(), [](const QInputDevice* device) {
        return device->type() == QInputDevice::DeviceType::TouchScreen;
    });
}

// Runs the event loop for a while, as the program's does between a finger's moves.
void runEventsFor(int milliseconds)
{
    QDeadlineTimer until(milliseconds);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        std::max<qint64>(1, until.remainingTime()));
}

// Runs the event loop until the condition holds, for at most `limit` milliseconds; whether
// it held.
template <typename Condition> bool waitFor(Condition condition, int limit)
{
    QDeadlineTimer until(limit);
    while (!condition() && !until.hasExpired())
        runEventsFor(10);
    return condition();
}

// A touch lifted as soon as it came goes nowhere: a tap lasts a little.
template <typename Seat> void tap(Seat& seat, QPoint p)
{
    seat.touchDown(0, p.x(), p.y());
    runEventsFor(20);
    seat.touchUp(0);
}

// Fingers end to end, in GNOME Shell's session or KWin's: the compositor's own touch screen
// (mutter's remote desktop, KWin's fake input), the compositor, Xwayland's XInput 2.2 touches
// and Qt, to the overlay open over the screen. Counts the segments drawn per moved touch point
// the program read (1 is every one), and the moved points read per move sent (below 1 when the
// compositor and Xwayland merge moves that come close together), for one finger and two at
// once, their moves `pace` milliseconds apart.
template <typename Seat> void fingersThrough(benchmark::State& state, Seat& seat);

void BM_FingersThroughTheShell(benchmark::State& state)
{
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME")) {
        MutterRemoteSeat seat;
        fingersThrough(state, seat);
    } else if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE")) {
        KWinFakeInput seat;
        fingersThrough(state, seat);
    } else {
        state.SkipWithError("needs GNOME Shell's or KWin's session (scripts/bench.sh starts them)");
    }
}

template <typename Seat> void fingersThrough(benchmark::State& state, Seat& seat)
{
    const int fingers = static_cast<int>(state.range(0));
    const int pace = static_cast<int>(state.range(1));
    if (const QString why = seat.start(); !why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    // mutter makes its touch screen at the first touch, which is lost: taps near a corner (not
    // at the screen's edges, whose touches the shell keeps for its swipes) until the X server
    // has it. KWin's is there from the start.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    for (int tries = 0; !hasTouchScreen() && tries < 20; ++tries) {
        tap(seat, QPoint(100, screen.height() - 100));
        waitFor(hasTouchScreen, 1000);
    }
    if (!hasTouchScreen()) {
        state.SkipWithError("no touch screen came");
        return;
    }
    Toolbar toolbar(nullptr, std::chrono::milliseconds(0));
    DrawingSession& session = toolbar.session();
    toolbar.show();
    toolbar.findChild<QToolButton*>(QStringLiteral("btnFull"))->setChecked(true);
    toolbar.toggleOverlay();
    waitUntil([&session] { return !session.overlay() || !session.overlay()->snapshotPending(); });
    if (!session.overlay()) {
        state.SkipWithError("the overlay did not open");
        return;
    }
    QWidget* area = session.overlay()->findChild<QWidget*>(QStringLiteral("pb1"));
    MovedPointCounter counter;
    area->installEventFilter(&counter);
    // Taps there, which draw nothing, until the overlay reads one.
    for (int tries = 0; counter.ended == 0 && tries < 20; ++tries) {
        tap(seat, QPoint(100, screen.height() - 100));
        waitFor([&] { return counter.ended > 0; }, 1000);
    }
    if (counter.ended == 0) {
        state.SkipWithError("no touch reached the overlay");
        return;
    }
    counter.moved = 0;
    const StrokeList& strokes = session.overlayStrokes();
    const std::size_t drawnBefore = strokes.count();
    std::int64_t sent = 0;
    int row = 0;
    for (auto _ : state) {
        const std::int64_t endedBefore = counter.ended;
        for (int f = 0; f < fingers; ++f)
            seat.touchDown(f, 100, 100 + 40 * (row + f));
        runEventsFor(pace);
        for (int m = 1; m <= 50; ++m) {
            for (int f = 0; f < fingers; ++f)
                seat.touchMotion(f, 100 + 20 * m, 100 + 40 * (row + f));
            sent += fingers;
            runEventsFor(pace);
        }
        for (int f = 0; f < fingers; ++f)
            seat.touchUp(f);
        if (!waitFor([&] { return counter.ended >= endedBefore + fingers; }, 10'000)) {
            state.SkipWithError("a finger's lift did not reach the overlay");
            break;
        }
        row = (row + fingers) % 12;
    }
    const double drawn = double(strokes.count() - drawnBefore);
    state.counters["drawn_per_read"] = counter.moved ? drawn / double(counter.moved) : 0.0;
    state.counters["read_per_sent"] = sent ? double(counter.moved) / double(sent) : 0.0;
    toolbar.findChild<QToolButton*>(QStringLiteral("btnFull"))->setChecked(false);
    toolbar.toggleOverlay();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_FingersThroughTheShell)
    ->ArgNames({"fingers", "pace_ms"})
    ->Args({1, 20})
    ->Args({2, 20})
    ->Args({1, 5})
    ->Args({2, 5})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(resources);
    WaylandSession::preferXwayland();
    QApplication app(argc, argv);
    // As the program has it: every move the window system reports is read on its own. Set
    // before the application, Qt's X11 platform would turn the merging on again.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
