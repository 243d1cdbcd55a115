// The session bus as desktops and remote logins leave it: one that accepts connections and
// never answers, or whose queue of connections is full, must not keep the toolbar from
// showing; one that answers is used, so that a screen reader can follow the program.

#include "E2eTest.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using e2e::kNoWindow;
using e2e::SessionOptions;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

#ifndef QUILLORA_TEST_BUS_CONFIG
#error "QUILLORA_TEST_BUS_CONFIG must name the test bus configuration"
#endif

class SessionBusTest : public e2e::JourneyTest {
protected:
    void TearDown() override
    {
        JourneyTest::TearDown();
        if (m_silent >= 0)
            ::close(m_silent);
        for (int fd : m_queued)
            ::close(fd);
        m_bus.reset();
    }

    // A socket that takes every connection into its backlog and never says a word.
    std::string silentBus(int backlog = 16)
    {
        const std::string path = (m_dir.path() / "silent-bus").string();
        m_silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
        EXPECT_EQ(::bind(m_silent, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
        EXPECT_EQ(::listen(m_silent, backlog), 0);
        return "unix:path=" + path;
    }

    // The same with its backlog full of the test's own connections: a connect() that waits
    // for room waits for ever.
    std::string fullBus()
    {
        const std::string address = silentBus(0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::strncpy(where.sun_path, (m_dir.path() / "silent-bus").c_str(),
                     sizeof where.sun_path - 1);
        for (int i = 0; i < 64; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            m_queued.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
                EXPECT_EQ(errno, EAGAIN) << std::strerror(errno);
                return address;
            }
        }
        ADD_FAILURE() << "the backlog never filled";
        return address;
    }

    // A real session bus of the test's own.
    std::string liveBus()
    {
        e2e::LaunchOptions launch;
        // Listening in the test's folder, not in /tmp, where a killed bus leaves its socket.
        launch.argv = {"dbus-daemon", "--nofork", "--config-file=" QUILLORA_TEST_BUS_CONFIG,
                       "--print-address=1", "--address=unix:dir=" + m_dir.path().string()};
        launch.environment = e2e::environmentWithout({"DBUS_SESSION_BUS_ADDRESS"});
        launch.stdoutPath = m_dir.path() / "bus.out";
        launch.stderrPath = m_dir.path() / "bus.err";
        m_bus = std::make_unique<e2e::ChildProcess>(launch);
        std::string address;
        waitUntil([&] {
            address = e2e::readFile(m_dir.path() / "bus.out");
            return address.find('\n') != std::string::npos;
        });
        address = address.substr(0, address.find('\n'));
        EXPECT_FALSE(address.empty()) << e2e::readFile(m_dir.path() / "bus.err");
        return address;
    }

    // The pids of the bus's connections, as the bus itself reports them.
    std::string busClients(const std::string& address)
    {
        e2e::LaunchOptions launch;
        launch.argv = {
            "sh", "-c",
            "for n in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus "
            "/org/freedesktop/DBus org.freedesktop.DBus.ListNames | grep -o ':1[.][0-9]*'); "
            "do dbus-send --session --print-reply --dest=org.freedesktop.DBus "
            "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
            "string:$n | sed -n 's/.*uint32 //p'; done"};
        launch.environment = e2e::environmentWithout({"DBUS_SESSION_BUS_ADDRESS"});
        e2e::setVariable(launch.environment, "DBUS_SESSION_BUS_ADDRESS", address);
        launch.stdoutPath = m_dir.path() / "clients.out";
        e2e::ChildProcess query(launch);
        query.waitForExit(e2e::kDefaultTimeout);
        return e2e::readFile(m_dir.path() / "clients.out");
    }

    // The program works: the whiteboard opens and closes, and Exit ends it cleanly.
    void expectWorking()
    {
        ASSERT_NO_FATAL_FAILURE(openWhiteboard());
        ASSERT_NO_FATAL_FAILURE(closeWhiteboard());
        clickControl(toolbar::kExit);
        const std::optional<int> code = program().waitForExit();
        ASSERT_TRUE(code.has_value()) << "still running after Exit";
        EXPECT_EQ(*code, 0) << programOutput();
    }

    e2e::TempDir m_dir{"quillora-e2e-bus"};
    int m_silent = -1;
    std::vector<int> m_queued;
    std::unique_ptr<e2e::ChildProcess> m_bus;
};

TEST_P(SessionBusTest, ABusThatNeverAnswersKeepsNothingFromShowing)
{
    toolbar = launch({}, {{"DBUS_SESSION_BUS_ADDRESS", silentBus()}}).waitForToolbar();
    ASSERT_NE(toolbar, kNoWindow) << "no toolbar appeared\n" << programOutput();
    ASSERT_NO_FATAL_FAILURE(settle());
    expectWorking();
}

TEST_P(SessionBusTest, ABusWhoseQueueIsFullKeepsNothingFromShowing)
{
    toolbar = launch({}, {{"DBUS_SESSION_BUS_ADDRESS", fullBus()}}).waitForToolbar();
    ASSERT_NE(toolbar, kNoWindow) << "no toolbar appeared\n" << programOutput();
    ASSERT_NO_FATAL_FAILURE(settle());
    expectWorking();
}

TEST_P(SessionBusTest, ABusThatAnswersIsUsed)
{
    const std::string address = liveBus();
    ASSERT_FALSE(address.empty());
    toolbar = launch({}, {{"DBUS_SESSION_BUS_ADDRESS", address}}).waitForToolbar();
    ASSERT_NE(toolbar, kNoWindow) << "no toolbar appeared\n" << programOutput();
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::string pid = std::to_string(program().pid());
    std::string clients;
    EXPECT_TRUE(waitUntil([&] {
        clients = busClients(address);
        return clients.find(pid + "\n") != std::string::npos;
    })) << "the program is not on the bus; its clients: "
        << clients;
    expectWorking();
}

INSTANTIATE_TEST_SUITE_P(NoWm, SessionBusTest,
                         ::testing::Values(SessionOptions{1280, 800,
                                                          e2e::WindowManager::NoManager}),
                         e2e::sessionName);

} // namespace
