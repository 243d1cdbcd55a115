// One long, fast stroke on the overlay of a private X server with openbox, drawn in the same
// run on Gromit-MPX, another screen pen, sent and measured the same way: a zig-zag of 10,000
// moves sent through XTest at 1,000 a second (a gaming mouse, a fast pen). Each move goes to a
// corner of the zig-zag; a move merged into the next on its way (by the toolkit while the pen
// is busy, or by the X server while a window manager holds the pointer still at the press)
// leaves its corner out, so the corners that show are the moves drawn. Then what the stroke
// cost the pen and the X server per move, the pen's peak memory, and at hand pace how long a
// move takes to reach the screen.

#include <benchmark/benchmark.h>

#include "ProgramLayout.h"
#include "QuilloraProcess.h"
#include "X11Session.h"

// After the driver's headers: Xlib's macros would break Qt's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Pen { Quillora, Gromit };

constexpr int kMoves = 10000;
constexpr auto kMovePace = std::chrono::microseconds(1000);
// A hand drawing slowly enough that each move is seen on its own.
constexpr int kLatencyMoves = 200;
constexpr auto kLatencyPace = std::chrono::milliseconds(8);
constexpr auto kCap = std::chrono::seconds(20);

// Program and system time of a process and all its threads, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: fields are counted after its closing parenthesis.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The peak resident memory so far, in megabytes.
double peakMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

bool isStrokeColour(QRgb pixel)
{
    return qRed(pixel) >= 180 && qGreen(pixel) <= 80 && qBlue(pixel) <= 80;
}

// The corners of a zig-zag that runs left to right and back in rows, below the toolbar:
// every move goes to the next corner, and no other segment passes within a pen's width of
// a corner, so that a merged move leaves its corner blank. Rows turn at their ends with a
// short step down, so that no long segment runs along a row's corners.
std::vector<QPoint> zigZag(QSize screen)
{
    const int scale = std::max(1, screen.height() / 1080);
    const int step = 4 * scale;
    const int height = 24 * scale;
    const int pitch = 40 * scale;
    const int left = 40 * scale;
    const int right = screen.width() - 40 * scale;
    std::vector<QPoint> corners;
    int row = 0;
    int x = left;
    int direction = 1;
    bool top = true;
    while (int(corners.size()) < kMoves + 1) {
        const int y = 80 * scale + row * pitch;
        corners.push_back({x, top ? y : y + height});
        top = !top;
        if (x + direction * step < left || x + direction * step > right) {
            // The turn: straight down to the next row's top, whichever end this is.
            direction = -direction;
            ++row;
            if (!top) {
                corners.push_back({x, y + height});
                top = true;
            }
            continue;
        }
        x += direction * step;
    }
    corners.resize(kMoves + 1);
    return corners;
}

// Keeps the given number of cores busy while it lives: other programs beside the pen.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyLoops()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Gromit-MPX as it starts from a desktop, with a fresh home, made to draw with its hot key.
class GromitProcess {
public:
    explicit GromitProcess(e2e::X11Session& session) : m_session(session)
    {
        m_home = m_dir.makeSubdir("home");
        m_process = std::make_unique<e2e::ChildProcess>(launch({"gromit-mpx"}));
    }
    pid_t pid() const { return m_process->pid(); }
    bool running() { return m_process->running(); }

