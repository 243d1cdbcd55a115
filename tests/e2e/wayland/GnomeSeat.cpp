#include "GnomeSeat.h"

#include "Wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#if !defined(E2E_GNOME_HELPER) || !defined(E2E_LSAN_SUPPRESSIONS)
#error "E2E_GNOME_HELPER and E2E_LSAN_SUPPRESSIONS must be defined"
#endif

namespace e2e {

namespace {

using namespace std::chrono_literals;

std::string at(QPoint p)
{
    return std::to_string(p.x()) + " " + std::to_string(p.y());
}

} // namespace

GnomeSeat::GnomeSeat(UserSession& session) : m_session(session)
{
    m_fifo = session.folder() / "seat";
    if (::mkfifo(m_fifo.c_str(), 0600) != 0)
        throw std::runtime_error("no FIFO for the seat's steps");
    // The session's user reads it; we write.
    ::chmod(m_fifo.c_str(), 0666);
    m_pipewire = session.start({"pipewire"}, "pipewire");
    const std::filesystem::path helper = session.copyIn(E2E_GNOME_HELPER);
    const std::filesystem::path suppressions = session.copyIn(E2E_LSAN_SUPPRESSIONS);
    // On X11, where it waits for the touch screen to come, as the program does.
    m_helper = session.start(
        {helper.string(), "seat", m_fifo.string()}, "seat",
        {{"QT_QPA_PLATFORM", "xcb"}, {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}});
    if (!waitUntil([&] { return session.output("seat").starts_with("started\n"); }, 90s))
        throw std::runtime_error("the remote desktop did not start:\n" + logs());
    if (!send({"ready"}))
        throw std::runtime_error("the touch screen did not come:\n" + logs());
}

GnomeSeat::~GnomeSeat()
{
    UserSession::end(*m_helper);
    UserSession::end(*m_pipewire);
}

bool GnomeSeat::send(const std::vector<std::string>& steps)
{
    const std::string tag = "batch-" + std::to_string(++m_batches);
    std::string text;
    for (const std::string& step : steps)
        text += step + "\n";
    text += "done " + tag + "\n";
    // Opened without waiting, so that a helper that has ended cannot hold us up: it reopens
    // the FIFO after each writer.
    int fd = -1;
    waitUntil([&] {
        fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
        return fd >= 0 || !m_helper->running();
    });
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EAGAIN)
            break;
        if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return written == text.size() &&
           waitUntil(
               [&] {
                   return m_session.output("seat").find(tag + "\n") != std::string::npos ||
                          !m_helper->running();
               },
               120s) &&
           m_helper->running();
}

std::vector<std::string> GnomeSeat::stroke(int slot, QPoint from, QPoint to, int moves)
{
    std::vector<std::string> steps{down(slot, from)};
    for (int m = 1; m <= moves; ++m)
        steps.push_back(move(slot, from + (to - from) * m / moves));
    steps.push_back(up(slot));
    return steps;
}

std::string GnomeSeat::down(int slot, QPoint p)
{
    return "down " + std::to_string(slot) + " " + at(p);
}

std::string GnomeSeat::move(int slot, QPoint p)
{
    return "move " + std::to_string(slot) + " " + at(p);
}

std::string GnomeSeat::up(int slot)
{
    return "up " + std::to_string(slot);
}

std::string GnomeSeat::pointer(QPoint p)
{
    return "pointer " + at(p);
}

std::string GnomeSeat::leftButton(bool down)
{
    return std::string("button 272 ") + (down ? "1" : "0");
}

std::string GnomeSeat::logs() const
{
    return "--- seat:\n" + m_session.output("seat") + m_session.errorOutput("seat") +
           "--- pipewire:\n" + m_session.errorOutput("pipewire");
}

} // namespace e2e
