#pragma once

// End-to-end tests of the built program on a private X server.
//
// Derive a fixture from E2eTest, pick the server in SetUp() with useSession(), start the
// program with launch(), and drive it through x11():
//
//     class MyTest : public e2e::E2eTest,
//                    public ::testing::WithParamInterface<e2e::SessionOptions> {
//     protected:
//         void SetUp() override { useSession(GetParam()); }
//     };
//     TEST_P(MyTest, Something)
//     {
//         e2e::QuilloraProcess& program = launch();
//         const WindowId toolbar = program.waitForToolbar();
//         ASSERT_NE(toolbar, kNoWindow) << programOutput();
//         x11().click(x11().geometry(toolbar).topLeft() + QPoint(10, 10));
//         EXPECT_TRUE(e2e::waitUntil([&] { return ...; }));
//     }
//     INSTANTIATE_TEST_SUITE_P(Screens, MyTest, ::testing::ValuesIn(e2e::allSessions()),
//                              e2e::sessionName);
//
// Link e2e_fixture, which brings its own main(). Each server (Xvfb, and openbox if asked
// for) is started on first use and shared by every test of the binary that asks for the
// same options; ctest runs each test in a process of its own, so the sharing pays when the
// binary runs whole. Each test gets its own program, ended in TearDown(). A failing test
// leaves <test name>.png, the screen at the end of the test, in the working folder, and
// prints the program's output.

#include "QuilloraProcess.h"
#include "Wait.h"
#include "X11Session.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// GoogleTest would print Qt's geometry as raw bytes.
inline void PrintTo(const QPoint& p, std::ostream* out)
{
    *out << "(" << p.x() << ", " << p.y() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* out)
{
    *out << s.width() << "x" << s.height();
}
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
}

namespace e2e {

class E2eTest : public ::testing::Test {
protected:
    void useSession(const SessionOptions& options);
    X11Session& x11() { return *m_session; }
    // Starts the program, ending the one started before; the last one ends with the test.
    QuilloraProcess& launch(const std::vector<std::string>& arguments = {});
    QuilloraProcess& program() { return *m_program; }
    // For failure messages.
    std::string programOutput() const;

    void TearDown() override;

private:
    X11Session* m_session = nullptr;
    std::unique_ptr<QuilloraProcess> m_program;
};

// The shared servers, one per set of options, kept until the end of the test run.
X11Session& sharedSession(const SessionOptions& options);

// Both screen sizes, each with and without a window manager.
std::vector<SessionOptions> allSessions();
// One screen size per window manager setting, for what does not depend on the size.
std::vector<SessionOptions> oneSizeSessions();
// Both screen sizes under openbox.
std::vector<SessionOptions> windowManagerSessions();
std::string sessionName(const ::testing::TestParamInfo<SessionOptions>& info);
void PrintTo(const SessionOptions& options, std::ostream* out);

} // namespace e2e
