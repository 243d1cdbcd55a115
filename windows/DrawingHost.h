#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <exception>

class Bitmap;
class LineList;
class PenSettings;

// What a drawing window needs from the toolbar that owns it: the line lists, the pen, the
// screen, hiding the toolbar for a snapshot, and the program's error box.
class DrawingHost {
public:
    virtual ~DrawingHost() = default;

    virtual LineList& lstFull() = 0;
    virtual LineList& lstForm() = 0;
    virtual const PenSettings& penSettings() const = 0;
    virtual QString caption() const = 0;

    // The primary screen in device pixels, its depth in bits per pixel, and the work area.
    virtual QSize screenSize() const = 0;
    virtual int screenDepth() const = 0;
    virtual QRect workArea() const = 0;

    virtual void hideToolbar() = 0;
    virtual void showToolbar() = 0;
    // How long the overlay waits, toolbar hidden, for other windows to repaint.
    virtual int snapshotDelayMs() const = 0;
    virtual void captureScreen(Bitmap& image) = 0;
    virtual void saveBitmap(const Bitmap& image) = 0;

    // Shows a failure the way the event loop shows one, and returns.
    virtual void reportError(const std::exception& error) = 0;
};
