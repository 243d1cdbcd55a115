#pragma once

#include "Bitmap.h"
#include "DrawingSurface.h"
#include "Monitors.h"

#include <QWidget>

#include <memory>

class DrawingHost;
class StrokeList;
class DrawingArea;

// What the overlay and the whiteboard share: the working image m_image, the freehand surface
// that draws into it and logs to the window's list, saving, and creation steps whose failure
// is reported without stopping the window's construction.
class DrawingWindow : public QWidget {
    Q_OBJECT
public:
    // The image is missing (nullptr) until made, after a failed creation, and after closing.
    Bitmap* drawing() const { return m_image.get(); }
    // The monitor the window was made for, as it was then.
    const Monitor& monitor() const { return m_monitor; }

    // Asks for a file name and writes the drawing.
    void save();

signals:
    // The window closed, by whatever road: its toggle, its close box, the window system.
    void closed();

protected:
    DrawingWindow(DrawingHost& host, StrokeList& list, QWidget* parent);

    // Runs the creation steps. A failure is shown as the event loop shows one and ends the
    // steps; the window is constructed all the same and stays hidden.
    template <typename Steps> void runCreation(Steps steps)
    {
        try {
            steps();
        } catch (const std::exception& error) {
            reportCreationError(error);
        }
    }

    // Reads the monitor to open on; the images and the window's place follow from it.
    void readMonitor();
    // A white image of the monitor's size in device pixels and of its depth.
    std::unique_ptr<Bitmap> makeScreenImage() const;
    void attach(DrawingArea* drawingArea);
    void releaseImages();
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A press of a button, a finger or a stylus on the drawing area, before the area handles
    // it: the stroke it may begin is about to draw into the image.
    virtual void aboutToDraw() {}

    DrawingHost& m_host;
    std::unique_ptr<Bitmap> m_image;
    Monitor m_monitor;

private:
    void reportCreationError(const std::exception& error);

    DrawingSurface m_surface;
};
