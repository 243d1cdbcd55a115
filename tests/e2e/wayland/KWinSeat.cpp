#include "KWinSeat.h"

namespace e2e {

using namespace std::chrono_literals;

KWinSeat::KWinSeat(KWinSession& session) : TouchSeat(session)
{
    // On X11, where it waits for the touch screen to come, as the program does.
    startHelper({session.helper().string(), "seat"},
                {{"QT_QPA_PLATFORM", "xcb"},
                 {"LSAN_OPTIONS", "suppressions=" + session.suppressions().string()}},
                30s);
}

} // namespace e2e
