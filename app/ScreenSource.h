#pragma once

#include "Monitors.h"
#include "PendingCapture.h"

#include <QImage>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

// The monitors and what they show, as the program sees them: one way of taking the screen,
// chosen once at start for the session (an X11 grab, or the desktop's screenshot portal in a
// Wayland session). Tests substitute a fixed one, since a headless grab is black.
class ScreenSource {
public:
    // The image a picture is written into, asked for only once the picture is there.
    using Target = std::function<QImage&()>;

    virtual ~ScreenSource() = default;

    // The way of this session.
    static std::unique_ptr<ScreenSource> forThisSession();

    // The monitors as they are now, the primary first.
    virtual std::vector<Monitor> monitors() const;

    // Asks for what the monitor shows, in device pixels from its top-left corner, on behalf of
    // the window `requester`. When the picture is there it is written into the target (RGB32,
    // the monitor's device size), and `done` runs: on the event loop, or before this returns,
    // with an empty handle. A failed grab may leave the target partly written.
    virtual PendingCaptureHandle capture(const Monitor& monitor, WId requester, Target target,
                                         CaptureDone done) = 0;
};

// The message for a picture the desktop did not give, beginning as every such message does.
QString captureFailure(const QString& why);
// The message for a request the desktop never answered: nothing was stored.
QString captureUnanswered();
// The message for a picture that was on its way but did not arrive within its time limit.
QString captureTooLate();
// The message for a picture too large for the memory there is, as a stroke says it.
QString captureOutOfMemory();

// A picture of the screen as RGB32: one with an alpha channel is taken as it is, without a
// copy where no one else holds it; any other format is converted.
QImage opaquePicture(QImage picture);

// Puts the part `area` (device pixels) of a picture of the desktop into `target` from its
// top-left corner, sharing the picture's pixels where it is all of it; false when the picture
// holds nothing of the area.
bool placePicture(const QImage& desktop, const QRect& area, QImage& target);
