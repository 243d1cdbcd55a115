#pragma once

#include "ScreenSource.h"

#include <chrono>
#include <memory>
#include <memory_resource>

// Pictures of the whole composed desktop from KWin's own screenshot interface
// (org.kde.KWin.ScreenShot2), asked for without the mouse pointer: KDE's screenshot portal
// always has KWin draw the pointer, so an arrow would lie where the user clicked the toolbar.
// KWin serves the interface only to a program whose installed desktop entry runs this very
// executable by its absolute path and lists the interface under
// X-KDE-DBUS-Restricted-Interfaces; a program KWin refuses, or a KWin without the interface,
// is served by `fallback` (the portal) from then on.
class KWinScreenSource : public ScreenSource {
public:
    struct Limits {
        // KWin answers in a few hundred milliseconds, asking no one.
        std::chrono::milliseconds answer{30'000};
        // KWin writes a 4K picture into the pipe in well under a second once it has answered;
        // a writer that stops part way must not keep the toolbar hidden.
        std::chrono::milliseconds pixels{10'000};
    };

    explicit KWinScreenSource(std::unique_ptr<ScreenSource> fallback);
    // The picture's bytes come from `memory`, which must outlive every request.
    KWinScreenSource(std::unique_ptr<ScreenSource> fallback, Limits limits,
                     std::pmr::memory_resource* memory = std::pmr::new_delete_resource());
    ~KWinScreenSource() override;

    // `done` always comes on the event loop, never before this returns. The pipe is read only
    // after KWin's answer, and only as many bytes as the picture it describes; a picture too
    // large for the memory there is fails with the out-of-memory message.
    PendingCaptureHandle capture(const Monitor& monitor, WId requester, Target target,
                                 CaptureDone done) override;

    // Whether KWin refused or lacked the interface, so that the fallback serves now.
    bool fallenBack() const { return m_fallenBack; }

private:
    friend class KWinRequest;
    std::unique_ptr<ScreenSource> m_fallback;
    Limits m_limits;
    std::pmr::memory_resource* m_memory;
    bool m_fallenBack = false;
};
