#pragma once

#include "UserSession.h"

#include <QPoint>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// A touch screen and a pointer of GNOME Shell's own in its session, as a touch board and a
// mouse reach the desktop: mutter's remote desktop, through a screen cast of the monitor
// that places them in screen coordinates, and the PipeWire that the screen cast needs. Xwayland
// passes the touches on to X11 programs as XInput 2.2 touch events. Ready once the X server
// has the touch screen.
class GnomeSeat {
public:
    explicit GnomeSeat(UserSession& session);
    ~GnomeSeat();
    GnomeSeat(const GnomeSeat&) = delete;
    GnomeSeat& operator=(const GnomeSeat&) = delete;

    // Sends the steps, a little apart from each other, and returns once all have been sent:
    // "down SLOT X Y", "move SLOT X Y", "up SLOT", "pointer X Y", "button 272 1|0" (the left
    // button pressed or let go). False if the shell took them not.
    bool send(const std::vector<std::string>& steps);

    // The steps of a finger in `slot` pressed at `from`, moved to `to` in `moves` equal moves,
    // and lifted.
    static std::vector<std::string> stroke(int slot, QPoint from, QPoint to, int moves);
    static std::string down(int slot, QPoint p);
    static std::string move(int slot, QPoint p);
    static std::string up(int slot);
    static std::string pointer(QPoint p);
    static std::string leftButton(bool down);

    std::string logs() const;

private:
    UserSession& m_session;
    std::filesystem::path m_fifo;
    std::unique_ptr<ChildProcess> m_pipewire;
    std::unique_ptr<ChildProcess> m_helper;
    int m_batches = 0;
};

} // namespace e2e
