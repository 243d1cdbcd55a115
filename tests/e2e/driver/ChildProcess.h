#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // A new, empty folder inside this one, readable only by us.
    std::filesystem::path makeSubdir(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

// The environment we run in, as "NAME=value" entries, without the named variables.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);
// Replaces or adds NAME=value.
void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value);

struct LaunchOptions {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    // Where the output goes; an empty path throws it away.
    std::filesystem::path stdoutPath;
    std::filesystem::path stderrPath;
    // Handed to the child as its descriptor 3, the only one it inherits besides stdio.
    int inheritedFd = -1;
    // Starts the child in a process group of its own and ends the whole group with it: a
    // launcher such as dbus-run-session otherwise leaves its bus daemon and program behind.
    bool ownProcessGroup = false;
};

// A program we started. It dies with us even if we crash, so that no test leaves servers
// behind; the destructor ends it if it still runs.
class ChildProcess {
public:
    explicit ChildProcess(const LaunchOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // The exit code, 128 + signal number for a killed program, or nothing on timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL if it is still there after the grace time.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    bool reap(int options);

    void signal(int number);

    pid_t m_pid = -1;
    bool m_group = false;
    std::optional<int> m_exitCode;
};

std::string readFile(const std::filesystem::path& path);

} // namespace e2e
