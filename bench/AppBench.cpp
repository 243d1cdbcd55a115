#include "Bitmap.h"
#include "ScreenSource.h"
#include "TfrmFull.h"
#include "TfrmMain.h"
#include "WaylandSession.h"
#include "ui_TfrmMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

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
    for (auto _ : state) {
        resetPeakResident();
        const long before = residentKiB();
        toolbar.ui().btnFull->setChecked(true);
        toolbar.btnFullClick();
        state.PauseTiming();
        peakImages =
            std::max(peakImages, double(residentKiB("VmHWM:") - before) * 1024.0 / imageBytes);
        QApplication::processEvents();
        addedImages = double(residentKiB() - before) * 1024.0 / imageBytes;
        toolbar.ui().btnFull->setChecked(false);
        toolbar.btnFullClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["screen_images_added"] = addedImages;
    state.counters["screen_images_peak"] = peakImages;
    state.counters["width"] = screen.width();
}
BENCHMARK(BM_OpenOverlayOnScreen)->Unit(benchmark::kMillisecond)->Iterations(20);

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
