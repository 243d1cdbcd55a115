// Opening the overlay on a very large screen with little memory left: a shortage must
// surface as the program's "Out of memory." box, never end the program.

#include "E2eTest.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace {

using e2e::kNoWindow;
using e2e::waitUntil;
using e2e::WindowId;
namespace toolbar = e2e::toolbar;

#if !defined(__SANITIZE_ADDRESS__)
// The program's address space now, in bytes.
rlim_t addressSpace(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:"))
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}
#endif

class LowMemoryTest : public e2e::JourneyTest {};

TEST_P(LowMemoryTest, OpeningTheOverlayWithLittleMemoryLeftNeverEndsTheProgram)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit here";
#else
    constexpr rlim_t kMB = 1 << 20;
    // One screen image here is 256 MB; the overlay makes two before it reads the screen.
    struct Case {
        const char* name;
        rlim_t room;
        bool opens;
    };
    const Case cases[] = {
        // Reading the whole screen in one reply would need a third 256 MB.
        {"room for two screen images", 600 * kMB, true},
        {"room for one screen image", 300 * kMB, false},
    };
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const pid_t pid = program().pid();
    const rlim_t base = addressSpace(pid);
    ASSERT_GT(base, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rlimit limit{base + c.room, RLIM_INFINITY};
        ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
        if (c.opens) {
            ASSERT_NO_FATAL_FAILURE(openOverlay());
            ASSERT_NO_FATAL_FAILURE(closeOverlay());
        } else {
            const WindowId box = openDialog(toolbar::kOverlay);
            ASSERT_NE(box, kNoWindow) << "no message came up\n" << programOutput();
            x11().tapKey("Return");
            expectWindowGone(box, "the message");
        }
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &none, nullptr), 0);
        ASSERT_TRUE(answers()) << "the program ended\n" << programOutput();
        ASSERT_NO_FATAL_FAILURE(settle());
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Screens, LowMemoryTest,
                         ::testing::Values(e2e::SessionOptions{8192, 8192,
                                                               e2e::WindowManager::NoManager}),
                         e2e::sessionName);

} // namespace
