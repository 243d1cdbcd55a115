#pragma once

#include "UserSession.h"

#include <QPoint>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// A touch screen and a pointer of the compositor's own in its session, as a touch board and a
// mouse reach the desktop, driven by a helper in the session that reads its steps from a FIFO
// (SeatSteps.h). Xwayland passes the touches on to X11 programs as XInput 2.2 touch events.
// Ready once the X server has the touch screen.
class TouchSeat {
public:
    virtual ~TouchSeat();
    TouchSeat(const TouchSeat&) = delete;
    TouchSeat& operator=(const TouchSeat&) = delete;

    // Sends the steps, a little apart from each other, and returns once all have been sent:
    // "down SLOT X Y", "move SLOT X Y", "up SLOT", "pointer X Y", "button 272 1|0" (the left
    // button pressed or let go). False if the compositor took them not.
    bool send(const std::vector<std::string>& steps);

    // The steps of a finger in `slot` pressed at `from`, moved to `to` in `moves` equal moves,
    // and lifted.
    static std::vector<std::string> stroke(int slot, QPoint from, QPoint to, int moves);
    static std::string down(int slot, QPoint p);
    static std::string move(int slot, QPoint p);
    static std::string up(int slot);
    static std::string pointer(QPoint p);
    static std::string leftButton(bool down);

    virtual std::string logs() const;

protected:
    explicit TouchSeat(UserSession& session);
    // Starts the helper with the FIFO as its last argument, and waits until it has said
    // "started" (within `limit`) and the X server has the touch screen.
    void startHelper(std::vector<std::string> argv, const UserSession::Environment& extra,
                     std::chrono::milliseconds limit);
    void endHelper();

    UserSession& m_session;

private:
    std::filesystem::path m_fifo;
    std::unique_ptr<ChildProcess> m_helper;
    int m_batches = 0;
};

} // namespace e2e
