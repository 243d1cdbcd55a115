/*
 * Keeps PipeWire and the seat helper running for the object's lifetime, and adds PipeWire's error
 * output to the base class's logs.
 */
#include "GnomeSeat.h"

#if !defined(E2E_GNOME_HELPER) || !defined(E2E_LSAN_SUPPRESSIONS)
#error "E2E_GNOME_HELPER and E2E_LSAN_SUPPRESSIONS must be defined"
#endif

namespace e2e {

using namespace std::chrono_literals;

GnomeSeat::GnomeSeat(UserSession& session) : TouchSeat(session)
{
    m_pipewire = session.start({"pipewire"}, "pipewire");
    const std::filesystem::path helper = session.copyIn(E2E_GNOME_HELPER);
    const std::filesystem::path suppressions = session.copyIn(E2E_LSAN_SUPPRESSIONS);
    // On X11, where it waits for the touch screen to come, as the program does.
    startHelper(
        {helper.string(), "seat"},
        {{"QT_QPA_PLATFORM", "xcb"}, {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}},
        90s);
}

GnomeSeat::~GnomeSeat()
{
    // The reverse of the start order: the helper's screen cast needs PipeWire for as long as it
    // runs.
    endHelper();
    UserSession::end(*m_pipewire);
}

std::string GnomeSeat::logs() const
{
    // "pipewire" must match the name given to start() in the constructor.
    return TouchSeat::logs() + "--- pipewire:\n" + m_session.errorOutput("pipewire");
}

} // namespace e2e
