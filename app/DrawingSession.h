#pragma once

#include "DrawingHost.h"
#include "Monitors.h"
#include "OverlayWindow.h"
#include "PendingCapture.h"
#include "WhiteboardWindow.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

class Bitmap;
class DrawingWindow;
class PenSettings;
class SaveDialog;
class ScreenSource;
class StrokeList;

// What the toolbar draws with for the whole run: the overlay's and the whiteboard's stroke
// lists, and the one drawing window that is open at a time. The toolbar asks it to open,
// close, erase and save, and follows its signals; the drawing windows reach the toolbar's
// window only through it.
class DrawingSession : public QObject, public DrawingHost {
    Q_OBJECT
public:
    enum class Window { Overlay, Whiteboard };

    // `toolbar` is the window the session is worked from: it hides for a snapshot, names the
    // monitor a drawing window opens on and gives its title to the drawing windows.
    DrawingSession(QWidget& toolbar, ScreenSource& screen, const PenSettings& pen,
                   std::chrono::milliseconds snapshotDelay);
    ~DrawingSession() override;

    // The open window of each kind; nullptr when closed, and while it is being made.
    OverlayWindow* overlay() const { return m_overlay; }
    WhiteboardWindow* whiteboard() const { return m_whiteboard; }

    // Closes the other kind's window, then makes this kind's unless it is open.
    void open(Window kind);
    void close(Window kind);
    // The open window's drawing and strokes go: the overlay back to its snapshot, the
    // whiteboard to white.
    void erase();
    // Asks for a file name and writes the open window's drawing.
    void save();
    // The end of the run: the windows go without their own close steps, before the lists are
    // released, so that no queued pointer event can reach a released list.
    void end();
    bool ended() const { return !m_overlayStrokes; }
    // After monitors came, went or changed: an overlay whose monitor went away closes, and a
    // whiteboard left on no monitor comes to the corner of the toolbar's.
    void followMonitors(const std::vector<Monitor>& monitors);
    const SaveDialog& saveDialog() const { return *m_saveDialog; }

    // DrawingHost
    StrokeList& overlayStrokes() override { return *m_overlayStrokes; }
    StrokeList& whiteboardStrokes() override { return *m_whiteboardStrokes; }
    const PenSettings& penSettings() const override { return m_pen; }
    QString caption() const override;
    Monitor drawingMonitor() const override;
    void hideToolbar() override;
    void showToolbar() override;
    int snapshotDelayMs() const override;
    PendingCaptureHandle captureScreen(const Monitor& monitor, Bitmap& image,
                                       CaptureDone done) override;
    void saveBitmap(const Bitmap& image) override;
    void reportError(const std::exception& error) override;

signals:
    // A drawing window was made: shown, or waiting hidden for its snapshot, or hidden after a
    // failed creation (then open until closed all the same).
    void windowOpened(Window kind);
    // A drawing window closed, by whatever road: its toggle, its close box, the window
    // system, the other kind opening, its monitor going away.
    void windowClosed(Window kind);

private:
    DrawingWindow* window(Window kind) const;
    void hideAndClose(DrawingWindow* window);
    void windowHasClosed(Window kind, DrawingWindow* window);
    void destroyWindows();

    QWidget& m_toolbar;
    ScreenSource& m_screen;
    const PenSettings& m_pen;
    std::chrono::milliseconds m_snapshotDelay;
    std::unique_ptr<StrokeList> m_overlayStrokes;
    std::unique_ptr<StrokeList> m_whiteboardStrokes;
    std::unique_ptr<SaveDialog> m_saveDialog;
    QPointer<OverlayWindow> m_overlay;
    QPointer<WhiteboardWindow> m_whiteboard;
};

// Asks `screen` for what the monitor shows, copied into the image from its top-left corner; the
// capture for the overlay, on behalf of the window `requester`. `done` follows as
// ScreenSource::capture says. A failed grab leaves the image as it was (a read from the X
// server that fails part way may have written some rows), but for a new one, which is white.
PendingCaptureHandle captureMonitor(ScreenSource& screen, const Monitor& monitor, WId requester,
                                    Bitmap& image, CaptureDone done);
// Asks `dialog` for a file name and writes the image as BMP, or JPEG for a name ending in
// ".jpg"; reports every failure in a message box. What is written is the image as it was when
// the dialog opened, also when its window closes meanwhile.
void saveImageAs(const Bitmap& image, SaveDialog& dialog);
