#include "DialogPlacement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A window manager answers within a few milliseconds; one that does not answer at all must
// not hold the dialog back for long.
constexpr auto answerTimeout = 300ms;
// How long a dialog waits to be framed by a manager that gives no estimate.
constexpr auto framePollInterval = 10ms;
constexpr int framePollTries = 200;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* connection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                xcb_atom_t type)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {items, items + xcb_get_property_value_length(reply.get()) / 4};
}

// The frame as the window manager reports it, in device pixels.
std::optional<QMargins> reportedFrame(const QWidget* dialog)
{
    xcb_connection_t* c = connection();
    if (!c || !dialog->internalWinId())
        return std::nullopt;
    const std::vector<uint32_t> e = cardinals(c, static_cast<xcb_window_t>(dialog->internalWinId()),
                                              atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (e.size() != 4)
        return std::nullopt;
    // left, right, top, bottom
    return QMargins(static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]),
                    static_cast<int>(e[3]));
}

QMargins toLogical(const QMargins& device, const QWidget* dialog)
{
    const double ratio = dialog->devicePixelRatioF();
    const auto logical = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
    return {logical(device.left()), logical(device.top()), logical(device.right()),
            logical(device.bottom())};
}

enum class Manager { None, Estimates, Silent };

// Whether a window manager runs, and whether it says how large a frame it will give before
// a window shows (fluxbox does not).
Manager runningManager(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> ids = cardinals(c, root, check, XCB_ATOM_WINDOW);
    // A manager that died leaves its properties on the root; its check window goes with it.
    if (ids.empty() || cardinals(c, ids.front(), check, XCB_ATOM_WINDOW) != ids)
        return Manager::None;
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const std::vector<uint32_t> supported =
        cardinals(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), request) != supported.end()
               ? Manager::Estimates
               : Manager::Silent;
}

// The frame the window manager will put around the window once mapped, in device pixels: it
// is asked before the window shows. None without a window manager; nothing known from one
// that keeps quiet.
std::optional<QMargins> askFrameExtents(const QWidget* dialog)
{
    xcb_connection_t* c = connection();
    if (!c || !dialog->internalWinId())
        return QMargins();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    switch (runningManager(c, root)) {
    case Manager::None:
        return QMargins();
    case Manager::Silent:
        return std::nullopt;
    case Manager::Estimates:
        break;
    }
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(dialog->internalWinId());
    ev.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
    for (;;) {
        if (const std::optional<QMargins> frame = reportedFrame(dialog))
            return frame;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

// The last frame a dialog of ours was seen with, for a window manager that never says
// beforehand: its dialogs all get the same.
std::optional<QMargins> lastFrame;

std::optional<QMargins> expectedFrame(const QWidget* dialog)
{
    // Shown before, the window knows its frame.
    if (const QWindow* handle = dialog->windowHandle()) {
        const QMargins known = handle->frameMargins();
        if (!known.isNull())
            return known;
    }
    const std::optional<QMargins> device = askFrameExtents(dialog);
    if (!device)
        return lastFrame;
    return toLogical(*device, dialog);
}

void placeWithFrame(QWidget* dialog, const QRect& area, double aboveShare, const QMargins& frame)
{
    const QSize outer = dialog->size().grownBy(frame);
    const QPoint frameAt(area.x() + (area.width() - outer.width()) / 2,
                         area.y() +
                             static_cast<int>((area.height() - outer.height()) * aboveShare));
    // The inside's position: Qt asks the window manager to keep it as it is, frame or not.
    dialog->setGeometry(QRect(frameAt + QPoint(frame.left(), frame.top()), dialog->size()));
}

// Under a window manager that gives no estimate, moves the dialog once more as soon as the
// manager has framed it, and remembers the frame for the dialogs after it.
void placeAgainWhenFramed(QWidget* dialog, const QRect& area, double aboveShare)
{
    auto* poll = new QTimer(dialog);
    poll->setInterval(framePollInterval);
    QObject::connect(poll, &QTimer::timeout, dialog, [=, tries = 0]() mutable {
        const std::optional<QMargins> frame = reportedFrame(dialog);
        if (frame || !dialog->isVisible() || ++tries > framePollTries) {
            poll->stop();
            poll->deleteLater();
        }
        if (frame && dialog->isVisible()) {
            lastFrame = toLogical(*frame, dialog);
            placeWithFrame(dialog, area, aboveShare, *lastFrame);
        }
    });
    poll->start();
}

} // namespace

namespace DialogPlacement {

void place(QWidget* dialog, const QRect& area, double aboveShare)
{
    const std::optional<QMargins> frame = expectedFrame(dialog);
    placeWithFrame(dialog, area, aboveShare, frame.value_or(QMargins()));
    if (!frame)
        placeAgainWhenFramed(dialog, area, aboveShare);
}

QRect screenOf(const QWidget* window)
{
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    return screen ? screen->geometry() : QRect();
}

QRect mainScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

} // namespace DialogPlacement
