#pragma once

#include "ChildProcess.h"
#include "Wait.h"

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Xlib's macros (None, Bool, Status...) break GoogleTest and Qt: it stays out of headers.
struct _XDisplay;

namespace e2e {

// Xlib's Window and Atom.
using WindowId = unsigned long;
using AtomId = unsigned long;
inline constexpr WindowId kNoWindow = 0;
inline constexpr WindowId kPointerRoot = 1;

// The window managers of the desktops classrooms run, each started in its stock setup.
enum class WindowManager { NoManager, Openbox, Mutter, Xfwm4, Fluxbox, KWin };

const char* windowManagerName(WindowManager wm);

struct SessionOptions {
    int width = 1280;
    int height = 800;
    WindowManager windowManager = WindowManager::Openbox;
    // Bits per pixel of the screen: 24, or 16 for a high-colour server.
    int depth = 24;
    // More of Xvfb's command line ("+extension", "RANDR", say).
    std::vector<std::string> serverArguments = {};
    // An X server that runs already (":0" of a Wayland session's Xwayland, say) instead of
    // a private Xvfb; width and height then say its size.
    std::string display = {};

    // For test names: "Openbox_1280x800", "NoWm_1920x1080", "NoWm_1024x768x16", "Mutter_1280x800".
    std::string name() const;
    friend auto operator<=>(const SessionOptions&, const SessionOptions&) = default;
};

struct WmClass {
    std::string instance;
    std::string className;
};

struct HelperWindowOptions {
    // Where the window manager is asked to put the frame; without one, the window itself.
    QRect geometry{100, 100, 200, 150};
    std::string title = "e2e helper";
    bool alwaysOnTop = false;
    // 0xRRGGBB
    unsigned long background = 0x3366cc;
    // Shows helperPatternPixel() instead of the plain background: a picture in which a
    // pixel out of place, a missing part or a wrong colour shows.
    bool pattern = false;
};

// The colour of a patterned helper window at a point of its inside, as 0xRRGGBB. No two
// neighbours share a colour, and the picture repeats only every few hundred pixels.
unsigned long helperPatternPixel(QPoint inside);

// A private X server of its own display, optionally with openbox (or an X server that runs
// already), and everything a test does on it: finding and inspecting top-level windows, faking
// input through XTest, reading the screen, and windows of its own. Client windows are the windows
// programs create, never the window manager's frames; queries answer for them even when a frame
// holds them.
class X11Session {
public:
    explicit X11Session(const SessionOptions& options);
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    const SessionOptions& options() const { return m_options; }
    bool hasWindowManager() const { return m_options.windowManager != WindowManager::NoManager; }
    WindowManager windowManager() const { return m_options.windowManager; }
    // ":N", for the DISPLAY of programs started on this server.
    const std::string& displayName() const { return m_displayName; }
    _XDisplay* display() const { return m_display; }
    WindowId root() const { return m_root; }
    QSize screenSize() const { return {m_options.width, m_options.height}; }
    // The server and the window manager still run.
    bool healthy();
    // The private server's process, for what it spends; -1 for a server that ran already.
    pid_t serverPid() const;

    AtomId atom(const char* name) const;
    // Waits until the server has handled every request we sent.
    void sync() const;

    // Windows
    // Viewable top-level client windows, in no particular order.
    std::vector<WindowId> clientWindows() const;
    // Viewable override-redirect windows: tooltips and menus, which no window manager holds.
    std::vector<WindowId> overrideRedirectWindows() const;
    std::string title(WindowId w) const;
    WmClass wmClass(WindowId w) const;
    std::optional<unsigned long> cardinal(WindowId w, const char* property) const;
    std::vector<unsigned long> cardinals(WindowId w, const char* property) const;
    std::vector<AtomId> atoms(WindowId w, const char* property) const;
    // A property of 32-bit items of any type: window ids, say.
    std::vector<unsigned long> longsOf(WindowId w, const char* property) const;
    std::vector<std::string> atomNames(WindowId w, const char* property) const;
    bool exists(WindowId w) const;
    bool isViewable(WindowId w) const;
    // The window's inside, in root coordinates.
    QRect geometry(WindowId w) const;
    // With the window manager's frame as it shows (its frame extents, else its frame
    // window), in root coordinates.
    QRect outerGeometry(WindowId w) const;
    // The frame's borders from _NET_FRAME_EXTENTS; none without a window manager.
    QMargins frameExtents(WindowId w) const;
    // The first desktop's _NET_WORKAREA, or the whole screen without a window manager.
    QRect workArea() const;
    // Client windows, and shown override-redirect windows, from the bottom of the stack to the
    // top.
    std::vector<WindowId> stackingOrder() const;
    bool isStackedAbove(WindowId upper, WindowId lower) const;
    // The client window holding the keyboard focus; kNoWindow or kPointerRoot when no client
    // does.
    WindowId focusedClient() const;
    // What the window manager reports as active (_NET_ACTIVE_WINDOW); kNoWindow without one.
    WindowId activeWindow() const;
    // Asks the window manager to activate the window, or sets the focus without one.
    void focus(WindowId w);
    // As a program raises its own window: a request the window manager may redirect.
    void raise(WindowId w);
    // As a program moves its own window (the inside's top-left corner, in root coordinates).
    void move(WindowId w, QPoint topLeft);
    // As the close button of the window's frame does: asks the window manager, which asks
    // the program (_NET_CLOSE_WINDOW, then WM_DELETE_WINDOW). Needs a window manager.
    void requestClose(WindowId w);
    // Id, title, class and geometry, for failure messages.
    std::string describe(WindowId w) const;

