/*
 * Starts a program with fork and execve, follows it until it exits and stops it when its owner is
 * destroyed; helpers for temporary folders, environment lists and reading output files stand
 * beside it. The constructor resolves the program and opens its files before the fork, then keeps
 * the pid and whether the child leads a process group. From then on, reap is where the exit is
 * collected: it stores the exit code, because a child can be waited for only once, and running,
 * waitForExit and stop build on it.
 */
#include "ChildProcess.h"

#include "Wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace e2e {

namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// An empty path discards the output. Close-on-exec keeps the descriptor itself out of the program;
// the copies dup2 makes on 1 and 2 do not inherit that flag.
int openOutput(const std::filesystem::path& path)
{
    const int fd = path.empty()
                       ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                       : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throwErrno("cannot open " + (path.empty() ? std::string("/dev/null") : path.string()));
    return fd;
}

// Resolved before the fork, so that a missing program is an error the test can show.
std::string findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) != 0)
            throwErrno("cannot run " + name);
        return name;
    }
    const char* path = std::getenv("PATH");
    // The search uses this process's PATH, not the one in the environment meant for the child.
    // "/usr/bin:/bin" is tried from left to right, and the last entry, having no colon after it,
    // empties the list and ends the loop.
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    throw std::runtime_error(name + " is not installed (not found on PATH)");
}

// Closes a descriptor however the constructor leaves.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The pointers lead into the strings' own storage, so the vector must outlive them and stay
// unchanged. The closing null is how execve finds the end.
std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so the pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data()))
        throwErrno("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The overload taking an error code does not throw for a file that cannot be removed, which
    // matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempDir::makeSubdir(const std::string& name) const
{
    const std::filesystem::path dir = m_path / name;
    if (::mkdir(dir.c_str(), 0700) != 0)
        throwErrno("cannot create " + dir.string());
    return dir;
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end())
            result.emplace_back(text);
    }
    return result;
}

void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value)
{
    // With the equals sign included, setting HOME leaves HOMEDIR alone. Existing entries of the
    // same name go first, so the list holds the variable once.
    const std::string prefix = name + "=";
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(prefix); });
    environment.push_back(prefix + value);
}

ChildProcess::ChildProcess(const LaunchOptions& options)
{
    if (options.argv.empty())
        throw std::invalid_argument("no program to start");
    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    std::vector<std::string> argv = options.argv;
    argv[0] = findProgram(argv[0]);
    std::vector<std::string> env = options.environment;
    const std::vector<char*> argvPointers = pointersTo(argv);
    const std::vector<char*> envPointers = pointersTo(env);
    const OwnedFd inFd{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    if (inFd.fd < 0)
        throwErrno("cannot open /dev/null");
    const OwnedFd outFd{openOutput(options.stdoutPath)};
    const OwnedFd errFd{openOutput(options.stderrPath)};
    const int in = inFd.fd;
    const int out = outFd.fd;
    const int err = errFd.fd;
    const int passed = options.inheritedFd;
    const pid_t parent = ::getpid();
    const bool group = options.ownProcessGroup;

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the death signal was requested, and then it would never
        // arrive; a changed parent pid reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        if (group)
            ::setpgid(0, 0);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Copying descriptor 3 onto itself would do nothing and leave close-on-exec set, so the
        // flag is cleared by hand. Any other descriptor gets a copy on 3 without the flag.
        if (passed == 3)
            ::fcntl(3, F_SETFD, 0);
        else if (passed >= 0)
            ::dup2(passed, 3);
        ::close_range(passed >= 0 ? 4 : 3, ~0U, 0);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    if (pid < 0)
        throwErrno("cannot start " + options.argv[0]);
    m_pid = pid;
    m_group = group;
    // Also from here, so that the group exists before anyone signals it.
    if (group)
        ::setpgid(pid, pid);
}

ChildProcess::~ChildProcess()
{
    stop(std::chrono::seconds(1));
}

bool ChildProcess::reap(int options)
{
    if (m_exitCode)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, options);
    // Zero comes back only under WNOHANG and means the child is still running.
    if (r == 0)
        return false;
    if (r < 0) {
        // Someone else reaped it; all we know is that it has gone.
        m_exitCode = -1;
        return true;
    }
    // A normal exit keeps its code; death by a signal becomes 128 plus its number, so SIGKILL (9)
    // gives 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool ChildProcess::running()
{
    return m_pid > 0 && !reap(WNOHANG);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return std::nullopt;
    waitUntil([this] { return reap(WNOHANG); }, timeout);
    // Still empty if the time ran out, which is how callers tell a timeout from an exit.
    return m_exitCode;
}

void ChildProcess::signal(int number)
{
    // A negative pid addresses the whole process group.
    if (m_group)
        ::kill(-m_pid, number);
    else
        ::kill(m_pid, number);
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (!running()) {
        // The launcher may be gone while what it started still runs.
        if (m_group && m_pid > 0)
            ::kill(-m_pid, SIGKILL);
        return;
    }
    signal(SIGTERM);
    if (waitForExit(grace)) {
        // The leader left in time, but others in its group may have ignored SIGTERM.
        if (m_group)
            ::kill(-m_pid, SIGKILL);
        return;
    }
    signal(SIGKILL);
    // Blocks until the child is collected, so no zombie stays behind; SIGKILL cannot be caught or
    // ignored.
    reap(0);
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that does not exist yet reads as an empty string, so a caller can poll for output
    // before it appears.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace e2e
