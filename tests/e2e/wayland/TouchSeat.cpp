/*
 * Passes steps as lines of text through a FIFO to a helper process, and learns from the helper's
 * standard output when they have been sent on. The constructor only makes the FIFO; a derived seat
 * then calls startHelper(), which has to succeed before steps are sent. Each batch ends in a
 * "done" line with a tag of its own, which the helper prints once it gets there.
 */
#include "TouchSeat.h"

#include "Wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace e2e {

namespace {

using namespace std::chrono_literals;

std::string at(QPoint p)
{
    return std::to_string(p.x()) + " " + std::to_string(p.y());
}

} // namespace

TouchSeat::TouchSeat(UserSession& session) : m_session(session)
{
    m_fifo = session.folder() / "seat";
    // mkfifo fails if the name is taken, so a second seat in the same session folder throws here.
    if (::mkfifo(m_fifo.c_str(), 0600) != 0)
        throw std::runtime_error("no FIFO for the seat's steps");
    // The session's user reads it; we write.
    ::chmod(m_fifo.c_str(), 0666);
}

TouchSeat::~TouchSeat()
{
    endHelper();
}

void TouchSeat::startHelper(std::vector<std::string> argv, const UserSession::Environment& extra,
                            std::chrono::milliseconds limit)
{
    argv.push_back(m_fifo.string());
    m_helper = m_session.start(argv, "seat", extra);
    if (!waitUntil([&] { return m_session.output("seat").starts_with("started\n"); }, limit))
        throw std::runtime_error("the seat did not start:\n" + logs());
    // The tag of this batch comes back only after "ready" has ended, so the constructor of a
    // derived seat returns with the touch screen there.
    if (!send({"ready"}))
        throw std::runtime_error("the touch screen did not come:\n" + logs());
}

void TouchSeat::endHelper()
{
    if (m_helper)
        UserSession::end(*m_helper);
    // With the pointer reset, a second call does nothing, so a derived class may end the helper
    // before the destructor does.
    m_helper.reset();
}

bool TouchSeat::send(const std::vector<std::string>& steps)
{
    const std::string tag = "batch-" + std::to_string(++m_batches);
    std::string text;
    for (const std::string& step : steps)
        text += step + "\n";
    text += "done " + tag + "\n";
    // Opened without waiting, so that a helper that has ended, and so no longer holds the
    // FIFO open, cannot hold us up.
    int fd = -1;
    waitUntil([&] {
        // Without a reader this open fails with ENXIO rather than waiting, so it is repeated until
        // the helper has opened its end or has ended.
        fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
        return fd >= 0 || !m_helper || !m_helper->running();
    });
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // EAGAIN means that the FIFO is full: the same bytes are offered again until the helper
        // has read some.
        if (n < 0 && errno != EAGAIN)
            break;
        if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return written == text.size() &&
           waitUntil(
               [&] {
                   // The newline keeps "batch-1" from being found in "batch-10". A step that fails
                   // ends the helper, which stops this wait early, and the last check of running()
                   // then makes the result false.
                   return m_session.output("seat").find(tag + "\n") != std::string::npos ||
                          !m_helper->running();
               },
               120s) &&
           m_helper->running();
}

std::vector<std::string> TouchSeat::stroke(int slot, QPoint from, QPoint to, int moves)
{
    std::vector<std::string> steps{down(slot, from)};
    // Multiplied before dividing, so rounding does not add up and the last move lands on `to`: for
    // (200, 150) in 40 moves the first is (5, 4), from 3.75, and the 40th is (200, 150). With 0
    // moves the loop is skipped, which leaves a tap at `from`.
    for (int m = 1; m <= moves; ++m)
        steps.push_back(move(slot, from + (to - from) * m / moves));
    steps.push_back(up(slot));
    return steps;
}

std::string TouchSeat::down(int slot, QPoint p)
{
    return "down " + std::to_string(slot) + " " + at(p);
}

std::string TouchSeat::move(int slot, QPoint p)
{
    return "move " + std::to_string(slot) + " " + at(p);
}

std::string TouchSeat::up(int slot)
{
    return "up " + std::to_string(slot);
}

std::string TouchSeat::pointer(QPoint p)
{
    return "pointer " + at(p);
}

std::string TouchSeat::leftButton(bool down)
{
    return std::string("button 272 ") + (down ? "1" : "0");
}

std::string TouchSeat::logs() const
{
    return "--- seat:\n" + m_session.output("seat") + m_session.errorOutput("seat");
}

} // namespace e2e
