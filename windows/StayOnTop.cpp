#include "StayOnTop.h"

#include "X11Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <xcb/xcb.h>

StayOnTop::StayOnTop(QWidget* window) : QObject(window), m_window(window)
{
    if (X11Window::watchRootChildren()) {
        m_root = X11Window::rootWindow();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // A window shown again (after the overlay's snapshot) may have been covered meanwhile.
    window->installEventFilter(this);
}

StayOnTop::~StayOnTop()
{
    if (m_root != 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void StayOnTop::restack()
{
    m_scheduled = false;
    if (!m_window->isVisible() || !X11Window::coveredByManagedWindow(m_window))
        return;
    X11Window::raiseOverrideRedirect(m_window);
    ++m_raises;
    emit raised();
}

bool StayOnTop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_root == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t reportedTo = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    switch (event->response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = static_cast<const xcb_configure_notify_event_t*>(message);
        reportedTo = e->event;
        window = e->window;
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = static_cast<const xcb_map_notify_event_t*>(message);
        reportedTo = e->event;
        window = e->window;
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = static_cast<const xcb_circulate_notify_event_t*>(message);
        reportedTo = e->event;
        window = e->window;
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = static_cast<const xcb_reparent_notify_event_t*>(message);
        reportedTo = e->event;
        window = e->window;
        break;
    }
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CREATE_NOTIFY: {
        // Nothing that comes over the toolbar, but these reach the root only because of our
        // selection: Qt must not take them for the root's own.
        const auto* e = static_cast<const xcb_unmap_notify_event_t*>(message);
        return e->event == m_root && e->window != m_root;
    }
    default:
        return false;
    }
    if (reportedTo != m_root || window == m_root)
        return false;
    scheduleRestack();
    // Qt takes a configure event reported to the root for a change of the root itself and
    // reads every screen again; these are the children's, which it never asked for.
    return true;
}

bool StayOnTop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Show)
        scheduleRestack();
    return QObject::eventFilter(watched, event);
}

// Once per turn of the event loop, however many windows changed at once.
void StayOnTop::scheduleRestack()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &StayOnTop::restack, Qt::QueuedConnection);
}