    // Barriers: once they return true, everything sent before has been handled. The
    // program answers a _NET_WM_PING from its event loop, after all earlier events; the
    // window manager handles requests in order, so a change to a window of ours that it
    // has to pass on comes back after whatever it was doing. Both false on timeout.
    bool ping(WindowId programWindow, std::chrono::milliseconds timeout = kDefaultTimeout);
    bool syncWithWindowManager(std::chrono::milliseconds timeout = kDefaultTimeout);

    // Input through XTest, as if from the real pointer and keyboard.
    void movePointer(QPoint p);
    QPoint pointerPosition() const;
    void pressButton(unsigned button);
    void releaseButton(unsigned button);
    void click(QPoint p, unsigned button = 1);
    // Press and release sent together, as a touchpad's tap arrives.
    void tap(QPoint p, unsigned button = 1);
    // Press, paced moves of at most `step` pixels along a straight line, release.
    void drag(QPoint from, QPoint to, unsigned button = 1, int step = 5);
    // Moves in paced steps of at most `step` pixels, with whatever buttons are held.
    void movePointerPaced(QPoint from, QPoint to, int step = 5);
    void tapKey(const char* keysymName);
    // Holds the keys down in the order given and lets them go in reverse: a shortcut such as
    // {"Control_L", "a"}.
    void tapChord(std::initializer_list<const char*> keysymNames);
    // Types printable ASCII key by key, with Shift where the keyboard needs it.
    void typeText(const std::string& text);
    // Selects all of the focused field and types `text` over it, waiting for the program that
    // owns `window` to handle each key before the next: keys that come while a file name
    // field opens its completion list get lost. False if the program stopped answering.
    bool retypeField(WindowId window, const std::string& text);
    void releaseAllButtons();

    // The screen as it is now; a null rectangle means all of it.
    QImage grabScreen(QRect area = {}) const;
    bool saveScreenshot(const std::filesystem::path& file) const;

    // A window of another program, destroyed by destroyHelperWindows() or with the session.
    // Returns once it is viewable and, with a window manager, managed.
    WindowId createHelperWindow(const HelperWindowOptions& options);
    void destroyHelperWindows();
    // How often a helper window has lost the keyboard focus since it was made; counts even
    // a focus that came back before anyone looked.
    int focusLosses(WindowId helper);
    // From now on, counts how often any window (a program's) is moved, resized or restacked:
    // a window that is covered and raised again, however briefly, counts.
    void countRestacks(WindowId w);
    int restacks(WindowId w);

    // Ends the window manager as a crash would, and starts it again: what the desktop does
    // when its manager dies or is replaced.
    void killWindowManager();
    void startWindowManager();

private:
    void startServer();
    void connect(const std::string& displayName);
    std::vector<WindowId> managedClients() const;
    WindowId clientOf(WindowId w, const std::vector<WindowId>& clients) const;
    WindowId topLevelAncestor(WindowId w) const;
    std::vector<unsigned long> longs(WindowId w, const char* property, AtomId type) const;
    void processEvents();
    // A tile of helperPatternPixel(); the caller frees it.
    unsigned long makePatternPixmap();

    SessionOptions m_options;
    TempDir m_dir{"quillora-e2e-x11"};
    std::unique_ptr<ChildProcess> m_server;
    std::unique_ptr<ChildProcess> m_windowManager;
    std::string m_displayName;
    _XDisplay* m_display = nullptr;
    WindowId m_root = 0;
    std::vector<WindowId> m_helpers;
    std::map<WindowId, int> m_focusLosses;
    std::map<WindowId, int> m_restacks;
    // Unmapped, so only ever seen by the window manager as requests to pass on.
    WindowId m_probe = 0;
    int m_probeWidth = 1;
    int m_probeRequests = 0;
    long m_pingToken = 0;
    long m_lastPingAnswer = 0;
};

} // namespace e2e
