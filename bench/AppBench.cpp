#include "Bitmap.h"
#include "ScreenSource.h"
#include "TfrmFull.h"
#include "TfrmMain.h"
#include "WaylandSession.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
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
    TfrmMain toolbar;
    frmMain = &toolbar;
    toolbar.setSnapshotDelayMs(0);
    toolbar.show();
    QApplication::processEvents();
    const QSize screen = toolbar.drawingMonitor().deviceSize();
    const double imageBytes = double(screen.width()) * screen.height() * 4.0;
    double addedImages = 0;
    double peakImages = 0;
    QToolButton* btnFull = toolbar.findChild<QToolButton*>("btnFull");
    for (auto _ : state) {
        resetPeakResident();
        const long before = residentKiB();
        btnFull->setChecked(true);
        toolbar.btnFullClick();
        // A desktop's portal answers on the event loop.
        waitUntil([] { return !frmFull || !frmFull->snapshotPending(); });
        state.PauseTiming();
        peakImages =
            std::max(peakImages, double(residentKiB("VmHWM:") - before) * 1024.0 / imageBytes);
        QApplication::processEvents();
        addedImages = double(residentKiB() - before) * 1024.0 / imageBytes;
        btnFull->setChecked(false);
        toolbar.btnFullClick();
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
    for (auto _ : state) {
        QImage picture = QImageReader(file).read();
        picture.reinterpretAsFormat(QImage::Format_RGB32);
        placePicture(picture, monitor.deviceGeometry, target);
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
