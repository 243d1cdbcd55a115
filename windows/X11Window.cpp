#include "X11Window.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QVariant>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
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

// What Qt wrote into WM_TRANSIENT_FOR when it mapped the window (for a tool window, the
// program's client leader), so that it can be put back.
const char* const kQtTransientFor = "_quillora_qtTransientFor";

} // namespace

void setTransientFor(QWidget* window, QWidget* parent)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId())
        return;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    const QVariant saved = window->property(kQtTransientFor);
    if (parent) {
        if (!saved.isValid())
            window->setProperty(kQtTransientFor,
                                quint32(readWindowProperty(c, id, XCB_ATOM_WM_TRANSIENT_FOR)));
        const auto parentId = static_cast<xcb_window_t>(parent->winId());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &parentId);
    } else if (saved.isValid()) {
        const auto original = static_cast<xcb_window_t>(saved.toUInt());
        if (original != XCB_NONE)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &original);
        else
            xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
        window->setProperty(kQtTransientFor, QVariant());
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

enum class Manager { None, Fluxbox, Xfwm4, Other };

// Follows the window manager and its stacking list through the events Qt already receives
// for the root window, and through the destruction of the manager's check window, so that
// asking every few milliseconds costs no round trip to the X server until something changed.
class StackingWatcher : public QAbstractNativeEventFilter {
public:
    explicit StackingWatcher(xcb_connection_t* c)
        : m_connection(c), m_root(rootOf(c)), m_stacking(atom(c, "_NET_CLIENT_LIST_STACKING")),
          m_check(atom(c, "_NET_SUPPORTING_WM_CHECK"))
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
            if (p->window == m_root && p->atom == m_stacking)
                changed = true;
            if (p->window == m_root && p->atom == m_check)
                m_managerKnown = false;
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (static_cast<const xcb_destroy_notify_event_t*>(message)->window == m_checkWindow)
                m_managerKnown = false;
            break;
        default:
            break;
        }
        return false;
    }

    // The manager that runs now. A manager that died leaves its stale properties on the
    // root window, stacking list included: only its check window's existence tells.
    Manager manager()
    {
        if (!m_managerKnown) {
            m_managerKnown = true;
            changed = true;
            m_manager = readManager();
        }
        return m_manager;
    }

    bool changed = true;
    bool lastAnswer = true;
    // The topmost window found above the toolbar by the last answer.
    xcb_window_t topmost = XCB_NONE;

private:
    Manager readManager()
    {
        xcb_connection_t* c = m_connection;
        m_checkWindow = XCB_NONE;
        const xcb_window_t check = readWindowProperty(c, m_root, m_check);
        if (check == XCB_NONE)
            return Manager::None;
        // Asking for its destruction both proves that it exists and tells us when it goes.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (xcb_generic_error_t* error = xcb_request_check(
                c, xcb_change_window_attributes_checked(c, check, XCB_CW_EVENT_MASK, &mask))) {
            std::free(error);
            return Manager::None;
        }
        m_checkWindow = check;
        const xcb_atom_t name = atom(c, "_NET_WM_NAME");
        const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
        const auto cookie = xcb_get_property(c, 0, check, name, utf8, 0, 64);
        QByteArray text;
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
            text = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
            std::free(reply);
        }
        if (text.compare("Fluxbox", Qt::CaseInsensitive) == 0)
            return Manager::Fluxbox;
        if (text.compare("Xfwm4", Qt::CaseInsensitive) == 0)
            return Manager::Xfwm4;
        return Manager::Other;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_stacking;
    xcb_atom_t m_check;
    xcb_window_t m_checkWindow = XCB_NONE;
    bool m_managerKnown = false;
    Manager m_manager = Manager::None;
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

bool askServer(xcb_connection_t* c, QWidget* window, bool managed, xcb_window_t& topmost);

} // namespace

bool coveredByAnotherWindow(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId())
        return true;
    StackingWatcher* w = watcher(c);
    const bool managed = w->manager() != Manager::None;
    if (!w->changed)
        return w->lastAnswer;
    w->lastAnswer = askServer(c, window, managed, w->topmost);
    // Without a window manager nothing reports restacking: ask again next time.
    w->changed = !managed || w->lastAnswer;
    return w->lastAnswer;
}

