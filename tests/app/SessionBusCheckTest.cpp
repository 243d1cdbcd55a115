// The start-up check of the session bus against stand-in buses on sockets of the test's own:
// a bus that will not take a connection, or takes it and never answers a whole line, is turned
// away, so that Qt never waits for it; one that answers, and a missing one, are left to Qt.

#include "SessionBusCheck.h"

#include "CaseName.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Far longer than a live bus takes, short enough for a silent one to cost little.
constexpr int kTimeoutMs = 300;

enum class Bus {
    Answers,      // takes the connection and answers the first line with one of its own
    Missing,      // no socket at the address
    NotListening, // a socket nobody listens on: refused
    FullQueue,    // listens, never takes a connection, its queue already full
    Silent,       // takes connections into its queue and never says a word
    HangsUp,      // takes the connection and closes it
    HalfAnswer,   // answers part of a line and then nothing
};

struct BusCase {
    const char* name;
    Bus bus;
    bool kept;
};

void PrintTo(const BusCase& c, std::ostream* out)
{
    *out << c.name;
}

class SessionBusCheckTest : public ::testing::TestWithParam<BusCase> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quillora-bus-check-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = (m_dir / "bus").string();
        if (const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            m_before = before;
    }
    void TearDown() override
    {
        if (m_server.joinable())
            m_server.join();
        for (int fd : m_fds)
            ::close(fd);
        std::filesystem::remove_all(m_dir);
        if (m_before.empty())
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_before.c_str(), 1);
    }

    sockaddr_un address() const
    {
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::strncpy(where.sun_path, m_path.c_str(), sizeof where.sun_path - 1);
        return where;
    }

    int keep(int fd)
    {
        m_fds.push_back(fd);
        return fd;
    }

    // A bound socket, listening with `backlog` unless it is negative.
    int boundSocket(int backlog)
    {
        const int fd = keep(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un where = address();
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
        if (backlog >= 0) {
            EXPECT_EQ(::listen(fd, backlog), 0);
        }
        return fd;
    }

    // Queues connections of the test's own until the socket takes no more.
    void fillQueue()
    {
        const sockaddr_un where = address();
        for (int i = 0; i < 64; ++i) {
            const int fd = keep(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
                ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
                return;
            }
        }
        FAIL() << "the queue never filled";
    }

    // Takes one connection, reads the first line's start, says `reply` and keeps the
    // connection until the other end closes it; closes it at once for an empty reply.
    void serveOnce(int listening, std::string reply)
    {
        m_server = std::thread([listening, reply] {
            const int fd = ::accept(listening, nullptr, nullptr);
            if (fd < 0)
                return;
            char buffer[256];
            if (!reply.empty() && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
                (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                // Open until the check closes its end.
                while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
            }
            ::close(fd);
        });
    }

    void makeBus(Bus bus)
    {
        switch (bus) {
        case Bus::Answers:
            serveOnce(boundSocket(4), "OK 0123456789abcdef0123456789abcdef\r\n");
            break;
        case Bus::Missing:
            break;
        case Bus::NotListening:
            boundSocket(-1);
            break;
        case Bus::FullQueue:
            boundSocket(0);
            fillQueue();
            break;
        case Bus::Silent:
            boundSocket(4);
            break;
        case Bus::HangsUp:
            serveOnce(boundSocket(4), "");
            break;
        case Bus::HalfAnswer:
            serveOnce(boundSocket(4), "OK 0123");
            break;
        }
    }

    std::filesystem::path m_dir;
    std::string m_path;
    std::string m_before;
    std::vector<int> m_fds;
    std::thread m_server;
};

TEST_P(SessionBusCheckTest, KeepsOnlyABusThatTakesTheConnectionAndAnswers)
{
    ASSERT_NO_FATAL_FAILURE(makeBus(GetParam().bus));
    const std::string address = "unix:path=" + m_path;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    EXPECT_EQ(SessionBusCheck::dropSilentBus(kTimeoutMs), GetParam().kept);
    const char* after = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(after, nullptr);
    if (GetParam().kept)
        EXPECT_EQ(after, address);
    else
        EXPECT_NE(after, address) << "Qt would still connect to it";
}

INSTANTIATE_TEST_SUITE_P(Buses, SessionBusCheckTest,
                         ::testing::Values(BusCase{"Answers", Bus::Answers, true},
                                           BusCase{"Missing", Bus::Missing, true},
                                           BusCase{"NotListening", Bus::NotListening, false},
                                           BusCase{"FullQueue", Bus::FullQueue, false},
                                           BusCase{"Silent", Bus::Silent, false},
                                           BusCase{"HangsUp", Bus::HangsUp, false},
                                           BusCase{"HalfAnswer", Bus::HalfAnswer, false}),
                         caseName);

} // namespace
