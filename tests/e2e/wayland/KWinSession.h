#pragma once

#include "UserSession.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <string>

namespace e2e {

struct KWinOptions {
    int width = 1280;
    int height = 800;
    // How long one start of KWin may take before it counts as hung, and how many starts are
    // tried.
    std::chrono::milliseconds startLimit{60'000};
    int starts = 3;
};

// A headless KWin session on Wayland as Plasma starts it, with the Xwayland KWin starts itself
// and a session bus of its own. KWin serves its screenshots and fake input only to programs
// that it trusts by their desktop entries in the user's applications folder.
class KWinSession : public UserSession {
public:
    explicit KWinSession(const KWinOptions& options);

    // A desktop entry for the program at `executable`, its absolute path, that lets it take
    // KWin's own screenshots (org.kde.KWin.ScreenShot2) and, with `fakeInput`, drive KWin's
    // touch screen and pointer.
    void trust(const std::filesystem::path& executable, bool fakeInput = false);
    // The session's copy of the tests' helper (KWinHelper.cpp), which KWin trusts.
    const std::filesystem::path& helper() const { return m_helper; }
    const std::filesystem::path& suppressions() const { return m_suppressions; }

    // The screen as KWin composes it.
    QImage screenshot() override;
    std::string logs() const override;

private:
    bool tryStart(int attempt);

    KWinOptions m_options;
    std::filesystem::path m_kwin;
    std::filesystem::path m_helper;
    std::filesystem::path m_suppressions;
    std::filesystem::path m_applications;
    std::string m_display;
};

} // namespace e2e
