#include "E2eTest.h"

#include <filesystem>
#include <iostream>
#include <map>

namespace e2e {

namespace {

class SessionPool : public ::testing::Environment {
public:
    static SessionPool& instance()
    {
        // Owned by GoogleTest once registered in main().
        static SessionPool* pool = new SessionPool;
        return *pool;
    }

    X11Session& get(const SessionOptions& options)
    {
        auto& slot = m_sessions[options];
        // A server that died in an earlier test would fail every later one.
        if (slot && !slot->healthy())
            slot.reset();
        if (!slot)
            slot = std::make_unique<X11Session>(options);
        return *slot;
    }

    void TearDown() override { m_sessions.clear(); }

private:
    std::map<SessionOptions, std::unique_ptr<X11Session>> m_sessions;
};

std::string fileNameFor(const ::testing::TestInfo& test)
{
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : name)
        if (c == '/' || c == ' ')
            c = '_';
    return name;
}

} // namespace

X11Session& sharedSession(const SessionOptions& options)
{
    return SessionPool::instance().get(options);
}

void E2eTest::useSession(const SessionOptions& options)
{
    m_session = &sharedSession(options);
}

QuilloraProcess& E2eTest::launch(const std::vector<std::string>& arguments)
{
    if (!m_session)
        throw std::logic_error("useSession() first");
    m_program = std::make_unique<QuilloraProcess>(*m_session, arguments);
    return *m_program;
}

std::string E2eTest::programOutput() const
{
    if (!m_program)
        return "(no program started)";
    return "program stdout:\n" + m_program->standardOutput() + "\nprogram stderr:\n" +
           m_program->standardError();
}

void E2eTest::TearDown()
{
    if (!m_session)
        return;
    if (HasFailure()) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path file =
            std::filesystem::current_path() / (fileNameFor(*test) + ".png");
        if (m_session->saveScreenshot(file))
            std::cerr << "screen at the end of the test: " << file.string() << "\n";
        if (m_program)
            std::cerr << programOutput() << "\n";
    }
    // What one test leaves behind must not reach the next on the same server.
    m_session->releaseAllButtons();
    m_program.reset();
    m_session->destroyHelperWindows();
    m_session->movePointer({0, m_session->screenSize().height() - 1});
}

std::vector<SessionOptions> allSessions()
{
    return {{1280, 800, true}, {1280, 800, false}, {1920, 1080, true}, {1920, 1080, false}};
}

std::vector<SessionOptions> oneSizeSessions()
{
    return {{1280, 800, true}, {1280, 800, false}};
}

std::vector<SessionOptions> windowManagerSessions()
{
    return {{1280, 800, true}, {1920, 1080, true}};
}

std::string sessionName(const ::testing::TestParamInfo<SessionOptions>& info)
{
    return info.param.name();
}

void PrintTo(const SessionOptions& options, std::ostream* out)
{
    *out << options.name();
}

} // namespace e2e

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(&e2e::SessionPool::instance());
    return RUN_ALL_TESTS();
}
