#pragma once

#include "Monitors.h"
#include "PendingCapture.h"

#include <QString>

#include <exception>

class Bitmap;
class StrokeList;
class PenSettings;

// What a drawing window needs from the toolbar that owns it: the line lists, the pen, the
// monitor to open on, hiding the toolbar for a snapshot, and the program's error box.
class DrawingHost {
public:
    virtual ~DrawingHost() = default;

    virtual StrokeList& overlayStrokes() = 0;
    virtual StrokeList& whiteboardStrokes() = 0;
    virtual const PenSettings& penSettings() const = 0;
    virtual QString caption() const = 0;

    // The monitor a drawing window opens on, read now: the one that holds the toolbar.
    virtual Monitor drawingMonitor() const = 0;

    virtual void hideToolbar() = 0;
    virtual void showToolbar() = 0;
    // How long the overlay waits, toolbar hidden, for other windows to repaint.
    virtual int snapshotDelayMs() const = 0;
    // Asks for what the monitor shows, copied into the image from its top-left corner when it
    // arrives; `done` follows, on the event loop, or before this returns (and then the handle
    // is empty). The image must live until then or until the handle is dropped.
    virtual PendingCaptureHandle captureScreen(const Monitor& monitor, Bitmap& image,
                                               CaptureDone done) = 0;
    virtual void saveBitmap(const Bitmap& image) = 0;

    // Shows a failure the way the event loop shows one, and returns.
    virtual void reportError(const std::exception& error) = 0;
};
