#pragma once

#include "ScreenSource.h"

#include <memory>

// Pictures of the whole composed desktop from KWin's own screenshot interface
// (org.kde.KWin.ScreenShot2), asked for without the mouse pointer: KDE's screenshot portal
// always has KWin draw the pointer, so an arrow would lie where the user clicked the toolbar.
// KWin serves the interface only to a program whose installed desktop entry runs this very
// executable by its absolute path and lists the interface under
// X-KDE-DBUS-Restricted-Interfaces; a program KWin refuses, or a KWin without the interface,
// is served by `fallback` (the portal) from then on.
class KWinScreenSource : public ScreenSource {
public:
    explicit KWinScreenSource(std::unique_ptr<ScreenSource> fallback);
    ~KWinScreenSource() override;

    // `done` always comes on the event loop, never before this returns.
    PendingCaptureHandle capture(const Monitor& monitor, WId requester, Target target,
                                 CaptureDone done) override;

    // Whether KWin refused or lacked the interface, so that the fallback serves now.
    bool fallenBack() const { return m_fallenBack; }

private:
    friend class KWinRequest;
    std::unique_ptr<ScreenSource> m_fallback;
    bool m_fallenBack = false;
};
