#include "UserSession.h"

#include "Wait.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

using namespace std::chrono_literals;

UserSession::UserSession(const std::string& folder) : m_dir(folder)
{
    const passwd* user = ::getpwnam("nobody");
    if (!user)
        throw std::runtime_error("there is no user nobody to run the session as");
    m_uid = user->pw_uid;
    m_gid = user->pw_gid;
    std::filesystem::permissions(m_dir.path(), std::filesystem::perms(0755));
    m_home = makeUserFolder("home");
    m_runtime = makeUserFolder("runtime");
    m_shared = makeUserFolder("shared");
    m_environment = {{"HOME", m_home.string()},
                     {"XDG_RUNTIME_DIR", m_runtime.string()},
                     {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                     {"LANG", "C.UTF-8"}};
}

UserSession::~UserSession()
{
    m_x11.reset();
    endAll(m_processes);
    removeDisplayFiles();
}

namespace {

// The process that holds an X display's lock file, 0 if there is none.
pid_t lockHolder(const std::filesystem::path& lock)
{
    return static_cast<pid_t>(std::atol(readFile(lock).c_str()));
}

// Whether a process has ended: gone, or a zombie that no one has reaped yet.
bool hasEnded(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto name = stat.rfind(')');
    return name != std::string::npos && stat.compare(name, 3, ") Z") == 0;
}

} // namespace

void UserSession::addDisplay(const std::string& display)
{
    const pid_t holder = lockHolder("/tmp/.X" + display.substr(display.find(':') + 1) + "-lock");
    if (holder > 0 &&
        std::find(m_lockHolders.begin(), m_lockHolders.end(), holder) == m_lockHolders.end())
        m_lockHolders.push_back(holder);
}

void UserSession::removeDisplayFiles()
{
    // The compositor, ended with its process group, leaves the lock files and sockets of its
    // Xwayland's displays behind (mutter's come in pairs); the next X server takes them for
    // stale, but they stay on the machine until then. Only those of the session's compositors,
    // and only once they have ended: a new server may have taken a number since.
    if (m_lockHolders.empty())
        return;
    // The compositors end a moment after their process groups were killed.
    for (const pid_t holder : m_lockHolders)
        waitUntil([&] { return hasEnded(holder); });
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".X") || !name.ends_with("-lock"))
            continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || info.st_uid != m_uid)
            continue;
        const pid_t holder = lockHolder(entry.path());
        if (std::find(m_lockHolders.begin(), m_lockHolders.end(), holder) == m_lockHolders.end() ||
            !hasEnded(holder))
            continue;
        const std::string number = name.substr(2, name.size() - 2 - 5);
        std::error_code ignored;
        std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
        std::filesystem::remove(entry.path(), ignored);
    }
}

void UserSession::endAll(std::vector<std::unique_ptr<ChildProcess>>& processes)
{
    // All at once: runuser, which leads each group, waits two seconds after a signal before it
    // ends its child, so one group at a time the session took ten seconds to end.
    for (const auto& process : processes)
        if (process->running())
            ::kill(-process->pid(), SIGTERM);
    for (auto process = processes.rbegin(); process != processes.rend(); ++process)
        end(**process);
    processes.clear();
}

void UserSession::startInTries(const std::string& name, const std::string& log, int starts,
                               const std::function<bool(int attempt)>& tryStart)
{
    m_compositor = name;
    m_compositorLog = log;
    for (;;) {
        if (++m_starts > 1) {
            m_runtime = makeUserFolder("runtime-" + std::to_string(m_starts));
            setVariable("XDG_RUNTIME_DIR", m_runtime.string());
        }
        if (tryStart(m_starts))
            return;
        if (m_starts >= starts)
            throw std::runtime_error(name + " did not start in " + std::to_string(m_starts) +
                                     " tries:\n" + logs());
    }
}

bool UserSession::endTry(int attempt, bool started, bool running,
                         std::vector<std::unique_ptr<ChildProcess>>& processes,
                         std::chrono::steady_clock::time_point startedAt)
{
    if (!started) {
        m_failedStarts += "--- start " + std::to_string(attempt) + " (" +
                          (running ? "hung" : "ended") + "):\n" + tails({m_compositorLog});
        endAll(processes);
        return false;
    }
    m_startTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - startedAt);
    for (auto& process : processes)
        m_processes.push_back(std::move(process));
    return true;
}

std::string UserSession::startLogs() const
{
    std::string text = m_failedStarts;
    if (m_startTime.count() > 0)
        text += "--- " + m_compositor + " started in " + std::to_string(m_startTime.count()) +
                " ms, start " + std::to_string(m_starts) + "\n";
    return text;
}

