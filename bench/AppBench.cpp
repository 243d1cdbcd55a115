#include "Bitmap.h"
#include "DrawingSession.h"
#include "OverlayWindow.h"
#include "PortalFile.h"
#include "ScreenSource.h"
#include "Toolbar.h"
#include "WaylandSession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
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

} // namespace

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(resources);
    WaylandSession::preferXwayland();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