// What lifts a tool window above another program's always-on-top window without moving the
// focus differs between managers (measured on Xvfb, the other window active, with mutter 43,
// KWin 5.27, openbox 3.6, xfwm4 4.18 and fluxbox 1.3):
// - Qt's raise() is a plain ConfigureRequest: mutter refuses it from a program that does not
//   have the focus (and marks the toolbar as demanding attention), KWin and openbox ignore
//   it, xfwm4 obeys but also activates the toolbar, taking the keyboard from the other window.
// - _NET_RESTACK_WINDOW as a pager sends it (source 2): obeyed by mutter, KWin and openbox
//   without a change of focus; ignored by xfwm4 and fluxbox.
// - xfwm4 obeys, without a change of focus, a ConfigureRequest that stacks the toolbar above
//   the covering window as its sibling, sent to the root window as ICCCM asks for a sibling
//   the client cannot name directly.
// - fluxbox obeys none of these, but putting the toolbar back into its always-on-top layer
//   (_NET_WM_STATE_ABOVE removed and added, as a pager) brings it to the top of that layer.
// Without a window manager Qt's raise() does it once flushed.
void raiseAboveOthers(QWidget* window)
{
    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId()) {
        if (window)
            window->raise();
        return;
    }
    StackingWatcher* w = watcher(c);
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    switch (w->manager()) {
    case Manager::None:
        window->raise();
        break;
    case Manager::Fluxbox: {
        static const xcb_atom_t state = atom(c, "_NET_WM_STATE");
        static const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
        for (const uint32_t action : {0u, 1u}) // remove, add
            sendClientMessage(c, id, state, {action, above, 0, 2, 0});
        break;
    }
    case Manager::Other: {
        static const xcb_atom_t restack = atom(c, "_NET_RESTACK_WINDOW");
        sendClientMessage(c, id, restack, {2, XCB_NONE, XCB_STACK_MODE_ABOVE, 0, 0});
        break;
    }
    case Manager::Xfwm4: {
        if (w->topmost == XCB_NONE) {
            window->raise();
            break;
        }
        xcb_configure_request_event_t ev{};
        ev.response_type = XCB_CONFIGURE_REQUEST;
        ev.parent = rootOf(c);
        ev.window = id;
        ev.sibling = w->topmost;
        ev.stack_mode = XCB_STACK_MODE_ABOVE;
        ev.value_mask = XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE;
        sendToRoot(c, &ev);
        break;
    }
    }
    xcb_flush(c);
}

namespace {

// With a window manager, its stacking list names the client windows it knows; without one
// the root's children are the program windows themselves.
bool askServer(xcb_connection_t* c, QWidget* window, bool managed, xcb_window_t& topmost)
{
    const xcb_window_t root = rootOf(c);
    const auto own = static_cast<xcb_window_t>(window->internalWinId());
    static const xcb_atom_t stacking = atom(c, "_NET_CLIENT_LIST_STACKING");
    topmost = XCB_NONE;

    if (managed) {
        // Its list of client windows, bottom to top, is one read.
        const auto cookie = xcb_get_property(c, 0, root, stacking, XCB_ATOM_WINDOW, 0, 4096);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
        if (reply && reply->type != XCB_ATOM_NONE) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            const std::vector<xcb_window_t> clients(ids,
                                                    ids + xcb_get_property_value_length(reply) / 4);
            std::free(reply);
            const auto self = std::find(clients.begin(), clients.end(), own);
            if (self == clients.end())
                return true;
            for (auto it = clients.end(); it != self + 1;) {
                --it;
                if (!isOwnDialog(*it)) {
                    topmost = *it;
                    return true;
                }
            }
            return false;
        }
        std::free(reply);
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
    static const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (readWindowProperty(c, rootOf(c), check) == XCB_NONE)
        return false;
    // The press grabbed the pointer for us; the window manager needs it for its move.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    // _NET_WM_MOVERESIZE_MOVE (8) with the left button (1), from a normal application (1).
    sendClientMessage(c, static_cast<xcb_window_t>(window->winId()), atom(c, "_NET_WM_MOVERESIZE"),
                      {static_cast<uint32_t>(rootPosition.x()),
                       static_cast<uint32_t>(rootPosition.y()), 8, 1, 1});
    xcb_flush(c);
    return true;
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
        frame = QMargins(static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]),
                         static_cast<int>(e[3]));
    }
    std::free(reply);
    return frame;
}

std::optional<QMargins> askFrameExtents(const QWidget* window)
{
    using namespace std::chrono_literals;
    // A window manager answers within a few milliseconds; one that does not answer at all
    // must not hold the window back for long.
    constexpr auto answerTimeout = 300ms;

    xcb_connection_t* c = connection();
    if (!c || !window || !window->internalWinId() || watcher(c)->manager() == Manager::None)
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