void UserSession::connectToXwayland(const std::string& display, int width, int height,
                                    WindowManager manager)
{
    // Our X client runs as root.
    run({"xhost", "+si:localuser:root"}, "xhost");
    SessionOptions x11;
    x11.width = width;
    x11.height = height;
    x11.windowManager = manager;
    x11.display = display;
    m_x11 = std::make_unique<X11Session>(x11);
}

void UserSession::setVariable(const std::string& name, const std::string& value)
{
    const auto found = std::find_if(m_environment.begin(), m_environment.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    if (found != m_environment.end())
        found->second = value;
    else
        m_environment.emplace_back(name, value);
}

std::vector<std::string> UserSession::findProcess(
    const std::function<bool(const std::vector<std::string>& argv, pid_t parent)>& ours)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string text = readFile(entry.path() / "cmdline");
        std::vector<std::string> argv;
        std::istringstream parts(text);
        for (std::string part; std::getline(parts, part, '\0');)
            argv.push_back(part);
        if (argv.empty())
            continue;
        // The parent's id comes after the name in parentheses and the state.
        const std::string stat = readFile(entry.path() / "stat");
        const auto name = stat.rfind(')');
        const pid_t parent =
            name == std::string::npos ? 0 : static_cast<pid_t>(std::atol(stat.c_str() + name + 4));
        if (ours(argv, parent))
            return argv;
    }
    return {};
}

std::filesystem::path UserSession::copyIn(const std::filesystem::path& file) const
{
    const std::filesystem::path copy = m_dir.path() / file.filename();
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy;
}

namespace {

void handOver(const std::filesystem::path& path, unsigned uid, unsigned gid)
{
    if (::chown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to nobody");
}

} // namespace

std::filesystem::path UserSession::makeUserFolder(const std::string& name) const
{
    const std::filesystem::path folder = m_dir.makeSubdir(name);
    handOver(folder, m_uid, m_gid);
    return folder;
}

std::filesystem::path UserSession::makeHomeFolder(const std::filesystem::path& relative) const
{
    std::filesystem::path folder = m_home;
    for (const auto& part : relative) {
        folder /= part;
        if (std::filesystem::create_directory(folder))
            handOver(folder, m_uid, m_gid);
    }
    return folder;
}

void UserSession::writeUserFile(const std::filesystem::path& file, const std::string& text) const
{
    std::ofstream(file) << text;
    handOver(file, m_uid, m_gid);
}

std::unique_ptr<ChildProcess> UserSession::start(const std::vector<std::string>& argv,
                                                 const std::string& name, const Environment& extra)
{
    LaunchOptions launch;
    // A process group of its own, for end(); the user's, without anything of ours, in the
    // user's home: runuser keeps our working folder, which the user may not enter when the
    // tests run from a private home (/root is 0700), and foot then cannot start its shell.
    launch.argv = {"setsid", "runuser", "-u", "nobody", "--", "env", "-i", "-C", m_home.string()};
    for (const auto& [variable, value] : m_environment)
        launch.argv.push_back(variable + "=" + value);
    for (const auto& [variable, value] : extra)
        launch.argv.push_back(variable + "=" + value);
    launch.argv.insert(launch.argv.end(), argv.begin(), argv.end());
    launch.environment = environmentWithout({});
    launch.stdoutPath = m_dir.path() / (name + ".out");
    launch.stderrPath = m_dir.path() / (name + ".err");
    return std::make_unique<ChildProcess>(launch);
}

void UserSession::end(ChildProcess& process)
{
    if (process.running()) {
        ::kill(-process.pid(), SIGTERM);
        process.waitForExit(3s);
    }
    // Whatever else of its group is left: the services the session bus started, say.
    ::kill(-process.pid(), SIGKILL);
    process.stop();
}

void UserSession::run(const std::vector<std::string>& argv, const std::string& name,
                      std::chrono::milliseconds limit)
{
    const auto process = start(argv, name);
    if (process->waitForExit(limit) != 0)
        throw std::runtime_error(argv.front() + " failed:\n" + errorOutput(name) + logs());
}

std::string UserSession::output(const std::string& name) const
{
    return readFile(m_dir.path() / (name + ".out"));
}

std::string UserSession::errorOutput(const std::string& name) const
{
    return readFile(m_dir.path() / (name + ".err"));
}

std::string UserSession::tails(const std::vector<std::string>& names) const
{
    std::string text;
    for (const std::string& name : names) {
        const std::string err = errorOutput(name);
        if (!err.empty())
            text += "--- " + name + ":\n" + err.substr(err.size() > 2000 ? err.size() - 2000 : 0) +
                    "\n";
    }
    return text;
}

void UserSession::waitForFile(const std::filesystem::path& file, const char* what)
{
    if (!waitUntil([&] { return std::filesystem::exists(file); }))
        throw std::runtime_error(std::string(what) + " did not come up:\n" + logs());
}

} // namespace e2e
