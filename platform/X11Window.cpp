#include "X11Window.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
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

// A property that holds one window, such as WM_TRANSIENT_FOR; XCB_NONE when it is unset.
xcb_window_t readWindowProperty(xcb_connection_t* c, xcb_window_t id, xcb_atom_t property)
{
    const auto cookie = xcb_get_property(c, 0, id, property, XCB_ATOM_WINDOW, 0, 1);
    xcb_window_t value = XCB_NONE;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (xcb_get_property_value_length(reply) == 4)
            value = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
    }
    return value;
}

// A request about `window` to the window manager, sent to the root as EWMH asks.
void sendToRoot(xcb_connection_t* c, const void* event)
{
    xcb_send_event(c, 0, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   static_cast<const char*>(event));
}

void sendClientMessage(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                       std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    std::copy(data.begin(), data.end(), ev.data.data32);
    sendToRoot(c, &ev);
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
        sendClientMessage(c, id, state, {1, wanted[0], wanted[1], 2, 0});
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

namespace {

// The parent of `w`, or XCB_NONE where that is the root (or `w` is gone).
xcb_window_t parentBelowRoot(xcb_connection_t* c, xcb_window_t w)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    const xcb_window_t parent = tree && tree->parent != tree->root ? tree->parent : XCB_NONE;
    std::free(tree);
    return parent;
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
               rootChildHolding(c, static_cast<xcb_window_t>(w->internalWinId())) == child;
    });
}

} // namespace

bool windowManagerRuns()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    static const xcb_atom_t checkAtom = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t check = readWindowProperty(c, rootOf(c), checkAtom);
    if (check == XCB_NONE)
        return false;
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, check), nullptr);
    std::free(attrs);
    return attrs != nullptr;
}

WId keyboardFocus()
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const WId focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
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
    xcb_connection_t* c = connection();
    if (!c || window == 0)
        return;
    if (window == kPointerRoot) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                            XCB_CURRENT_TIME);
        xcb_flush(c);
        return;
    }
    const auto id = static_cast<xcb_window_t>(window);
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    const bool shown = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    if (!shown)
        return;
    if (windowManagerRuns()) {
        // The manager's own client window for the focus it reported: a program may have put
        // the keyboard in a child of its top-level window.
        static const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
        const auto cookie = xcb_get_property(c, 0, rootOf(c), clientList, XCB_ATOM_WINDOW, 0, 4096);
        std::vector<xcb_window_t> clients;
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            clients.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
            std::free(reply);
        }
        for (xcb_window_t w = id; w != XCB_NONE;) {
            if (std::find(clients.begin(), clients.end(), w) != clients.end()) {
                // Source 2, a pager: managers count a program's own request as focus stealing
                // once it has lost the keyboard, which is the case here.
                static const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
                sendClientMessage(c, w, active, {2, XCB_CURRENT_TIME, 0, 0, 0});
                xcb_flush(c);
                return;
            }
            w = parentBelowRoot(c, w);
        }
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(c);
}

bool watchRootChildren()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const xcb_window_t root = rootOf(c);
    // Qt's own selection on the root stays: the mask is per client and replaced whole.
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    if (!attrs)
        return false;
    const uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    std::free(attrs);
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return true;
}

void activate(QWidget* window)
{
    window->activateWindow();
    xcb_connection_t* c = connection();
    if (!c || !windowManagerRuns())
        return;
    // Sent after the map request, so the manager has taken the window on when it gets this.
    static const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    sendClientMessage(c, static_cast<xcb_window_t>(window->winId()), active,
                      {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(c);
}

WId rootWindow()
{
    xcb_connection_t* c = connection();
    return c ? rootOf(c) : 0;
}

bool coveredByManagedWindow(const QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId())
        return false;
    const auto own = static_cast<xcb_window_t>(window->internalWinId());
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, rootOf(c)), nullptr);
    if (!tree)
        return false;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const xcb_window_t* self = std::find(kids, kids + count, own);
    const std::vector<xcb_window_t> above(self == kids + count ? kids + count : self + 1,
                                          kids + count);
    std::free(tree);
    if (above.empty())
        return false;

    // All questions first, then the answers: one round trip, however many windows.
    xcb_get_geometry_cookie_t ownCookie = xcb_get_geometry(c, own);
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (xcb_window_t w : above) {
        attrCookies.push_back(xcb_get_window_attributes(c, w));
        geometryCookies.push_back(xcb_get_geometry(c, w));
    }
    const auto rectOf = [c](xcb_get_geometry_cookie_t cookie) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, cookie, nullptr);
        const QRect r =
            g ? QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width)
              : QRect();
        std::free(g);
        return r;
    };
    const QRect ownRect = rectOf(ownCookie);
    std::vector<xcb_window_t> covering;
    for (std::size_t i = 0; i < above.size(); ++i) {
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c, attrCookies[i], nullptr);
        const bool managed = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE &&
                             !attrs->override_redirect &&
                             attrs->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attrs);
        const QRect rect = rectOf(geometryCookies[i]);
        if (managed && rect.intersects(ownRect))
            covering.push_back(above[i]);
    }
    return std::any_of(covering.begin(), covering.end(),
                       [c](xcb_window_t w) { return !holdsOwnDialog(c, w); });
}

