#pragma once

#include <QObject>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>

// A reply of the X server, freed with it: xcb allocates every reply for the caller to free().
struct XcbFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

// The atoms the program's own code names, looked up once per connection. The EWMH library's
// requests and readings name theirs themselves.
struct Atoms {
    xcb_atom_t netWmStateSkipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t netWmStateSkipPager = XCB_ATOM_NONE;
    xcb_atom_t netFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t netRequestFrameExtents = XCB_ATOM_NONE;
};

// Qt's connection to the X server, with the program's atoms and the EWMH library's state,
// both looked up when first asked for and kept as long as the application object lives.
class XcbConnection : public QObject {
public:
    // The application's connection; nullptr off X11 (offscreen, a Wayland platform).
    static XcbConnection* get();

    xcb_connection_t* connection() const { return m_connection; }
    // The first screen's root window, which every request of the program is about.
    xcb_window_t root() const { return m_ewmh.screens[screen]->root; }
    const Atoms& atoms() const { return m_atoms; }
    xcb_ewmh_connection_t* ewmh() { return &m_ewmh; }

    // The screen of root(), as the EWMH library numbers them.
    static constexpr int screen = 0;

    ~XcbConnection() override;

private:
    XcbConnection(xcb_connection_t* connection, QObject* application);

    xcb_connection_t* m_connection;
    xcb_ewmh_connection_t m_ewmh{};
    Atoms m_atoms;
    bool m_ewmhReady = false;
};
