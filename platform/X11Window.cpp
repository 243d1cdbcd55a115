#include "X11Window.h"

#include "XcbConnection.h"

#include <QApplication>
#include <QDialog>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// The id of a window, as xcb names it.
xcb_window_t idOf(WId window)
{
    return static_cast<xcb_window_t>(window);
}

// The parent of `w`, or XCB_NONE where that is the root (or `w` is gone).
xcb_window_t parentBelowRoot(xcb_connection_t* c, xcb_window_t w)
{
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    return tree && tree->parent != tree->root ? tree->parent : xcb_window_t(XCB_NONE);
}

// The child of the root that holds `id`: the window itself, or the frame a manager put it in.
xcb_window_t rootChildHolding(xcb_connection_t* c, xcb_window_t id)
{
    xcb_window_t w = id;
    for (xcb_window_t parent; (parent = parentBelowRoot(c, w)) != XCB_NONE;)
        w = parent;
    return w;
}

// Whether the root's child `child` is, or frames, one of the program's own dialogs: they and
// its message boxes may lie above the toolbar; its drawing windows may not, the full-screen
// overlay least of all.
bool holdsOwnDialog(xcb_connection_t* c, xcb_window_t child)
{
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [c, child](const QWidget* w) {
        return qobject_cast<const QDialog*>(w) && w->isVisible() && w->internalWinId() &&
               rootChildHolding(c, idOf(w->internalWinId())) == child;
    });
}

bool isViewable(xcb_connection_t* c, xcb_window_t id)
{
    const XcbReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
    return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The windows the manager handles, as it lists them on the root.
std::vector<xcb_window_t> managedClients(XcbConnection& x)
{
    xcb_connection_t* c = x.connection();
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_ewmh_get_client_list(x.ewmh(), XcbConnection::screen), nullptr));
    // The library's reading points into the reply, which stays ours to free.
    xcb_ewmh_get_windows_reply_t clients{};
    if (!xcb_ewmh_get_client_list_from_reply(&clients, reply.get()))
        return {};
    return {clients.windows, clients.windows + clients.windows_len};
}

xcb_window_t activeWindow(XcbConnection& x)
{
    xcb_connection_t* c = x.connection();
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_ewmh_get_active_window(x.ewmh(), XcbConnection::screen), nullptr));
    xcb_window_t active = XCB_NONE;
    if (!reply || !xcb_ewmh_get_active_window_from_reply(&active, reply.get()))
        return XCB_NONE;
    return active;
}

// Asks the manager to activate `id` as a pager does: managers count a program's own request
// as focus stealing once it has lost the keyboard, and the toolbar never has it.
void requestActivation(XcbConnection& x, xcb_window_t id)
{
    xcb_ewmh_request_change_active_window(x.ewmh(), XcbConnection::screen, id,
                                          XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                          XCB_NONE);
    xcb_flush(x.connection());
}

} // namespace

namespace X11Window {

void setSkipTaskbar(QWidget* window)
{
    XcbConnection* x = XcbConnection::get();
    if (!x || !window)
        return;
    xcb_connection_t* c = x->connection();
    const Atoms& atoms = x->atoms();
    const xcb_window_t id = idOf(window->winId());
    if (window->testAttribute(Qt::WA_Mapped)) {
        xcb_ewmh_request_change_wm_state(x->ewmh(), XcbConnection::screen, id,
                                         XCB_EWMH_WM_STATE_ADD, atoms.netWmStateSkipTaskbar,
                                         atoms.netWmStateSkipPager,
                                         XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    } else {
        // Qt merges its own states into what the property holds when it maps the window.
        const XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c, xcb_ewmh_get_wm_state(x->ewmh(), id), nullptr));
        xcb_ewmh_get_atoms_reply_t held{};
        std::vector<xcb_atom_t> states;
        if (xcb_ewmh_get_wm_state_from_reply(&held, reply.get()))
            states.assign(held.atoms, held.atoms + held.atoms_len);
        for (const xcb_atom_t a : {atoms.netWmStateSkipTaskbar, atoms.netWmStateSkipPager})
            if (std::find(states.begin(), states.end(), a) == states.end())
                states.push_back(a);
        xcb_ewmh_set_wm_state(x->ewmh(), id, static_cast<uint32_t>(states.size()), states.data());
    }
    xcb_flush(c);
}

bool windowManagerRuns()
{
    XcbConnection* x = XcbConnection::get();
    if (!x)
        return false;
    xcb_connection_t* c = x->connection();
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_ewmh_get_supporting_wm_check(x->ewmh(), x->root()), nullptr));
    xcb_window_t check = XCB_NONE;
    if (!xcb_ewmh_get_supporting_wm_check_from_reply(&check, reply.get()) || check == XCB_NONE)
        return false;
    const XcbReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, check), nullptr));
    return attrs != nullptr;
}

