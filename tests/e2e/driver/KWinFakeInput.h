#pragma once

#include <QString>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

// A touch screen and a pointer of KWin's own on Wayland, as a touch board and a mouse reach the
// desktop: KWin's fake input protocol, in screen coordinates. KWin offers it only to a program
// whose desktop entry runs this very executable by its absolute path and lists
// org_kde_kwin_fake_input under X-KDE-Wayland-Interfaces; while it is bound, KWin's seat has
// touch and Xwayland a touch screen. Each call returns once KWin has taken the request.
class KWinFakeInput {
public:
    KWinFakeInput() = default;
    ~KWinFakeInput();
    KWinFakeInput(const KWinFakeInput&) = delete;
    KWinFakeInput& operator=(const KWinFakeInput&) = delete;

    // Connects to the compositor of WAYLAND_DISPLAY; what went wrong, or nothing.
    QString start();

    // Each ends the touch frame, as a touch screen's driver does after every report.
    bool touchDown(unsigned slot, double x, double y);
    bool touchMotion(unsigned slot, double x, double y);
    bool touchUp(unsigned slot);
    // Every touch at once, as a compositor's gesture takes them.
    bool touchCancel();
    bool pointerMotion(double x, double y);
    // The evdev code: 272 is the left button.
    bool pointerButton(unsigned button, bool down);

private:
    static void announced(void* data, wl_registry* registry, unsigned name, const char* interface,
                          unsigned version);
    bool frame();
    bool taken();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    org_kde_kwin_fake_input* m_input = nullptr;
};
