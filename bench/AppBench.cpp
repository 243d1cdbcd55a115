#include "Bitmap.h"
#include "ScreenSource.h"
#include "TfrmFull.h"
#include "TfrmMain.h"
#include "ui_TfrmMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <fstream>
#include <string>

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

// Opening the overlay on the real X server, all but its 500 ms wait: hiding the toolbar,
// the screen grab, both images, showing the window. Also the resident memory it adds before
// the first stroke, in units of one screen image.
void BM_OpenOverlayOnScreen(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X server (scripts/bench.sh starts one)");
        return;
    }
    TfrmMain toolbar;
    frmMain = &toolbar;
    toolbar.setSnapshotDelayMs(0);
    toolbar.findChild<QTimer*>("tmr1")->stop();
    toolbar.show();
    QApplication::processEvents();
    const QSize screen = toolbar.drawingMonitor().deviceSize();
    double addedImages = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        toolbar.ui().btnFull->setChecked(true);
        toolbar.btnFullClick();
        state.PauseTiming();
        QApplication::processEvents();
        addedImages = double(residentKiB() - before) * 1024.0 /
                      (double(screen.width()) * screen.height() * 4.0);
        toolbar.ui().btnFull->setChecked(false);
        toolbar.btnFullClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["screen_images_added"] = addedImages;
    state.counters["width"] = screen.width();
}
BENCHMARK(BM_OpenOverlayOnScreen)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
