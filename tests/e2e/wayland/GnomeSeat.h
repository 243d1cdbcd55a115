#pragma once

#include "TouchSeat.h"

namespace e2e {

// GNOME Shell's own touch screen and pointer: mutter's remote desktop, through a screen cast of
// the monitor that places them in screen coordinates, and the PipeWire that the screen cast
// needs.
class GnomeSeat : public TouchSeat {
public:
    explicit GnomeSeat(UserSession& session);
    ~GnomeSeat() override;

    std::string logs() const override;

private:
    std::unique_ptr<ChildProcess> m_pipewire;
};

} // namespace e2e
