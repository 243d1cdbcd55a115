#pragma once

#include "Bitmap.h"
#include "DrawingHost.h"
#include "FailingMemory.h"
#include "FixedPen.h"
#include "StrokeList.h"
#include "TestMonitors.h"

#include <QImage>
#include <QStringList>

#include <stdexcept>

// A toolbar stand-in for the drawing windows: a fixed monitor, a supplied snapshot, and a log
// of what the windows asked of it.
class FakeHost : public DrawingHost {
public:
    StrokeList& overlayStrokes() override { return full; }
    StrokeList& whiteboardStrokes() override { return form; }
    const PenSettings& penSettings() const override { return pen; }
    QString caption() const override { return "Quillora"; }
    Monitor drawingMonitor() const override { return monitor; }
    void hideToolbar() override
    {
        calls << "hide";
        toolbarVisible = false;
    }
    void showToolbar() override
    {
        calls << "show";
        toolbarVisible = true;
    }
    int snapshotDelayMs() const override { return 0; }
    PendingCaptureHandle captureScreen(const Monitor& shown, Bitmap& image,
                                       CaptureDone done) override
    {
        calls << (toolbarVisible ? "capture with toolbar" : "capture");
        captured = shown;
        if (failCapture)
            throw std::runtime_error("capture failed");
        image.copyFrom(snapshot);
        done({true, {}});
        return nullptr;
    }
    void saveBitmap(const Bitmap&) override { calls << "save"; }
    void reportError(const std::exception& error) override { errors << error.what(); }

    // Its work area ends above a 40-pixel panel.
    Monitor monitor = testMonitor({0, 0, 320, 200}, {0, 0, 320, 160});
    Monitor captured;
    QImage snapshot;
    bool failCapture = false;
    bool toolbarVisible = true;
    FixedPen pen;
    // Runs out when a test says so.
    FailingMemory memory;
    StrokeList full{&memory};
    StrokeList form{&memory};
    QStringList calls;
    QStringList errors;
};