WId keyboardFocus()
{
    XcbConnection* x = XcbConnection::get();
    if (!x)
        return 0;
    xcb_connection_t* c = x->connection();
    const XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return reply ? reply->focus : 0;
}

bool isOwnWindow(WId window)
{
    const auto widgets = QApplication::topLevelWidgets();
    return window != 0 && std::any_of(widgets.begin(), widgets.end(), [window](const QWidget* w) {
               return w->internalWinId() == window;
           });
}

void giveKeyboardTo(WId window)
{
    XcbConnection* x = XcbConnection::get();
    if (!x || window == 0)
        return;
    xcb_connection_t* c = x->connection();
    if (window == kPointerRoot) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                            XCB_CURRENT_TIME);
        xcb_flush(c);
        return;
    }
    const xcb_window_t id = idOf(window);
    if (!isViewable(c, id))
        return;
    if (windowManagerRuns()) {
        // The manager's own client window for the focus it reported: a program may have put
        // the keyboard in a child of its top-level window.
        const std::vector<xcb_window_t> clients = managedClients(*x);
        for (xcb_window_t w = id; w != XCB_NONE; w = parentBelowRoot(c, w)) {
            if (std::find(clients.begin(), clients.end(), w) != clients.end()) {
                // icewm does nothing when asked to activate the window it takes for active
                // already, as the slides stay while the toolbar holds the keyboard: the focus
                // then goes there directly, which the manager's idea of it agrees with.
                if (activeWindow(*x) != w) {
                    requestActivation(*x, w);
                    return;
                }
                break;
            }
        }
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void activate(QWidget* window)
{
    window->activateWindow();
    XcbConnection* x = XcbConnection::get();
    if (!x || !windowManagerRuns())
        return;
    // Sent after the map request, so the manager has taken the window on when it gets this.
    requestActivation(*x, idOf(window->winId()));
}

WId rootWindow()
{
    const XcbConnection* x = XcbConnection::get();
    return x ? x->root() : 0;
}

bool coveredByManagedWindow(const QWidget* window)
{
    XcbConnection* x = XcbConnection::get();
    if (!x || !window || !window->internalWinId())
        return false;
    xcb_connection_t* c = x->connection();
    const xcb_window_t own = idOf(window->internalWinId());
    std::vector<xcb_window_t> above;
    {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, x->root()), nullptr));
        if (!tree)
            return false;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        const xcb_window_t* end = kids + xcb_query_tree_children_length(tree.get());
        const xcb_window_t* self = std::find(kids, end, own);
        if (self != end)
            above.assign(self + 1, end);
    }
    if (above.empty())
        return false;

    // All questions first, then the answers: one round trip, however many windows.
    const xcb_get_geometry_cookie_t ownCookie = xcb_get_geometry(c, own);
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (const xcb_window_t w : above) {
        attrCookies.push_back(xcb_get_window_attributes(c, w));
        geometryCookies.push_back(xcb_get_geometry(c, w));
    }
    const auto rectOf = [c](xcb_get_geometry_cookie_t cookie) {
        const XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, cookie, nullptr));
        return g ? QRect(g->x, g->y, g->width + 2 * g->border_width,
                         g->height + 2 * g->border_width)
                 : QRect();
    };
    const QRect ownRect = rectOf(ownCookie);
    std::vector<xcb_window_t> covering;
    for (std::size_t i = 0; i < above.size(); ++i) {
        const XcbReply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, attrCookies[i], nullptr));
        const bool managed = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE &&
                             !attrs->override_redirect &&
                             attrs->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        const QRect rect = rectOf(geometryCookies[i]);
        if (managed && rect.intersects(ownRect))
            covering.push_back(above[i]);
    }
    return std::any_of(covering.begin(), covering.end(),
                       [c](xcb_window_t w) { return !holdsOwnDialog(c, w); });
}

void raiseOverrideRedirect(const QWidget* window)
{
    const XcbConnection* x = XcbConnection::get();
    if (!x || !window || !window->internalWinId())
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x->connection(), idOf(window->internalWinId()),
                         XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(x->connection());
}

void flush()
{
    if (const XcbConnection* x = XcbConnection::get())
        xcb_flush(x->connection());
}

void sync()
{
    if (const XcbConnection* x = XcbConnection::get()) {
        xcb_connection_t* c = x->connection();
        // Any request with a reply: it comes once the server has handled all before it.
        const XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
}

} // namespace X11Window
