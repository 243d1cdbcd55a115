#include "FrameExtents.h"

#include "X11Window.h"
#include "XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace {

xcb_window_t idOf(WId window)
{
    return static_cast<xcb_window_t>(window);
}

// Reports each write of one window's _NET_FRAME_EXTENTS, for as long as it lives.
class FrameExtentsWatch : public QObject, public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(QObject* owner, xcb_window_t id, xcb_atom_t extents,
                      std::function<void()> changed)
        : QObject(owner), m_id(id), m_extents(extents), m_changed(std::move(changed))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FrameExtentsWatch() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
            // Queued: Qt reads the property anew only once its own handler has seen this.
            if (p->window == m_id && p->atom == m_extents)
                QMetaObject::invokeMethod(this, m_changed, Qt::QueuedConnection);
        }
        return false;
    }

private:
    xcb_window_t m_id;
    xcb_atom_t m_extents;
    std::function<void()> m_changed;
};

// Whether the manager answers _NET_REQUEST_FRAME_EXTENTS.
bool offersFrameRequest(XcbConnection& x)
{
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x.connection(), xcb_ewmh_get_supported(x.ewmh(), XcbConnection::screen), nullptr));
    // The library's reading points into the reply, which stays ours to free.
    xcb_ewmh_get_atoms_reply_t supported{};
    if (!xcb_ewmh_get_supported_from_reply(&supported, reply.get()))
        return false;
    const xcb_atom_t* first = supported.atoms;
    const xcb_atom_t* end = first + supported.atoms_len;
    return std::find(first, end, x.atoms().netRequestFrameExtents) != end;
}

} // namespace

namespace X11Window {

bool isPlausibleFrame(const QMargins& frame)
{
    for (const int side : {frame.left(), frame.top(), frame.right(), frame.bottom()})
        if (side < 0 || side > kWidestFrameBorder)
            return false;
    return true;
}

std::optional<QMargins> frameExtents(const QWidget* window)
{
    XcbConnection* x = XcbConnection::get();
    if (!x || !window || !window->internalWinId())
        return std::nullopt;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x->connection(), xcb_ewmh_get_frame_extents(x->ewmh(), idOf(window->internalWinId())),
        nullptr));
    xcb_ewmh_get_extents_reply_t e{};
    if (!xcb_ewmh_get_frame_extents_from_reply(&e, reply.get()))
        return std::nullopt;
    const auto border = [](uint32_t v) {
        return v > uint32_t(kWidestFrameBorder) ? kWidestFrameBorder + 1 : int(v);
    };
    const QMargins frame(border(e.left), border(e.top), border(e.right), border(e.bottom));
    return isPlausibleFrame(frame) ? frame : QMargins();
}

void watchFrameExtents(QWidget* window, std::function<void()> changed)
{
    const XcbConnection* x = XcbConnection::get();
    if (!x || !window)
        return;
    new FrameExtentsWatch(window, idOf(window->winId()), x->atoms().netFrameExtents,
                          std::move(changed));
}

std::optional<QMargins> askFrameExtents(const QWidget* window)
{
    using namespace std::chrono_literals;
    // A window manager answers within a few milliseconds; one that does not answer at all
    // must not hold the window back for long.
    constexpr auto answerTimeout = 300ms;

    XcbConnection* x = XcbConnection::get();
    if (!x || !window || !window->internalWinId() || !windowManagerRuns())
        return QMargins();
    // fluxbox, for one, does not offer the request.
    if (!offersFrameRequest(*x))
        return std::nullopt;
    xcb_ewmh_request_frame_extents(x->ewmh(), XcbConnection::screen, idOf(window->internalWinId()));
    xcb_flush(x->connection());
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
    for (;;) {
        if (const std::optional<QMargins> frame = frameExtents(window))
            return frame;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

} // namespace X11Window
