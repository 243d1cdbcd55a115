#pragma once

#include "ChildProcess.h"
#include "Wait.h"
#include "X11Session.h"

#include <QImage>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// What every desktop session of these tests has: it runs as the user nobody, with a home and
// runtime folder of its own, since compositors refuse root and a session bus admits only its
// own user. Each of its processes leads a process group, which ends with the session together
// with whatever the bus started in it (the portals).
class UserSession {
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    // Xwayland, as our X client sees it: window queries and XTest input for X11 programs.
    X11Session& x11() { return *m_x11; }
    // A folder the session's user writes in and we read.
    const std::filesystem::path& folder() const { return m_shared; }
    const std::filesystem::path& home() const { return m_home; }
    // A copy of the file in the session's folder, where the session's user may read and run it.
    std::filesystem::path copyIn(const std::filesystem::path& file) const;

    // Starts a program of the session, as its user, in the session's environment plus
    // `extra`; its output goes to <name>.out and <name>.err in the session's folder.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                        const std::string& name, const Environment& extra = {});
    // Ends a program started by start() together with its process group.
    static void end(ChildProcess& process);

    // What a program started as `name` wrote to its standard output and error.
    std::string output(const std::string& name) const;
    std::string errorOutput(const std::string& name) const;
    // The command line of a process of the machine that `ours` picks by its command line and
    // its parent; empty if there is none.
    static std::vector<std::string> findProcess(
        const std::function<bool(const std::vector<std::string>& argv, pid_t parent)>& ours);

    // The screen as the compositor composes it, native windows and X11 windows alike; null if
    // the compositor gave no picture.
    virtual QImage screenshot() = 0;
    // The session's own output, for failure messages.
    virtual std::string logs() const = 0;

protected:
    // `folder` is the prefix of the session's folder in /tmp.
    explicit UserSession(const std::string& folder);
    virtual ~UserSession();

    // Runs a program of the session to its end; throws with the logs when it fails.
    void run(const std::vector<std::string>& argv, const std::string& name,
             std::chrono::milliseconds limit = kDefaultTimeout);
    void waitForFile(const std::filesystem::path& file, const char* what);
    // The ends of a number of log files, for logs().
    std::string tails(const std::vector<std::string>& names) const;
    // Ends the processes started so far, all at once.
    void endAll(std::vector<std::unique_ptr<ChildProcess>>& processes);
    // A new folder of the session's that its user owns and no one else may enter.
    std::filesystem::path makeUserFolder(const std::string& name) const;
    // A folder in the session's home, with those on the way to it, that the session's user owns.
    std::filesystem::path makeHomeFolder(const std::filesystem::path& relative) const;
    // A file of the session's user.
    void writeUserFile(const std::filesystem::path& file, const std::string& text) const;
    // Starts the session's compositor, `name` whose output goes to `log`, in up to `starts`
    // calls of `tryStart`, each with fresh sockets (a runtime folder of its own after the
    // first): a hung compositor's leftovers would pass for a new one's. Throws with the logs
    // when no try started it.
    void startInTries(const std::string& name, const std::string& log, int starts,
                      const std::function<bool(int attempt)>& tryStart);
    // Ends a try that began at `startedAt`: when the compositor `started`, the try's processes
    // become the session's and the time it took is noted; otherwise what it said goes to
    // startLogs() and the processes end. Returns `started`.
    bool endTry(int attempt, bool started, bool running,
                std::vector<std::unique_ptr<ChildProcess>>& processes,
                std::chrono::steady_clock::time_point startedAt);
    // What the tries said: those that hung or ended, and how long the one that started took.
    std::string startLogs() const;
    // Lets our X client into the compositor's Xwayland at `display`, which admits only the
    // session's user, and connects x11() to it, managed by `manager`.
    void connectToXwayland(const std::string& display, int width, int height,
                           WindowManager manager);
    // Sets a variable of the session's environment, for the programs started after.
    void setVariable(const std::string& name, const std::string& value);
    // An X display (":N") of the session's Xwayland; the lock files and sockets in /tmp of
    // every display of its compositor go when the session ends.
    void addDisplay(const std::string& display);

    // In /tmp whatever TMPDIR says: the session's user has to reach it (an absolute prefix
    // replaces the temporary folder).
    TempDir m_dir;
    std::filesystem::path m_home;
    std::filesystem::path m_runtime;
    std::filesystem::path m_shared;
    Environment m_environment;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
    std::unique_ptr<X11Session> m_x11;

private:
    void removeDisplayFiles();

    std::vector<pid_t> m_lockHolders;
    std::string m_compositor;
    std::string m_compositorLog;
    std::string m_failedStarts;
    int m_starts = 0;
    std::chrono::milliseconds m_startTime{0};
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};

} // namespace e2e
