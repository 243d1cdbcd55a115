#include "RootChildrenWatch.h"

#include "XcbConnection.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The display Qt connected to, which a -display argument may have named instead of DISPLAY.
const char* qtDisplayName()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    return display ? XDisplayString(display) : nullptr;
}

} // namespace

RootChildrenWatch::RootChildrenWatch(QObject* parent) : QObject(parent)
{
    const XcbConnection* qt = XcbConnection::get();
    if (!qt)
        return;
    xcb_connection_t* c = xcb_connect(qtDisplayName(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_root = qt->root();
    // The event mask is per client: this selects nothing on Qt's behalf.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RootChildrenWatch::readEvents);
}

RootChildrenWatch::~RootChildrenWatch()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void RootChildrenWatch::readEvents()
{
    bool change = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // Every event of the root's substructure starts with the window it was reported to
        // and the window it is about (a creation's parent stands where the others' "event"
        // does).
        const auto* notify = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        switch (event->response_type & 0x7F) {
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            // What may come over another window.
            change = change || (notify->event == m_root && notify->window != m_root);
            break;
        default:
            break;
        }
        std::free(event);
    }
    // The server went away: Qt's own connection ends the program.
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
    if (change)
        emit changed();
}
