#include "SessionBusCheck.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// D-Bus escapes bytes of an address value as %XX.
std::string unescape(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out += static_cast<char>(
                std::strtol(std::string(value.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The socket of the first Unix address in the list; nullopt for none we know.
std::optional<sockaddr_un> socketOf(std::string_view addresses, socklen_t& length)
{
    while (!addresses.empty()) {
        const std::size_t end = addresses.find(';');
        std::string_view address = addresses.substr(0, end);
        addresses = end == std::string_view::npos ? std::string_view() : addresses.substr(end + 1);
        if (!address.starts_with("unix:"))
            continue;
        address.remove_prefix(5);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        while (!address.empty()) {
            const std::size_t comma = address.find(',');
            const std::string_view pair = address.substr(0, comma);
            address =
                comma == std::string_view::npos ? std::string_view() : address.substr(comma + 1);
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos)
                continue;
            const std::string_view key = pair.substr(0, equals);
            std::string value = unescape(pair.substr(equals + 1));
            bool abstract = false;
            if (key == "runtime" && value == "yes") {
                const char* runtime = std::getenv("XDG_RUNTIME_DIR");
                if (!runtime || !*runtime)
                    continue;
                value = std::string(runtime) + "/bus";
            } else if (key == "abstract") {
                abstract = true;
            } else if (key != "path") {
                continue;
            }
            const std::size_t offset = abstract ? 1 : 0;
            if (value.size() + offset >= sizeof where.sun_path)
                return std::nullopt;
            std::memcpy(where.sun_path + offset, value.data(), value.size());
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                            value.size() + (abstract ? 0 : 1));
            return where;
        }
    }
    return std::nullopt;
}

// The first line of every connection's authentication, for the user we run as.
std::string authenticationHello()
{
    char uid[16];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::getuid()));
    std::string hello(1, '\0');
    hello += "AUTH EXTERNAL ";
    for (const char* c = uid; *c; ++c) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
        hello += hex;
    }
    hello += "\r\n";
    return hello;
}

// Whether a whole line comes back to the first line of the authentication within the time.
// Qt's own connection blocks where this one fails: in connect() on a socket whose queue of
// connections is full (EAGAIN here), and in reading from one that was queued but is never
// taken, or that answers half a line.
bool answers(const sockaddr_un& where, socklen_t length, int timeoutMs)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        const int error = errno;
        ::close(fd);
        // No socket at all: there is simply no bus, which Qt finds out at once.
        return error == ENOENT;
    }
    const std::string hello = authenticationHello();
    bool answered = false;
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(hello.size())) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string reply;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char buffer[256];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Hung up, or failed: nothing Qt could talk to either.
            if (got <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(got));
            if (reply.find("\r\n") != std::string::npos) {
                answered = true;
                break;
            }
            // No bus says this much before the end of its first line.
            if (reply.size() > 4096)
                break;
        }
    }
    ::close(fd);
    return answered;
}

} // namespace

namespace SessionBusCheck {

bool dropSilentBus(int timeoutMs)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return true;
    socklen_t length = 0;
    const std::optional<sockaddr_un> where = socketOf(address, length);
    if (!where || answers(*where, length, timeoutMs))
        return true;
    std::fprintf(stderr, "quillora: the session bus (%s) does not answer; going on without it\n",
                 address);
    // An address that fails at once: without one, libdbus would try to start a bus of its own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillora-no-session-bus", 1);
    return false;
}

} // namespace SessionBusCheck
