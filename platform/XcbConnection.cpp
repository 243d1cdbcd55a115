#include "XcbConnection.h"

#include <QGuiApplication>
#include <QPointer>

#include <array>
#include <cstring>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, xcb_atom_t Atoms::*>, 4> atomNames{{
    {"_NET_WM_STATE_SKIP_TASKBAR", &Atoms::netWmStateSkipTaskbar},
    {"_NET_WM_STATE_SKIP_PAGER", &Atoms::netWmStateSkipPager},
    {"_NET_FRAME_EXTENTS", &Atoms::netFrameExtents},
    {"_NET_REQUEST_FRAME_EXTENTS", &Atoms::netRequestFrameExtents},
}};

} // namespace

XcbConnection* XcbConnection::get()
{
    // A child of the application object: it goes with the connection it was made for.
    static QPointer<XcbConnection> current;
    if (current)
        return current;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return nullptr;
    auto* made = new XcbConnection(c, qApp);
    if (!made->m_ewmhReady) {
        delete made;
        return nullptr;
    }
    current = made;
    return current;
}

XcbConnection::XcbConnection(xcb_connection_t* connection, QObject* application)
    : QObject(application), m_connection(connection)
{
    // Every question first, then the answers: one round trip for all the names.
    xcb_intern_atom_cookie_t* ewmhCookies = xcb_ewmh_init_atoms(connection, &m_ewmh);
    std::array<xcb_intern_atom_cookie_t, atomNames.size()> cookies{};
    for (std::size_t i = 0; i < atomNames.size(); ++i) {
        const char* name = atomNames[i].first;
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    }
    // The library frees its cookies, and on failure what it had allocated.
    m_ewmhReady = ewmhCookies && xcb_ewmh_init_atoms_replies(&m_ewmh, ewmhCookies, nullptr);
    for (std::size_t i = 0; i < atomNames.size(); ++i) {
        const XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        m_atoms.*atomNames[i].second = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
}

XcbConnection::~XcbConnection()
{
    if (m_ewmhReady)
        xcb_ewmh_connection_wipe(&m_ewmh);
}
