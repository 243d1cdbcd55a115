#include "X11Window.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QPoint>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

} // namespace

namespace X11Window {

void setSkipTaskbar(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[2] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                  atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (window->testAttribute(Qt::WA_Mapped)) {
        // 1 = _NET_WM_STATE_ADD; source indication 2 = a pager or tool acting for the user.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = id;
        ev.type = state;
        ev.data.data32[0] = 1;
        ev.data.data32[1] = wanted[0];
        ev.data.data32[2] = wanted[1];
        ev.data.data32[3] = 2;
        xcb_send_event(c, 0, rootOf(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    } else {
        // Qt merges its own states into what the property holds when it maps the window.
        std::vector<xcb_atom_t> atoms;
        const auto cookie = xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
            std::free(reply);
        }
        for (xcb_atom_t a : wanted)
            if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
                atoms.push_back(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
    }
    xcb_flush(c);
}

void setTransientFor(QWidget* window, QWidget* parent)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (parent) {
        const auto parentId = static_cast<xcb_window_t>(parent->winId());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &parentId);
    } else {
        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
    }
    xcb_flush(c);
}

namespace {

// The program's dialogs and message boxes may lie above the toolbar; its drawing windows may
// not, the full-screen overlay least of all.
bool isOwnDialog(xcb_window_t id)
{
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [id](const QWidget* w) {
        return w->internalWinId() == id && qobject_cast<const QDialog*>(w);
    });
}

// Notes when the window manager changes its stacking list, which Qt's own selection of
// property changes on the root window already delivers to us.
class StackingWatcher : public QAbstractNativeEventFilter {
public:
    explicit StackingWatcher(xcb_connection_t* c)
        : m_root(rootOf(c)), m_stacking(atom(c, "_NET_CLIENT_LIST_STACKING"))
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
            if (p->window == m_root && p->atom == m_stacking)
                changed = true;
        }
        return false;
    }
    bool changed = true;
    bool lastAnswer = true;

private:
    xcb_window_t m_root;
    xcb_atom_t m_stacking;
};

StackingWatcher* watcher(xcb_connection_t* c)
{
    static StackingWatcher* instance = nullptr;
    if (!instance) {
        instance = new StackingWatcher(c);
        qApp->installNativeEventFilter(instance);
        QObject::connect(qApp, &QObject::destroyed, [] {
            delete instance;
            instance = nullptr;
        });
    }
    return instance;
}

} // namespace

namespace {

bool askServer(xcb_connection_t* c, QWidget* window, bool& managed);

} // namespace

bool coveredByAnotherWindow(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId())
        return true;
    StackingWatcher* w = watcher(c);
    if (!w->changed)
        return w->lastAnswer;
    bool managed = false;
    w->lastAnswer = askServer(c, window, managed);
    // Without a window manager nothing reports restacking: ask again next time.
    w->changed = !managed || w->lastAnswer;
    return w->lastAnswer;
}

namespace {

bool askServer(xcb_connection_t* c, QWidget* window, bool& managed)
{
    const xcb_window_t root = rootOf(c);
    const auto own = static_cast<xcb_window_t>(window->internalWinId());
    static const xcb_atom_t stacking = atom(c, "_NET_CLIENT_LIST_STACKING");

    // With a window manager, its list of client windows, bottom to top, is one read.
    const auto cookie = xcb_get_property(c, 0, root, stacking, XCB_ATOM_WINDOW, 0, 4096);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / 4;
        managed = reply->type != XCB_ATOM_NONE;
        std::vector<xcb_window_t> clients(ids, ids + n);
        std::free(reply);
        if (managed) {
            const auto self = std::find(clients.begin(), clients.end(), own);
            return self == clients.end() ||
                   std::any_of(self + 1, clients.end(),
                               [](xcb_window_t w) { return !isOwnDialog(w); });
        }
    }

    // Without one, the root's children, bottom to top, and whether those above are shown.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return true;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const xcb_window_t* self = std::find(kids, kids + count, own);
    const std::vector<xcb_window_t> above(self == kids + count ? kids + count : self + 1,
                                          kids + count);
    std::free(tree);
    for (xcb_window_t w : above) {
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE &&
                              attrs->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attrs);
        if (viewable && !isOwnDialog(w))
            return true;
    }
    return false;
}

} // namespace

bool startWindowManagerMove(QWidget* window, QPoint rootPosition)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    const xcb_window_t root = rootOf(c);
    static const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto cookie = xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    const bool managed = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    if (!managed)
        return false;
    // The press grabbed the pointer for us; the window manager needs it for its move.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = static_cast<xcb_window_t>(window->winId());
    ev.type = atom(c, "_NET_WM_MOVERESIZE");
    ev.data.data32[0] = static_cast<uint32_t>(rootPosition.x());
    ev.data.data32[1] = static_cast<uint32_t>(rootPosition.y());
    ev.data.data32[2] = 8; // _NET_WM_MOVERESIZE_MOVE
    ev.data.data32[3] = 1; // the left button
    ev.data.data32[4] = 1; // a normal application
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return true;
}

void flush()
{
    if (xcb_connection_t* c = connection())
        xcb_flush(c);
}

void sync()
{
    if (xcb_connection_t* c = connection())
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace X11Window
