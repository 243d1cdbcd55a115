#pragma once

#include "E2eTest.h"
#include "UserSession.h"

#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#if !defined(QUILLORA_BINARY) || !defined(E2E_LSAN_SUPPRESSIONS)
#error "QUILLORA_BINARY and E2E_LSAN_SUPPRESSIONS must name the built program and the file"
#endif

namespace e2e {

// The program in a desktop session, started as the desktop entry starts it there, and its
// windows as Xwayland has them. A fixture makes the session, then calls startProgram().
class ProgramInSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs the session as the user nobody, which takes root";
    }

    // No platform chosen, the session's variables; the toolbar answers at the top centre of
    // the work area (below GNOME Shell's top bar), where it puts itself: no window manager
    // places it.
    void startProgram()
    {
        const std::filesystem::path binary = session().copyIn(QUILLORA_BINARY);
        const std::filesystem::path suppressions = session().copyIn(E2E_LSAN_SUPPRESSIONS);
        tmp = session().folder() / "tmp";
        UserSession::Environment environment{
            {"TMPDIR", tmp.string()}, {"LSAN_OPTIONS", "suppressions=" + suppressions.string()}};
        for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(sanitizer))
                environment.emplace_back(sanitizer, value);
        session().start({"mkdir", tmp.string()}, "mkdir")->waitForExit(kDefaultTimeout);
        program = session().start({binary.string()}, "quillora", environment);
        bar = waitForWindow({}, [](const QRect&) { return true; });
        ASSERT_NE(bar, kNoWindow) << "no toolbar appeared\n" << output();
        ASSERT_TRUE(x11().ping(bar)) << "the program does not answer";
        // The compositor publishes the work area to Xwayland's clients, if it has any.
        const std::vector<unsigned long> work = x11().cardinals(x11().root(), "_NET_WORKAREA");
        const int top = work.size() >= 4 ? static_cast<int>(work[1]) : 0;
        EXPECT_EQ(x11().geometry(bar),
                  QRect(QPoint((x11().screenSize().width() - toolbar::kSize.width()) / 2, top),
                        toolbar::kSize));
    }

    // After a failure, the screen as the compositor shows it (saved beside the test program)
    // and what the program and the session said; then the program ends, leaving nothing behind.
    void endProgram(const QImage& screen, const std::string& prefix = "")
    {
        if (HasFailure()) {
            // A parameterized test's name ends in "/" and its parameter's.
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            std::replace(name.begin(), name.end(), '/', '_');
            const std::filesystem::path file = failurePicture(prefix + name);
            if (screen.save(QString::fromStdString(file.string())))
                std::cerr << "screen at the end of the test: " << file.string() << "\n";
            std::cerr << output() << "\n" << session().logs() << "\n";
        }
        if (program) {
            UserSession::end(*program);
            EXPECT_EQ(listFiles(tmp), "") << "left in the program's TMPDIR";
        }
    }

    virtual UserSession& session() = 0;
    X11Session& x11() { return session().x11(); }
    std::string output() { return "program stderr:\n" + session().errorOutput("quillora"); }

    // The program's windows; the toolbar among them stacks itself, override-redirect, as do
    // its tooltips, which are not counted.
    std::vector<WindowId> windows()
    {
        std::vector<WindowId> own = x11().clientWindows();
        for (WindowId w : x11().overrideRedirectWindows()) {
            const std::vector<std::string> types = x11().atomNames(w, "_NET_WM_WINDOW_TYPE");
            if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_UTILITY") != types.end())
                own.push_back(w);
        }
        std::erase_if(own, [&](WindowId w) { return x11().wmClass(w).instance != "quillora"; });
        return own;
    }
    // A new window of the program, not among `known`, whose geometry passes `fits`.
    template <typename Fits> WindowId newWindow(const std::vector<WindowId>& known, Fits fits)
    {
        for (WindowId w : windows())
            if (std::find(known.begin(), known.end(), w) == known.end() && fits(x11().geometry(w)))
                return w;
        return kNoWindow;
    }
    // The program under the sanitizers on a loaded machine may take long.
    template <typename Fits>
    WindowId waitForWindow(const std::vector<WindowId>& known, Fits fits,
                           std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        WindowId found = kNoWindow;
        waitUntil([&] { return (found = newWindow(known, fits)) != kNoWindow; }, limit);
        return found;
    }
    bool gone(WindowId w)
    {
        return waitUntil([&] {
            const std::vector<WindowId> own = windows();
            return std::find(own.begin(), own.end(), w) == own.end();
        });
    }

    std::unique_ptr<ChildProcess> program;
    std::filesystem::path tmp;
    WindowId bar = kNoWindow;
};

} // namespace e2e
