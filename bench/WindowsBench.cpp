/*
 * Times the drawing windows through Qt's own event handling, with a FakeHost supplying the monitor
 * and snapshot and collecting the stroke records. Each benchmark sets up its host, creates a
 * window on the heap, drives it or merely opens it, then closes it and delivers the deferred
 * deletions while the host is still in scope. The random walks use fixed seeds, so runs repeat the
 * same input. Besides time, the touch and stylus benchmark reports how many records were added per
 * move sent.
 */
#include "DrawingArea.h"
#include "FakeHost.h"
#include "MouseEvents.h"
#include "OverlayWindow.h"
#include "WhiteboardWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <random>

namespace {

// One handled move: the segment, its record and the synchronous repaint, on an overlay of
// the given screen size.
void BM_HandledMove(benchmark::State& state)
{
    FakeHost host;
    host.monitor =
        testMonitor({0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
    const QSize size = host.monitor.deviceSize();
    host.snapshot = QImage(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill gives the snapshot defined content.
    host.snapshot.fill(Qt::darkCyan);
    auto* full = new OverlayWindow(host);
    // Handles the events queued by opening the window, so that they do not fall inside the first
    // timed move.
    QApplication::processEvents();
    auto* pb1 = full->findChild<DrawingArea*>("pb1");
    QPoint p(size.width() / 2, size.height() / 2);
    sendMouse(pb1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, p);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> step(-6, 6);
    for (auto _ : state) {
        p += QPoint(step(rng), step(rng));
        p.setX(std::clamp(p.x(), 0, size.width() - 1));
        p.setY(std::clamp(p.y(), 0, size.height() - 1));
        sendMouse(pb1, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, p);
    }
    sendMouse(pb1, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, p);
    full->close();
    // Deferred deletions wait for an event loop and none runs here, so they are delivered by hand
    // before host goes out of scope.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_HandledMove)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

// Fidelity of fingers and a stylus: every move sent to the overlay's drawing area, as Qt
// delivers a touch screen's and a tablet's events, must become a segment. Counts the segments
// drawn per move sent (1 is every one) for one finger, two fingers at once, and a stylus.
void BM_TouchAndPenFidelity(benchmark::State& state)
{
    const int fingers = static_cast<int>(state.range(0));
    // The argument 0 selects the stylus; a positive one is the number of fingers.
    const bool stylus = fingers == 0;
    FakeHost host;
    host.monitor = testMonitor({0, 0, 1920, 1080});
    host.snapshot = QImage(host.monitor.deviceSize(), QImage::Format_RGB32);
    host.snapshot.fill(Qt::darkCyan);
    auto* full = new OverlayWindow(host);
    QApplication::processEvents();
    auto* area = full->findChild<DrawingArea*>("pb1");
    // Fingers through Qt's own delivery from the window system, as a touch screen's come.
    static QPointingDevice* const touchScreen =
        QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    QPointingDevice pen(
        "stylus", 2002, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    const auto touch = [&](QEventPoint::State pointState, QPoint at) {
        // The sequence gathers the points and sends them as one touch event when it is destroyed
        // at the end of this lambda, so two fingers arrive together.
        auto sequence = QTest::touchEvent(area, touchScreen);
        for (int f = 0; f < fingers; ++f) {
            const QPoint finger = at + QPoint(0, 200 * f);
            if (pointState == QEventPoint::Pressed)
                sequence.press(f, finger);
            else
                sequence.move(f, finger);
        }
    };
    const auto tablet = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                            QPoint at) {
        QTabletEvent event(type, &pen, QPointF(at), QPointF(at), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                           button, held);
        QApplication::sendEvent(area, &event);
    };
    QPoint p(400, 300);
    if (stylus)
        tablet(QEvent::TabletPress, Qt::LeftButton, Qt::LeftButton, p);
    else
        touch(QEventPoint::Pressed, p);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> step(1, 6);
    std::int64_t sent = 0;
    // Taken after the press, so records made by the press do not count as drawn moves.
    const std::size_t before = host.full.count();
    for (auto _ : state) {
        // X grows by 1 to 6 and y changes by -2 to 3, so successive moves never have the same
        // position.
        p += QPoint(step(rng), step(rng) - 3);
        // Wraps x into 400 to 1399: 1402 becomes 400 + 1002 % 1000 = 402.
        p.setX(400 + (p.x() - 400) % 1000);
        p.setY(std::clamp(p.y(), 0, 600));
        if (stylus)
            tablet(QEvent::TabletMove, Qt::NoButton, Qt::LeftButton, p);
        else
            touch(QEventPoint::Updated, p);
        // One touch event carries a move for each finger, so with two fingers it counts as two.
        sent += stylus ? 1 : fingers;
    }
    state.counters["drawn_per_sent"] = double(host.full.count() - before) / double(sent);
    full->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_TouchAndPenFidelity)
    ->ArgName("fingers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

// Opening the overlay without its wait: images, snapshot copy, replay of the empty list, show.
void BM_OpenOverlay(benchmark::State& state)
{
    FakeHost host;
    host.monitor = testMonitor({0, 0, 1920, 1080});
    host.snapshot = QImage(host.monitor.deviceSize(), QImage::Format_RGB32);
    host.snapshot.fill(Qt::darkCyan);
    for (auto _ : state) {
        auto* full = new OverlayWindow(host);
        // Closing stays out of the measured time, yet has to happen in each pass so that windows
        // do not pile up.
        state.PauseTiming();
        full->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenOverlay)->Unit(benchmark::kMillisecond);

// Reopening the whiteboard over a million logged segments of realistic strokes.
void BM_ReopenWhiteboard1M(benchmark::State& state)
{
    FakeHost host;
    host.monitor = testMonitor({0, 0, 1920, 1080});
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> step(-8, 8);
    std::uniform_int_distribution<int> width(0, 9);
    int x = 900;
    int y = 500;
    for (int i = 0; i < 1'000'000; ++i) {
        const int nx = std::clamp(x + step(rng), 0, 1919);
        const int ny = std::clamp(y + step(rng), 0, 1079);
        // Seven draws in ten give width 3; the others draw again for a width from 1 to 10.
        const int w = width(rng) < 7 ? 3 : 1 + width(rng);
        host.form.append({0xFF, w, x, y, nx, ny});
        x = nx;
        y = ny;
    }
    for (auto _ : state) {
        auto* form = new WhiteboardWindow(host);
        state.PauseTiming();
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReopenWhiteboard1M)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the construction of QApplication, which picks its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
