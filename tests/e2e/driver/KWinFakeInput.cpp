/*
 * Sends touches and pointer events to KWin over a Wayland connection of its own. start() connects,
 * and its first round trip lets announced() bind the fake input interface that everything else
 * uses. Each input method then queues a request and waits in taken(), touches by way of frame().
 * They use m_input without a check, so call them only after start() has returned an empty string.
 * A false result means that the connection broke, not that KWin ignored the event.
 */
#include "KWinFakeInput.h"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>

namespace {

// Touches came with version 2, the absolute pointer with 3.
constexpr unsigned kVersion = 4;

void removed(void*, wl_registry*, unsigned) {}

} // namespace

KWinFakeInput::~KWinFakeInput()
{
    // The proxies go before the connection they belong to. Each is checked because start() can
    // return before it has made them all.
    if (m_input)
        org_kde_kwin_fake_input_destroy(m_input);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

void KWinFakeInput::announced(void* data, wl_registry* registry, unsigned name,
                              const char* interface, unsigned version)
{
    auto* self = static_cast<KWinFakeInput*>(data);
    // The first match is kept. Binding above the advertised version is a protocol error, hence the
    // minimum: an offer of 5 binds 4, an offer of 3 binds 3, which start() then turns down.
    if (self->m_input || QLatin1String(interface) != QLatin1String("org_kde_kwin_fake_input"))
        return;
    self->m_input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
        registry, name, &org_kde_kwin_fake_input_interface, std::min(version, kVersion)));
}

QString KWinFakeInput::start()
{
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return QStringLiteral("no Wayland compositor to connect to");
    m_registry = wl_display_get_registry(m_display);
    // Static because libwayland keeps the pointer rather than a copy, and events may arrive after
    // start() has returned.
    static const wl_registry_listener registry = {&KWinFakeInput::announced, &removed};
    wl_registry_add_listener(m_registry, &registry, this);
    // The compositor announces its globals before it answers the round trip, so a null m_input
    // afterwards means that there was no offer.
    if (wl_display_roundtrip(m_display) < 0)
        return QStringLiteral("the compositor hung up");
    // KWin lists the interface only for a program its desktop entry trusts.
    if (!m_input)
        return QStringLiteral("the compositor offers no fake input to this program");
    if (org_kde_kwin_fake_input_get_version(m_input) < kVersion)
        return QStringLiteral("the compositor's fake input has no touches");
    org_kde_kwin_fake_input_authenticate(m_input, "e2e tests", "a touch screen for the tests");
    return taken() ? QString() : QStringLiteral("the compositor hung up");
}

bool KWinFakeInput::taken()
{
    // Sends what is queued and blocks until the compositor has processed it; negative once the
    // connection has failed.
    return wl_display_roundtrip(m_display) >= 0;
}

bool KWinFakeInput::frame()
{
    org_kde_kwin_fake_input_touch_frame(m_input);
    return taken();
}

bool KWinFakeInput::touchDown(unsigned slot, double x, double y)
{
    // Wayland's fixed-point numbers count in 1/256: 10.5 travels as 2688.
    org_kde_kwin_fake_input_touch_down(m_input, slot, wl_fixed_from_double(x),
                                       wl_fixed_from_double(y));
    return frame();
}

bool KWinFakeInput::touchMotion(unsigned slot, double x, double y)
{
    org_kde_kwin_fake_input_touch_motion(m_input, slot, wl_fixed_from_double(x),
                                         wl_fixed_from_double(y));
    return frame();
}

bool KWinFakeInput::touchUp(unsigned slot)
{
    org_kde_kwin_fake_input_touch_up(m_input, slot);
    return frame();
}

bool KWinFakeInput::touchCancel()
{
    org_kde_kwin_fake_input_touch_cancel(m_input);
    return frame();
}

bool KWinFakeInput::pointerMotion(double x, double y)
{
    org_kde_kwin_fake_input_pointer_motion_absolute(m_input, wl_fixed_from_double(x),
                                                    wl_fixed_from_double(y));
    return taken();
}

bool KWinFakeInput::pointerButton(unsigned button, bool down)
{
    org_kde_kwin_fake_input_button(m_input, button, down ? 1 : 0);
    return taken();
}