void raiseOverrideRedirect(const QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId())
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, static_cast<xcb_window_t>(window->internalWinId()),
                         XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
}

bool readScreen(const QRect& deviceArea, QImage& target)
{
    xcb_connection_t* c = connection();
    if (!c || target.isNull() || target.format() != QImage::Format_RGB32)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    int bitsPerPixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            bitsPerPixel = f.data->bits_per_pixel;
    if ((bitsPerPixel != 32 && bitsPerPixel != 16) ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    const int width = std::min(deviceArea.width(), target.width());
    const int height = std::min(deviceArea.height(), target.height());
    if (width <= 0 || height <= 0)
        return false;
    // About 4 MB a strip: few enough round trips, little enough memory.
    const int rowsPerStrip = std::max(1, (4 << 20) / (width * 4));
    for (int top = 0; top < height; top += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, height - top);
        const auto cookie = xcb_get_image(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(deviceArea.x()),
            static_cast<int16_t>(deviceArea.y() + top), static_cast<uint16_t>(width),
            static_cast<uint16_t>(rows), ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
        if (!reply)
            return false;
        const uint8_t* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        // Rows are padded to the server's scanline unit.
        const int stride = length / rows;
        if (stride * 8 < width * bitsPerPixel) {
            std::free(reply);
            return false;
        }
        for (int y = 0; y < rows; ++y) {
            auto* out = reinterpret_cast<QRgb*>(target.scanLine(top + y));
            const uint8_t* in = data + static_cast<std::ptrdiff_t>(y) * stride;
            if (bitsPerPixel == 32) {
                for (int x = 0; x < width; ++x) {
                    uint32_t p = 0;
                    std::memcpy(&p, in + 4 * x, 4);
                    out[x] = 0xFF000000u | p;
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    const uint32_t p = in[2 * x] | (in[2 * x + 1] << 8);
                    // 5-6-5, widened by repeating the top bits, as Qt widens it.
                    const uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
                    out[x] = qRgb(static_cast<int>((r << 3) | (r >> 2)),
                                  static_cast<int>((g << 2) | (g >> 4)),
                                  static_cast<int>((b << 3) | (b >> 2)));
                }
            }
        }
        std::free(reply);
    }
    return true;
}

bool isPlausibleFrame(const QMargins& frame)
{
    for (const int side : {frame.left(), frame.top(), frame.right(), frame.bottom()})
        if (side < 0 || side > kWidestFrameBorder)
            return false;
    return true;
}

std::optional<QMargins> frameExtents(const QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId())
        return std::nullopt;
    static const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    const auto cookie = xcb_get_property(c, 0, static_cast<xcb_window_t>(window->internalWinId()),
                                         extents, XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::optional<QMargins> frame;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL &&
        xcb_get_property_value_length(reply) == 16) {
        // left, right, top, bottom
        const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        const auto border = [](uint32_t v) {
            return v > uint32_t(kWidestFrameBorder) ? kWidestFrameBorder + 1 : int(v);
        };
        frame = QMargins(border(e[0]), border(e[2]), border(e[1]), border(e[3]));
        if (!isPlausibleFrame(*frame))
            frame = QMargins();
    }
    std::free(reply);
    return frame;
}

namespace {

class FrameExtentsWatch : public QObject, public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(QWidget* window, xcb_window_t id, xcb_atom_t extents,
                      std::function<void()> changed)
        : QObject(window), m_id(id), m_extents(extents), m_changed(std::move(changed))
    {
        qApp->installNativeEventFilter(this);
    }
    ~FrameExtentsWatch() override { qApp->removeNativeEventFilter(this); }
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

} // namespace

void watchFrameExtents(QWidget* window, std::function<void()> changed)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    static const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    new FrameExtentsWatch(window, static_cast<xcb_window_t>(window->winId()), extents,
                          std::move(changed));
}

std::optional<QMargins> askFrameExtents(const QWidget* window)
{
    using namespace std::chrono_literals;
    // A window manager answers within a few milliseconds; one that does not answer at all
    // must not hold the window back for long.
    constexpr auto answerTimeout = 300ms;

    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId() || !windowManagerRuns())
        return QMargins();
    // fluxbox, for one, does not offer the request.
    static const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    static const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
    const auto cookie = xcb_get_property(c, 0, rootOf(c), supported, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    bool offered = false;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const auto* last = first + xcb_get_property_value_length(reply) / 4;
        offered = std::find(first, last, request) != last;
    }
    std::free(reply);
    if (!offered)
        return std::nullopt;

    sendClientMessage(c, static_cast<xcb_window_t>(window->internalWinId()), request, {});
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
    for (;;) {
        if (const std::optional<QMargins> frame = frameExtents(window))
            return frame;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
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
