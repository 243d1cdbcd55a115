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
    // Every event of the root's substructure starts with the window it was reported to and
    // the window it is about (a creation's parent stands where the others' "event" does).
    const auto* event = static_cast<const xcb_unmap_notify_event_t*>(message);
    const bool childOfRoot = event->event == m_root && event->window != m_root;
    switch (event->response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
        // What may come over the toolbar.
        if (childOfRoot)
            scheduleRestack();
        break;
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CREATE_NOTIFY:
        break;
    default:
        return false;
    }
    // These reach the root only because of our selection. Qt takes a configure event
    // reported to the root for a change of the root itself and reads every screen again;
    // these are the children's, which it never asked for.
    return childOfRoot;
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
