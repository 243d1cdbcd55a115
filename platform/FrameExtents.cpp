#include "FrameExtents.h"

#include "X11Window.h"
#include "XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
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

// Waits for a window's first frame report, up to a time limit, and ends with it, with the
// limit, or when the window hides, whichever comes first.
class FrameReportWait : public QObject {
public:
    FrameReportWait(QWidget* window, xcb_atom_t extents, std::chrono::milliseconds patience,
                    std::function<void(const QMargins&)> known)
        : QObject(window), m_window(window), m_known(std::move(known))
    {
        new FrameExtentsWatch(this, idOf(window->winId()), extents, [this] { reported(); });
        QTimer::singleShot(patience, this, [this] { end(); });
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide)
            end();
        return QObject::eventFilter(watched, event);
    }

private:
    void reported()
    {
        if (m_ended)
            return;
        // A report may also be the property's removal.
        if (const std::optional<QMargins> frame = X11Window::frameExtents(m_window)) {
            end();
            m_known(*frame);
        }
    }
    // Reports already queued, and the time limit, may still come: they find it ended.
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_window->removeEventFilter(this);
        deleteLater();
    }

    QWidget* m_window;
    std::function<void(const QMargins&)> m_known;
    bool m_ended = false;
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

void whenFrameKnown(QWidget* window, std::chrono::milliseconds patience,
                    std::function<void(const QMargins&)> known)
{
    if (!window)
        return;
    XcbConnection* x = XcbConnection::get();
    if (!x || !windowManagerRuns()) {
        known(QMargins());
        return;
    }
    if (const std::optional<QMargins> frame = frameExtents(window)) {
        known(*frame);
        return;
    }
    // Watched before it is asked, so that no answer can come unseen.
    new FrameReportWait(window, x->atoms().netFrameExtents, patience, std::move(known));
    if (offersFrameRequest(*x)) {
        xcb_ewmh_request_frame_extents(x->ewmh(), XcbConnection::screen, idOf(window->winId()));
        xcb_flush(x->connection());
    }
}

} // namespace X11Window
