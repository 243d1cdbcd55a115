#pragma once

#include "KWinSession.h"
#include "TouchSeat.h"

namespace e2e {

// KWin's own touch screen and pointer: its fake input protocol, which KWin offers to the
// session's trusted helper. Also "cancel", which cancels every touch at once.
class KWinSeat : public TouchSeat {
public:
    explicit KWinSeat(KWinSession& session);

    static std::string cancel() { return "cancel"; }
};

} // namespace e2e
