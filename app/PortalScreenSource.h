#pragma once

#include "PortalFile.h"
#include "ScreenSource.h"

#include <chrono>
#include <functional>
#include <utility>

// Pictures of the whole composed desktop from the desktop's Screenshot portal
// (org.freedesktop.portal.Screenshot on the session bus), asked for without interaction: the
// one way to see native Wayland windows from Xwayland. The request runs on the event loop,
// so the program repaints and answers the compositor while the desktop asks the user whether
// to allow it.
class PortalScreenSource : public ScreenSource {
public:
    struct Limits {
        // Long enough for a user to answer a desktop that asks permission the first time;
        // xdg-desktop-portal itself gives up on the desktop's question after about 25 s and
        // then never answers.
        std::chrono::milliseconds answer{30'000};
        // A question still open after that is looked at again this often...
        std::chrono::milliseconds questionCheck{1'000};
        // ...and waited for until this long after the request.
        std::chrono::milliseconds question{300'000};
        // Reading and decoding the picture's file, about 10 ms at 1280x800; a file on a
        // filesystem that hangs must not keep the toolbar hidden.
        std::chrono::milliseconds file{10'000};
    };

    // What reads and decodes the portal's file, on a thread of its own: PortalFile::take, or
    // in tests a reader that can be made to hang as a filesystem may.
    using FileReader = std::function<PortalFile::Taken(const QString& path, const timespec& asked,
                                                       qint64 limitBytes)>;

    PortalScreenSource() = default;
    explicit PortalScreenSource(Limits limits, FileReader reader = PortalFile::take)
        : m_limits(limits), m_reader(std::move(reader))
    {
    }

    // `done` always comes on the event loop, never before this returns. A picture the portal
    // cannot give is a failure with a message that says why in plain words. The file the
    // portal names is read, away from the event loop, and removed only when it is the
    // picture made for this request (see PortalFile); it may be as large as
    // PortalFile::limitFor allows for all the monitors together.
    PendingCaptureHandle capture(const Monitor& monitor, WId requester, Target target,
                                 CaptureDone done) override;

private:
    Limits m_limits;
    FileReader m_reader = PortalFile::take;
};
