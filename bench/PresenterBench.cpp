// The toolbar during a presentation, on private X servers under the window managers classrooms
// run: how soon it is back above another program's fresh fullscreen slides, and how seldom the
// program wakes while nobody touches anything.

#include <benchmark/benchmark.h>

#include "QuilloraProcess.h"
#include "Slideshow.h"
#include "X11Session.h"

// After the driver's headers: Xlib's macros would break Qt's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using e2e::WindowManager;

// Far beyond the budget of 100 ms, so that only a toolbar that never comes back fails.
constexpr auto kCap = std::chrono::seconds(5);
// A manager may restack the slides again a little later (once it has given them the focus,
// say): the toolbar only counts as back when it stays above this long.
constexpr auto kStaysAbove = std::chrono::milliseconds(300);
// Between two looks at the stack, so that our queries do not crowd out the program's requests
// at the same server on a busy machine.
constexpr auto kPollPause = std::chrono::microseconds(250);

// The size of the projectors classrooms have.
e2e::SessionOptions sessionOptions(WindowManager manager)
{
    e2e::SessionOptions options;
    options.width = 1280;
    options.height = 800;
    options.windowManager = manager;
    return options;
}

// Bottom to top.
std::vector<Window> rootChildren(Display* display, Window root)
{
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return {};
    std::vector<Window> order(children, children + count);
    if (children)
        XFree(children);
    return order;
}

// The window itself, or the manager's frame that holds it.
Window rootChildHolding(Display* display, Window root, Window w)
{
    while (w) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}

// Leaves every other event queued for the session.
bool waitForEvent(Display* display, Window w, int type, Clock::time_point deadline)
{
    XEvent event{};
    while (!XCheckTypedWindowEvent(display, w, type, &event)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
    return true;
}

// As a presentation viewer opens its slides: a plain top-level window that asks for the whole
// screen before it maps. Without a manager nobody would make it fullscreen, so it is already.
Window createSlides(e2e::X11Session& session)
{
    Display* display = session.display();
    const QSize size = session.hasWindowManager() ? QSize(640, 480) : session.screenSize();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.event_mask = StructureNotifyMask;
    const Window w =
        XCreateWindow(display, session.root(), 0, 0, static_cast<unsigned>(size.width()),
                      static_cast<unsigned>(size.height()), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, w, "benchmark slides");
    char instance[] = "slides";
    char className[] = "Slides";
    XClassHint classHint{instance, className};
    XSetClassHint(display, w, &classHint);
    const Atom fullscreen = session.atom("_NET_WM_STATE_FULLSCREEN");
    XChangeProperty(display, w, session.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&fullscreen), 1);
    return w;
}

// For a toolbar that did not come back: the root's children from the top down to the
// toolbar, and the stack of client windows as the driver sees it.
std::string describeStack(e2e::X11Session& session, Window toolbar, Window slidesChild)
{
    std::ostringstream text;
    text << std::hex << "root children from the top:";
    const std::vector<Window> order = rootChildren(session.display(), session.root());
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(session.display(), *it, &a))
            continue;
        text << " 0x" << *it << (*it == toolbar ? "(toolbar)" : "")
             << (*it == slidesChild ? "(slides)" : "") << (a.override_redirect ? "[or]" : "")
             << (a.map_state == IsViewable ? "" : "[unmapped]");
        if (*it == toolbar)
            break;
    }
    text << "; clients bottom to top:";
    for (e2e::WindowId w : session.stackingOrder())
        text << " [" << session.describe(w) << "]";
    return text.str();
}

// From the slides' MapNotify until the toolbar, an override-redirect child of the root, is
// above the root child that holds them, and stays there.
void BM_ToolbarAboveNewFullscreenSlides(benchmark::State& state, WindowManager manager)
{
    std::unique_ptr<e2e::X11Session> session;
    std::unique_ptr<e2e::QuilloraProcess> program;
    Window toolbar = 0;
    try {
        session = std::make_unique<e2e::X11Session>(sessionOptions(manager));
        program = std::make_unique<e2e::QuilloraProcess>(*session);
        toolbar = rootChildHolding(session->display(), session->root(), program->waitForToolbar());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (!toolbar) {
        state.SkipWithError("the toolbar did not show");
        return;
    }
    Display* display = session->display();
    const Window root = session->root();
    std::vector<double> latencies;
    int coveredAgain = 0;

    for (auto _ : state) {
        const Window slides = createSlides(*session);
        XMapWindow(display, slides);
        XFlush(display);
        if (!waitForEvent(display, slides, MapNotify, Clock::now() + kCap)) {
            state.SkipWithError("the slides did not map");
            break;
        }
        const auto mapped = Clock::now();
        const auto deadline = mapped + kCap;
        Window slidesChild = 0;
        // GCC 12 takes a std::optional here for one read uninitialized (-Wmaybe-uninitialized).
        Clock::time_point aboveSince{};
        bool above = false;
        bool wasAbove = false;
        while (Clock::now() < deadline) {
            const std::vector<Window> order = rootChildren(display, root);
            auto slidesAt = std::find(order.begin(), order.end(), slidesChild);
            if (slidesAt == order.end()) {
                slidesChild = rootChildHolding(display, root, slides);
                slidesAt = std::find(order.begin(), order.end(), slidesChild);
            }
            const auto toolbarAt = std::find(order.begin(), order.end(), toolbar);
            const auto now = Clock::now();
            if (toolbarAt != order.end() && slidesAt != order.end() && toolbarAt > slidesAt) {
                if (!above)
                    aboveSince = now;
                above = wasAbove = true;
                if (now - aboveSince >= kStaysAbove)
                    break;
            } else if (above) {
                above = false;
                ++coveredAgain;
            }
            std::this_thread::sleep_for(kPollPause);
        }
        if (!above) {
            const std::string why =
                std::string(wasAbove ? "the toolbar was covered again: "
                                     : "the toolbar did not get above the slides: ") +
                describeStack(*session, toolbar, slidesChild);
            XDestroyWindow(display, slides);
            XSync(display, False);
            state.SkipWithError(why.c_str());
            break;
        }
        const double seconds = std::chrono::duration<double>(aboveSince - mapped).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1000.0);

        // The next slides must not meet these or their frame.
        XDestroyWindow(display, slides);
        XFlush(display);
        const bool gone =
            waitForEvent(display, slides, DestroyNotify, Clock::now() + kCap) &&
            e2e::waitUntil(
                [&] {
                    const std::vector<Window> order = rootChildren(display, root);
                    return slidesChild == slides ||
                           std::find(order.begin(), order.end(), slidesChild) == order.end();
                },
                kCap) &&
            session->syncWithWindowManager(kCap);
        if (!gone) {
            state.SkipWithError("the slides' frame did not go");
            break;
        }
    }

    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        const size_t n = latencies.size();
        state.counters["median_ms"] =
            n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2.0;
        state.counters["max_ms"] = latencies.back();
        state.counters["covered_again"] = coveredAgain;
    }
}

