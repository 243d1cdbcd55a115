/*
 * Answers the windows' requests from public fields that a test sets beforehand, and records what
 * they did in two lists. Hiding and showing the toolbar flips a flag that the next capture reads,
 * so the order of those calls shows up in the log text. Reported errors go to their own list and
 * leave the call log alone.
 */
#pragma once

#include "Bitmap.h"
#include "DrawingHost.h"
#include "LineList.h"
#include "PenSettings.h"

#include <QImage>
#include <QStringList>

#include <stdexcept>

// A toolbar stand-in for the drawing windows: fixed screen, a supplied snapshot, and a log
// of what the windows asked of it.
class FakeHost : public DrawingHost {
public:
    struct Pen : PenSettings {
        std::int32_t left = 0x0000FF;
        std::int32_t right = 0x00FF00;
        std::int32_t w = 3;
        std::int32_t leftColor() const override { return left; }
        std::int32_t rightColor() const override { return right; }
        std::int32_t lineWidth() const override { return w; }
    };

    LineList& lstFull() override { return full; }
    LineList& lstForm() override { return form; }
    const PenSettings& penSettings() const override { return pen; }
    QString caption() const override { return "Quillora"; }
    QSize screenSize() const override { return size; }
    int screenDepth() const override { return 32; }
    // Leaves out a strip 40 high at the bottom: a 320x200 screen gives a 320x160 work area.
    QRect workArea() const override { return QRect(QPoint(0, 0), size - QSize(0, 40)); }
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
    void captureScreen(Bitmap& image) override
    {
        // Logged before the failure check, so a capture that throws still leaves its entry, while
        // the image stays untouched.
        calls << (toolbarVisible ? "capture with toolbar" : "capture");
        if (failCapture)
            throw std::runtime_error("capture failed");
        image.copyFrom(snapshot);
    }
    void saveBitmap(const Bitmap&) override { calls << "save"; }
    void reportError(const std::exception& error) override { errors << error.what(); }

    QSize size{320, 200};
    QImage snapshot;
    bool failCapture = false;
    bool toolbarVisible = true;
    Pen pen;
    LineList full;
    LineList form;
    QStringList calls;
    QStringList errors;
};