    // Until it holds the pointer, which it does only while it draws.
    bool activate()
    {
        const bool started = e2e::waitUntil([&] { return hasWindow(); }, kCap);
        if (!started)
            return false;
        e2e::ChildProcess toggle(launch({"gromit-mpx", "--toggle"}));
        toggle.waitForExit(std::chrono::seconds(10));
        return e2e::waitUntil([&] { return pointerTaken(); }, kCap);
    }

private:
    e2e::LaunchOptions launch(std::vector<std::string> argv) const
    {
        e2e::LaunchOptions options;
        options.argv = std::move(argv);
        options.environment =
            e2e::environmentWithout({"DISPLAY", "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                                     "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"});
        e2e::setVariable(options.environment, "DISPLAY", m_session.displayName());
        e2e::setVariable(options.environment, "HOME", m_home.string());
        e2e::setVariable(options.environment, "XDG_RUNTIME_DIR", m_home.string());
        e2e::setVariable(options.environment, "NO_AT_BRIDGE", "1");
        e2e::setVariable(options.environment, "GDK_BACKEND", "x11");
        options.stdoutPath = m_dir.path() / "stdout.log";
        options.stderrPath = m_dir.path() / "stderr.log";
        return options;
    }
    bool hasWindow() const
    {
        for (e2e::WindowId w : m_session.overrideRedirectWindows())
            if (m_session.geometry(w).size() == m_session.screenSize())
                return true;
        for (e2e::WindowId w : m_session.clientWindows())
            if (m_session.wmClass(w).instance.find("gromit") != std::string::npos)
                return true;
        return false;
    }
    bool pointerTaken() const
    {
        Display* display = m_session.display();
        const int result = XGrabPointer(display, m_session.root(), False, 0, GrabModeAsync,
                                        GrabModeAsync, 0, 0, CurrentTime);
        if (result == GrabSuccess)
            XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return result == AlreadyGrabbed;
    }

    e2e::X11Session& m_session;
    e2e::TempDir m_dir{"quillora-bench-gromit"};
    std::filesystem::path m_home;
    std::unique_ptr<e2e::ChildProcess> m_process;
};

// The pen, started and ready to draw on the whole screen; its pid, or -1 with `why` set.
struct RunningPen {
    std::unique_ptr<e2e::QuilloraProcess> quillora;
    std::unique_ptr<GromitProcess> gromit;
    e2e::WindowId overlay = e2e::kNoWindow;
    pid_t pid = -1;
};

RunningPen startPen(e2e::X11Session& session, Pen pen, std::string& why)
{
    RunningPen running;
    if (pen == Pen::Gromit) {
        running.gromit = std::make_unique<GromitProcess>(session);
        if (!running.gromit->activate()) {
            why = "Gromit-MPX did not take the pointer";
            return running;
        }
        running.pid = running.gromit->pid();
        return running;
    }
    running.quillora = std::make_unique<e2e::QuilloraProcess>(session);
    const e2e::WindowId toolbar = running.quillora->waitForToolbar();
    if (toolbar == e2e::kNoWindow) {
        why = "the toolbar did not show";
        return running;
    }
    const std::vector<e2e::WindowId> known = running.quillora->windows();
    session.click(session.geometry(toolbar).topLeft() + e2e::toolbar::kOverlay.center());
    running.overlay = running.quillora->waitForNewWindow(known, "Quillora");
    const QRect screen(QPoint(0, 0), session.screenSize());
    if (running.overlay == e2e::kNoWindow ||
        !e2e::waitUntil([&] { return session.geometry(running.overlay) == screen; }) ||
        !session.ping(running.overlay)) {
        why = "the overlay did not open";
        return running;
    }
    running.pid = running.quillora->pid();
    return running;
}

// Until the pen has drawn everything that reached it: the program answers after the moves
// it was sent; Gromit-MPX has no such answer, so its last corner, or the screen standing
// still, has to do.
void waitUntilDrawn(e2e::X11Session& session, RunningPen& pen, QPoint last)
{
    if (pen.overlay != e2e::kNoWindow) {
        session.ping(pen.overlay, kCap);
        return;
    }
    QImage before;
    e2e::waitUntil(
        [&] {
            const QImage now = session.grabScreen();
            const bool still = now == before;
            before = now;
            return isStrokeColour(now.pixel(last)) && still;
        },
        kCap);
}

struct StrokeFigures {
    double drawn = 0;
    double penMicroseconds = 0;
    double serverMicroseconds = 0;
    double peakMegabytes = 0;
};

StrokeFigures fastStroke(e2e::X11Session& session, RunningPen& pen)
{
    Display* display = session.display();
    const std::vector<QPoint> corners = zigZag(session.screenSize());
    session.movePointer(corners.front());
    session.pressButton(1);
    const double penBefore = cpuSeconds(pen.pid);
    const double serverBefore = cpuSeconds(session.serverPid());
    const auto start = Clock::now();
    for (size_t i = 1; i < corners.size(); ++i) {
        std::this_thread::sleep_until(start + kMovePace * int(i));
        XTestFakeMotionEvent(display, -1, corners[i].x(), corners[i].y(), CurrentTime);
        XFlush(display);
    }
    session.releaseButton(1);
    waitUntilDrawn(session, pen, corners.back());
    StrokeFigures figures;
    figures.penMicroseconds = (cpuSeconds(pen.pid) - penBefore) * 1e6 / kMoves;
    figures.serverMicroseconds = (cpuSeconds(session.serverPid()) - serverBefore) * 1e6 / kMoves;
    figures.peakMegabytes = peakMegabytes(pen.pid);
    const QImage screen = session.grabScreen();
    int shown = 0;
    for (size_t i = 1; i < corners.size(); ++i)
        shown += isStrokeColour(screen.pixel(corners[i])) ? 1 : 0;
    figures.drawn = double(shown) / kMoves;
    return figures;
}

// Each move at hand pace, from its sending until its end point shows on the server, along a
// line at the bottom of the screen that the zig-zag leaves free.
std::vector<double> penLatencies(e2e::X11Session& session)
{
    Display* display = session.display();
    const QSize screen = session.screenSize();
    const int y = screen.height() - 20;
    const int step = std::max(2, (screen.width() - 80) / kLatencyMoves);
    session.movePointer({40, y});
    session.pressButton(1);
    std::vector<double> latencies;
    for (int i = 1; i <= kLatencyMoves; ++i) {
        const QPoint p(40 + i * step, y);
        const auto sent = Clock::now();
        XTestFakeMotionEvent(display, -1, p.x(), p.y(), CurrentTime);
        XFlush(display);
        // Looked at without a pause: the driver's waits poll too seldom for milliseconds.
        bool shown = false;
        while (!shown && Clock::now() - sent < std::chrono::seconds(2)) {
            XImage* pixel =
                XGetImage(display, session.root(), p.x(), p.y(), 1, 1, AllPlanes, ZPixmap);
            if (pixel) {
                const unsigned long value = XGetPixel(pixel, 0, 0);
                shown = isStrokeColour(
                    qRgb(int(value >> 16) & 0xff, int(value >> 8) & 0xff, int(value) & 0xff));
                XDestroyImage(pixel);
            }
            if (!shown)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (shown)
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_until(sent + kLatencyPace);
    }
    session.releaseButton(1);
    return latencies;
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

void BM_FastStroke(benchmark::State& state, Pen pen, QSize size, int busyLoops)
{
    e2e::SessionOptions options;
    options.width = size.width();
    options.height = size.height();
    options.windowManager = e2e::WindowManager::Openbox;
    std::unique_ptr<e2e::X11Session> session;
    try {
        session = std::make_unique<e2e::X11Session>(options);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::vector<double> drawn, penCpu, serverCpu, peak, latencyP50, latencyP99;
    for (auto _ : state) {
        std::string why;
        RunningPen running = startPen(*session, pen, why);
        if (running.pid < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        StrokeFigures figures;
        std::vector<double> latencies;
        {
            BusyLoops busy(busyLoops);
            const auto start = Clock::now();
            figures = fastStroke(*session, running);
            latencies = penLatencies(*session);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
        drawn.push_back(figures.drawn);
        penCpu.push_back(figures.penMicroseconds);
        serverCpu.push_back(figures.serverMicroseconds);
        peak.push_back(figures.peakMegabytes);
        latencyP50.push_back(percentile(latencies, 0.5));
        latencyP99.push_back(percentile(latencies, 0.99));
        session->releaseAllButtons();
    }
    state.counters["drawn"] = median(drawn);
    state.counters["drawn_min"] = *std::min_element(drawn.begin(), drawn.end());
    state.counters["pen_us_per_move"] = median(penCpu);
    state.counters["server_us_per_move"] = median(serverCpu);
    state.counters["peak_MB"] = median(peak);
    state.counters["latency_p50_ms"] = median(latencyP50);
    state.counters["latency_p99_ms"] = median(latencyP99);
}

// Median of five fresh starts each; the two pens one after the other in the same run, so
// that both meet the same load from whatever else runs on the machine.
#define STROKE_BENCHMARK(name, size, busy)                                                         \
    BENCHMARK_CAPTURE(BM_FastStroke, Quillora_##name, Pen::Quillora, size, busy)                   \
        ->Iterations(5)                                                                            \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kSecond);                                                                \
    BENCHMARK_CAPTURE(BM_FastStroke, Gromit_##name, Pen::Gromit, size, busy)                       \
        ->Iterations(5)                                                                            \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kSecond)

STROKE_BENCHMARK(1080p, QSize(1920, 1080), 0);
STROKE_BENCHMARK(4K, QSize(3840, 2160), 0);
STROKE_BENCHMARK(1080p_TwoBusyLoops, QSize(1920, 1080), 2);
STROKE_BENCHMARK(4K_TwoBusyLoops, QSize(3840, 2160), 2);

// What the program was measured at before moves shared their paints and the snapshot was
// packed, side by side with the present build on this machine: the budgets that follow
// from "no worse" and "half of".
constexpr double kFormerServerMicroseconds = 154;
constexpr double kFormerPeak1080pMegabytes = 58;

// Shows the results as they come and keeps each case's counters for the budgets.
class BudgetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // "BM_FastStroke/Quillora_4K/iterations:5/manual_time" -> "Quillora_4K"
            std::string name = run.benchmark_name();
            name = name.substr(name.find('/') + 1);
            name = name.substr(0, name.find('/'));
            for (const auto& [key, counter] : run.counters)
                m_figures[name][key] = counter.value;
        }
    }
    void printBudgets() const
    {
        std::printf("\nBudgets (median of five; Gromit-MPX in the same run):\n");
        for (const char* size : {"1080p", "4K"}) {
            for (const char* load : {"", "_TwoBusyLoops"}) {
                const std::string quillora = std::string("Quillora_") + size + load;
                const std::string gromit = std::string("Gromit_") + size + load;
                const bool busy = *load != 0;
                check(quillora, "drawn", busy ? 0.98 : 0.995, true);
                if (busy)
                    continue;
                const double gromitCpu = figure(gromit, "pen_us_per_move");
                if (gromitCpu > 0)
                    check(quillora, "pen_us_per_move", 0.25 * gromitCpu, false,
                          "0.25x Gromit-MPX's");
                check(quillora, "server_us_per_move", kFormerServerMicroseconds / 2, false,
                      "half of the former");
                check(quillora, "latency_p99_ms", 4, false);
                if (std::string(size) == "4K") {
                    const double gromitPeak = figure(gromit, "peak_MB");
                    if (gromitPeak > 0)
                        check(quillora, "peak_MB", 0.8 * gromitPeak, false, "0.8x Gromit-MPX's");
                } else {
                    check(quillora, "peak_MB", kFormerPeak1080pMegabytes, false, "the former");
                }
            }
        }
    }

private:
    double figure(const std::string& name, const std::string& key) const
    {
        const auto run = m_figures.find(name);
        if (run == m_figures.end())
            return -1;
        const auto value = run->second.find(key);
        return value == run->second.end() ? -1 : value->second;
    }
    void check(const std::string& name, const std::string& key, double budget, bool atLeast,
               const char* what = "") const
    {
        const double value = figure(name, key);
        if (value < 0)
            return;
        const bool met = atLeast ? value >= budget : value <= budget;
        std::printf("  %-28s %-20s %10.3f %s %10.3f %-20s %s\n", name.c_str(), key.c_str(), value,
                    atLeast ? ">=" : "<=", budget, what, met ? "met" : "MISSED");
    }

    std::map<std::string, std::map<std::string, double>> m_figures;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printBudgets();
    benchmark::Shutdown();
    return 0;
}