BENCHMARK_CAPTURE(BM_ToolbarAboveNewFullscreenSlides, NoManager, WindowManager::NoManager)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolbarAboveNewFullscreenSlides, Openbox, WindowManager::Openbox)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolbarAboveNewFullscreenSlides, Mutter, WindowManager::Mutter)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolbarAboveNewFullscreenSlides, Xfwm4, WindowManager::Xfwm4)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolbarAboveNewFullscreenSlides, Fluxbox, WindowManager::Fluxbox)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolbarAboveNewFullscreenSlides, KWin, WindowManager::KWin)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every thread's context switches so far: each is a wake-up, whether the thread asked for it
// (a timer, a reply) or was preempted.
long contextSwitches(pid_t pid, int& threads)
{
    long total = 0;
    threads = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                status >> value;
                total += value;
            }
            status.ignore(4096, '\n');
        }
        ++threads;
    }
    return total;
}

// The program with only its toolbar shown, while nothing happens on the display.
void BM_IdleWakeupsPerSecond(benchmark::State& state, WindowManager manager)
{
    std::unique_ptr<e2e::X11Session> session;
    std::unique_ptr<e2e::QuilloraProcess> program;
    try {
        session = std::make_unique<e2e::X11Session>(sessionOptions(manager));
        program = std::make_unique<e2e::QuilloraProcess>(*session);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (program->waitForToolbar() == e2e::kNoWindow) {
        state.SkipWithError("the toolbar did not show");
        return;
    }
    // What starting up set going has finished.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    constexpr auto kWatch = std::chrono::seconds(10);
    double perSecond = 0;
    int threads = 0;
    for (auto _ : state) {
        const long before = contextSwitches(program->pid(), threads);
        const auto start = Clock::now();
        std::this_thread::sleep_for(kWatch);
        const long after = contextSwitches(program->pid(), threads);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        perSecond = double(after - before) / seconds;
    }
    if (!program->running()) {
        state.SkipWithError("the program ended");
        return;
    }
    state.counters["wakeups_per_s"] = perSecond;
    state.counters["threads"] = threads;
}

BENCHMARK_CAPTURE(BM_IdleWakeupsPerSecond, NoManager, WindowManager::NoManager)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleWakeupsPerSecond, Openbox, WindowManager::Openbox)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Processor time used so far by a process, all its threads, in seconds.
double processorSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces; the fields after it do not.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// Another program's slides that raise themselves whenever a window comes over them, as the
// toolbar does: the program's and the X server's share of a core while both run.
void BM_ProcessorAgainstSelfRaisingSlides(benchmark::State& state)
{
    std::unique_ptr<e2e::X11Session> session;
    std::unique_ptr<e2e::QuilloraProcess> program;
    std::unique_ptr<e2e::SlideshowProcess> slides;
    try {
        session = std::make_unique<e2e::X11Session>(sessionOptions(WindowManager::NoManager));
        program = std::make_unique<e2e::QuilloraProcess>(*session);
        if (program->waitForToolbar() == e2e::kNoWindow) {
            state.SkipWithError("the toolbar did not show");
            return;
        }
        slides = std::make_unique<e2e::SlideshowProcess>(*session, e2e::FullscreenWhen::BeforeMap,
                                                         e2e::WhenCovered::RaiseAgain);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (slides->waitForWindow() == e2e::kNoWindow) {
        state.SkipWithError("the slides did not show");
        return;
    }
    constexpr auto kWatch = std::chrono::seconds(10);
    double programShare = 0;
    double serverShare = 0;
    double raisesPerSecond = 0;
    for (auto _ : state) {
        const double programBefore = processorSeconds(program->pid());
        const double serverBefore = processorSeconds(session->serverPid());
        const int raisesBefore = slides->raises();
        const auto start = Clock::now();
        std::this_thread::sleep_for(kWatch);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        programShare = (processorSeconds(program->pid()) - programBefore) / seconds;
        serverShare = (processorSeconds(session->serverPid()) - serverBefore) / seconds;
        raisesPerSecond = (slides->raises() - raisesBefore) / seconds;
    }
    if (!program->running()) {
        state.SkipWithError("the program ended");
        return;
    }
    state.counters["program_core_percent"] = programShare * 100;
    state.counters["server_core_percent"] = serverShare * 100;
    state.counters["slides_raises_per_s"] = raisesPerSecond;
}

BENCHMARK(BM_ProcessorAgainstSelfRaisingSlides)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
