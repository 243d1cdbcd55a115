#pragma once

#include "UserSession.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct GnomeOptions {
    int width = 1280;
    int height = 800;
    // How long one start of the shell may take before it counts as hung, and how many starts
    // are tried. A quiet machine starts it in under a second; gnome-shell 43 now and then
    // hangs for good at its start.
    std::chrono::milliseconds startLimit{60'000};
    int starts = 3;
};

// A headless GNOME Shell session as a user logs in to it: gnome-shell on Wayland with the
// Xwayland it starts itself, a session bus of its own with the desktop's portals, and an empty
// system bus, without which the shell's start fails. The shell's screenshot question, which it
// asks once for every program outside a sandbox, is answered with the keyboard, as the user
// does.
class GnomeSession : public UserSession {
public:
    explicit GnomeSession(const GnomeOptions& options);

    // The shell's open screenshot questions (its dialog "Allow Applications to Take
    // Screenshots?"): the object paths of their portal requests.
    std::vector<std::string> questions();
    bool questionShowing() { return !questions().empty(); }
    // Answers the question that shows with the keyboard: Allow, or Deny, which has the focus.
    // False if the keys did not reach the shell.
    bool answerQuestion(bool allow);
    // The answer the desktop keeps for programs outside a sandbox: "yes", "no", or empty for
    // none. forgetAnswer() has the desktop ask again.
    std::string storedAnswer();
    void forgetAnswer();
    // Whether xdg-desktop-portal gave up waiting for the shell's question (after about 25 s):
    // its request is then never answered, whatever the user does.
    bool portalGaveUpAsking() const;

    // The screen as the shell composes it, native windows, X11 windows and the shell's own
    // dialogs alike; null if the shell took no picture.
    QImage screenshot() override;
    // A native Wayland window of one colour (0xRRGGBB) in the shell's fullscreen state, as a
    // presentation runs.
    void showNativeWindow(unsigned long rgb);

    // Where the desktop keeps the user's pictures, and where its portal writes screenshots.
    std::filesystem::path picturesFolder() const { return m_home / "Pictures"; }

    std::string logs() const override;

private:
    bool tryStart(int attempt);
    // Runs the helper in the session; its output, or nothing if it failed.
    std::optional<std::string> helper(const std::vector<std::string>& arguments,
                                      const std::string& name = "helper");

    GnomeOptions m_options;
    std::filesystem::path m_helper;
    std::filesystem::path m_suppressions;
    std::string m_display;
};

} // namespace e2e
