#include "UserSession.h"

#include "Wait.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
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
    // A process group of its own, for end(); the user's, without anything of ours.
    launch.argv = {"setsid", "runuser", "-u", "nobody", "--", "env", "-i"};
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
